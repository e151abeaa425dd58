// Pure rules of the assets group: filtering and ordering the library and the asset-URL dialog's
// candidates.
import type { MediaAsset } from "../shared/types";

export type AssetTypeFilter = "all" | "image" | "video";
export type AssetSortOrder = "newest" | "oldest" | "name_asc" | "name_desc" | "size_desc" | "size_asc";

const nameCollator = new Intl.Collator(undefined, { sensitivity: "base" });

const ORDERS: Record<AssetSortOrder, (a: MediaAsset, b: MediaAsset) => number> = {
  newest: (a, b) => b.modifiedMs - a.modifiedMs,
  oldest: (a, b) => a.modifiedMs - b.modifiedMs,
  name_asc: (a, b) => nameCollator.compare(a.fileName, b.fileName),
  name_desc: (a, b) => nameCollator.compare(b.fileName, a.fileName),
  size_desc: (a, b) => b.sizeBytes - a.sizeBytes,
  size_asc: (a, b) => a.sizeBytes - b.sizeBytes,
};

// Array.prototype.sort is stable, so ties keep list order.
export function filterAssets(
  assets: MediaAsset[],
  query: string,
  typeFilter: AssetTypeFilter,
  order: AssetSortOrder,
): MediaAsset[] {
  const needle = query.trim().toLowerCase();
  const passed = assets.filter((asset) => {
    if (typeFilter === "image" && !asset.mimeType.startsWith("image/")) return false;
    if (typeFilter === "video" && !asset.mimeType.startsWith("video/")) return false;
    if (needle === "") return true;
    return asset.fileName.toLowerCase().includes(needle) || asset.mimeType.toLowerCase().includes(needle);
  });
  return passed.sort(ORDERS[order] ?? ORDERS.newest);
}

export const ASSET_PICKER_LIMIT = 36;

export function assetPickerCandidates(assets: MediaAsset[], search: string): MediaAsset[] {
  const needle = search.trim().toLowerCase();
  const listed =
    needle === ""
      ? assets
      : assets.filter(
          (asset) =>
            asset.fileName.toLowerCase().includes(needle) ||
            asset.urlPath.toLowerCase().includes(needle) ||
            asset.mimeType.toLowerCase().includes(needle),
        );
  return listed.slice(0, ASSET_PICKER_LIMIT);
}
