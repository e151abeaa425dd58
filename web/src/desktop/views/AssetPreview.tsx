// The preview of one media asset, resolved against the local server: a muted, looping,
// self-starting inline video for video types, an image otherwise.
import { resolveMediaUrl } from "../../lib/media";
import type { MediaAsset } from "../model/types";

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
