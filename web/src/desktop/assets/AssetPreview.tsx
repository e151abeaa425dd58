// Pieces shared by the asset lists of the Assets view and the asset-URL dialog: an asset's
// preview, resolved against the local server (a muted, looping, self-starting inline video
// for video types, an image otherwise), and the list's search field.
import { Search } from "lucide-react";
import { resolveMediaUrl } from "../../lib/media";
import type { MediaAsset } from "../shared/types";

export function AssetPreview({ asset, base }: { asset: MediaAsset; base: string }) {
  const src = resolveMediaUrl(asset.urlPath, base);
  if (asset.mimeType.startsWith("video/")) {
    return (
      <video
        className="asset-preview"
        src={src}
        muted
        loop
        autoPlay
        playsInline
        preload="metadata"
        aria-label={asset.fileName}
        // The muted property must hold before playback starts, or autoplay is refused.
        ref={(video) => {
          if (video) video.defaultMuted = video.muted = true;
        }}
      />
    );
  }
  return <img className="asset-preview" src={src} alt={asset.fileName} loading="lazy" decoding="async" />;
}

interface AssetSearchProps {
  label: string;
  placeholder: string;
  value: string;
  onChange(text: string): void;
}

export function AssetSearch({ label, placeholder, value, onChange }: AssetSearchProps) {
  return (
    <div className="asset-search">
      <Search aria-hidden="true" className="asset-search-icon" />
      <input
        type="search"
        className="input"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}
