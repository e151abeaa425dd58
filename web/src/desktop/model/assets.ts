// Pure rules of the assets group: filtering and ordering the library, the asset-URL dialog's
// candidates, and whether a media URL refers to an asset.
import type { MediaAsset } from "./types";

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

// The path of an absolute http or https URL as written (query and fragment cut off), or null.
function absoluteUrlPath(url: string): string | null {
  const scheme = /^https?:\/\//i.exec(url);
  if (!scheme) return null;
  const rest = url.slice(scheme[0].length);
  const end = rest.search(/[/?#]/);
  if (end === 0) return null;
  if (end === -1 || rest[end] !== "/") return "";
  const path = rest.slice(end);
  const cut = path.search(/[?#]/);
  return cut === -1 ? path : path.slice(0, cut);
}

// A media URL refers to the asset when, trimmed, it equals the asset's urlPath or is an
// absolute http(s) URL whose path is that urlPath: the rule the desktop program applies when
// it removes a deleted asset's references.
export function mediaUrlRefersToAsset(url: string, asset: MediaAsset): boolean {
  const text = String(url ?? "").trim();
  const urlPath = asset.urlPath.trim();
  if (text === "" || urlPath === "") return false;
  return text === urlPath || absoluteUrlPath(text) === urlPath;
}
