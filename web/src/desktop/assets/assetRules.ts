// Pure rules of the assets group: filtering and ordering the library, the asset-URL dialog's
// candidates, and whether a media URL refers to an asset.
import type { MediaAsset } from "../model/types";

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

// The path part of a media URL as the editor resolves it against the server: the text after
// the host of an absolute http or https URL, a relative URL with a leading "/" (added when
// missing); null for any other scheme, such as a data: URL.
function mediaUrlPath(url: string): string | null {
  const scheme = /^https?:\/\//i.exec(url);
  if (scheme) {
    const rest = url.slice(scheme[0].length);
    const end = rest.search(/[/?#]/);
    if (end <= 0 || rest[end] !== "/") return null;
    return rest.slice(end);
  }
  if (/^[a-z][a-z0-9+.-]*:/i.test(url)) return null;
  return url.startsWith("/") ? url : `/${url}`;
}

// A media URL refers to the asset when, trimmed, its path (a path of its own, or the path of
// an absolute http or https URL on any host) is the asset's urlPath, alone or followed by a
// query or a fragment. A URL that merely ends with the same text, such as the path of
// another asset whose name ends the same way, does not refer to it.
export function mediaUrlRefersToAsset(url: string, asset: MediaAsset): boolean {
  const path = mediaUrlPath(String(url ?? "").trim());
  const urlPath = String(asset.urlPath ?? "").trim();
  if (path === null || urlPath === "" || !path.startsWith(urlPath)) return false;
  const next = path.charAt(urlPath.length);
  return next === "" || next === "?" || next === "#";
}
