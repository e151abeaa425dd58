// Whether a media URL refers to an asset of the library, by the program's own rule; the layout
// group applies it to the keys' backgrounds when an asset is deleted.
import type { MediaAsset } from "./types";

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
