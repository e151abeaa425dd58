// Assets: the media library with its search, type filter and order, uploads by file choice or
// drop, and one card per asset with its preview, size and delete button.
import { RefreshCw, Trash2, Upload } from "lucide-react";
import type { DragEvent } from "react";
import { formatAssetBytes } from "../../lib/files";
import type { AssetSortOrder, AssetTypeFilter } from "./assetRules";
import type { AssetsViewProps } from "./assetsRecord";
import { Button, NoticeLines, ViewHeader } from "../ui/controls";
import { AssetPreview, AssetSearch } from "./AssetPreview";
import "./assets.css";

const TYPE_OPTIONS: [AssetTypeFilter, string][] = [
  ["all", "All Types"],
  ["image", "Images"],
  ["video", "Videos"],
];

const ORDER_OPTIONS: [AssetSortOrder, string][] = [
  ["newest", "Newest First"],
  ["oldest", "Oldest First"],
  ["name_asc", "Name A-Z"],
  ["name_desc", "Name Z-A"],
  ["size_desc", "Largest First"],
  ["size_asc", "Smallest First"],
];

export function AssetsView({ props }: { props: AssetsViewProps }) {
  const { filteredAssets, mediaAssets, isUploadingAssets, isLoadingAssets } = props;

  // Moving onto a child of the zone is no leave; only leaving the zone itself clears it.
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    props.handleAssetDragLeave(event);
  };

  return (
    <div className="view">
      <ViewHeader title="Assets" description="Upload and delete media assets.">
        <Button
          icon={<RefreshCw aria-hidden="true" />}
          disabled={isLoadingAssets || isUploadingAssets}
          onClick={() => void props.refreshAssets()}
          busy={isLoadingAssets}
          busyText="Refreshing..."
        >
          Refresh
        </Button>
      </ViewHeader>

      <div className="asset-tools" role="search">
        <AssetSearch
          label="Search assets"
          placeholder="Search by file name or type..."
          value={props.assetSearchQuery}
          onChange={props.setAssetSearchQuery}
        />
        <select
          className="select asset-select"
          aria-label="Asset type"
          value={props.assetTypeFilter}
          onChange={(event) => props.setAssetTypeFilter(event.target.value as AssetTypeFilter)}
        >
          {TYPE_OPTIONS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select
          className="select asset-select"
          aria-label="Sort order"
          value={props.assetSortOrder}
          onChange={(event) => props.setAssetSortOrder(event.target.value as AssetSortOrder)}
        >
          {ORDER_OPTIONS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </div>

      <div
        className={["asset-drop-zone", props.isAssetDragActive ? "is-active" : "", isUploadingAssets ? "is-busy" : ""].join(" ")}
        aria-busy={isUploadingAssets}
        onDragEnter={props.handleAssetDragOver}
        onDragOver={props.handleAssetDragOver}
        onDragLeave={onDragLeave}
        onDrop={props.handleAssetDrop}
      >
        <Upload aria-hidden="true" className="asset-drop-icon" />
        <p className="asset-drop-text">Drop files here to upload.</p>
        <input
          type="file"
          className="asset-file-input"
          aria-label="Upload media files"
          accept="image/*,video/*"
          multiple
          disabled={isUploadingAssets}
          onChange={(event) => {
            const input = event.currentTarget;
            const files = input.files ? Array.from(input.files) : [];
            input.value = "";
            void props.handleAssetFilesSelected(files);
          }}
        />
      </div>

      <p className="muted tabular m-0" aria-live="polite">
        Showing {filteredAssets.length} of {mediaAssets.length} assets.
      </p>

      {mediaAssets.length === 0 ? (
        <p className="empty-state">No uploaded assets yet.</p>
      ) : filteredAssets.length === 0 ? (
        <p className="empty-state">No assets match the current search/filter.</p>
      ) : (
        <ul className="asset-grid" aria-label="Assets">
          {filteredAssets.map((asset) => {
            const deleting = props.deletingAssetId === asset.id;
            return (
              <li key={asset.id} className="asset-card">
                <div className="asset-preview-frame">
                  <AssetPreview asset={asset} base={props.localServerBase} />
                </div>
                <div className="asset-card-body">
                  <p className="asset-name" title={asset.fileName}>
                    {asset.fileName}
                  </p>
                  <div className="asset-card-row">
                    <span className="asset-size tabular">{formatAssetBytes(asset.sizeBytes)}</span>
                    <Button
                      size="sm"
                      variant="danger"
                      icon={<Trash2 aria-hidden="true" />}
                      aria-label={deleting ? undefined : `Delete ${asset.fileName}`}
                      disabled={deleting || isUploadingAssets}
                      onClick={() => void props.removeMediaAsset(asset.id)}
                      busy={deleting}
                      busyText="Deleting..."
                    >
                      Delete
                    </Button>
                  </div>
                </div>
              </li>
            );
          })}
        </ul>
      )}

      <NoticeLines notice={props.assetNotice} error={props.assetError} />
    </div>
  );
}
