// The asset-URL dialog of a URL or background field: a direct URL, or an asset of the
// library chosen from its cards, or a new file uploaded on the spot.
import { FolderOpen, Link, Upload } from "lucide-react";
import type { AssetUrlPickerModalProps } from "./assetsRecord";
import { Modal } from "../ui/Modal";
import { Button, Field } from "../ui/controls";
import { AssetPreview, AssetSearch } from "./AssetPreview";
import "./assets.css";

export function AssetUrlPickerModal({ props }: { props: AssetUrlPickerModalProps }) {
  const { target, assetUrlPickerCandidates: candidates, isUploadingAssets } = props;
  if (!target) return null;
  const urlEmpty = props.assetUrlPickerValue.trim() === "";

  return (
    <Modal
      name={target.title}
      title={target.title}
      description="Enter a URL, pick an existing asset, or upload a new one."
      onClose={props.closeAssetUrlPicker}
      wide
    >
      <form
        className="picker-url-row"
        onSubmit={(event) => {
          event.preventDefault();
          if (!urlEmpty) props.confirmAssetUrlPickerValue();
        }}
      >
        <Field id="asset-url-picker-direct" label="Direct URL">
          <input
            id="asset-url-picker-direct"
            className="input"
            type="text"
            inputMode="url"
            autoComplete="off"
            spellCheck={false}
            placeholder="https://example.com/background.png"
            value={props.assetUrlPickerValue}
            onChange={(event) => props.setAssetUrlPickerValue(event.target.value)}
          />
        </Field>
        <Button type="submit" variant="primary" icon={<Link aria-hidden="true" />} disabled={urlEmpty}>
          Use URL
        </Button>
      </form>

      <div className="picker-toolbar">
        <AssetSearch
          label="Search existing assets"
          placeholder="Search existing assets..."
          value={props.assetUrlPickerSearch}
          onChange={props.setAssetUrlPickerSearch}
        />
        <Button
          icon={<Upload aria-hidden="true" />}
          disabled={isUploadingAssets}
          onClick={() => props.pickerUploadRef.current?.click()}
          busy={isUploadingAssets}
          busyText="Uploading..."
        >
          Upload New
        </Button>
        <input
          ref={props.pickerUploadRef}
          type="file"
          className="picker-hidden-input"
          accept="image/*,video/*"
          tabIndex={-1}
          aria-hidden="true"
          disabled={isUploadingAssets}
          onChange={(event) => {
            const input = event.currentTarget;
            const files = input.files ? Array.from(input.files).slice(0, 1) : [];
            input.value = "";
            void props.uploadAssetFromPicker(files);
          }}
        />
        <Button icon={<FolderOpen aria-hidden="true" />} onClick={() => void props.requestAssetsView()}>
          Open Assets
        </Button>
      </div>

      {props.mediaAssets.length === 0 ? (
        <p className="empty-state">No uploaded assets yet.</p>
      ) : candidates.length === 0 ? (
        <p className="empty-state">No assets match your search.</p>
      ) : (
        <ul className="picker-grid" aria-label="Existing assets">
          {candidates.map((asset) => (
            <li key={asset.id} className="asset-card">
              <div className="asset-preview-frame">
                <AssetPreview asset={asset} base={props.localServerBase} />
              </div>
              <div className="asset-card-body">
                <p className="asset-name" title={asset.fileName}>
                  {asset.fileName}
                </p>
                <Button size="sm" aria-label={`Use ${asset.fileName}`} onClick={() => props.selectAssetFromPicker(asset)}>
                  Use Asset
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}

      <div className="dialog-actions">
        <Button onClick={props.closeAssetUrlPicker}>Close</Button>
      </div>
    </Modal>
  );
}
