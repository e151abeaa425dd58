import { describe, expect, it } from "vitest";
import { mediaUrlRefersToAsset } from "../shared/mediaUrl";
import { ASSET_PICKER_LIMIT, assetPickerCandidates, filterAssets, type AssetSortOrder, type AssetTypeFilter } from "./assetRules";
import type { MediaAsset } from "../shared/types";

function asset(id: string, mimeType: string, sizeBytes: number, modifiedMs: number): MediaAsset {
  const parts = id.split("/");
  return {
    id,
    fileName: parts[parts.length - 1],
    folderPath: parts.slice(0, -1).join("/"),
    urlPath: `/media/${id}`,
    mimeType,
    sizeBytes,
    modifiedMs,
  };
}

// Listed out of every order, so each order must move assets; each order also has a tie.
const beachUpper = asset("Beach.png", "image/png", 300, 3000);
const clip = asset("clip.mp4", "video/mp4", 100, 3000);
const arger = asset("Ärger.jpg", "image/jpeg", 300, 2000);
const beachLower = asset("sub/beach.png", "image/png", 50, 1000);
const zoom = asset("zoom.webm", "video/webm", 300, 1000);
const library = [beachLower, beachUpper, arger, clip, zoom];
const names = (list: MediaAsset[]) => list.map((item) => item.id);

describe("filterAssets", () => {
  const cases: [string, string, AssetTypeFilter, AssetSortOrder, MediaAsset[]][] = [
    // Orders; ties stay in list order.
    ["newest first, equal times in list order", "", "all", "newest", [beachUpper, clip, arger, beachLower, zoom]],
    ["oldest first", "", "all", "oldest", [beachLower, zoom, arger, beachUpper, clip]],
    ["name A-Z ignores case and accents", "", "all", "name_asc", [arger, beachLower, beachUpper, clip, zoom]],
    ["name Z-A", "", "all", "name_desc", [zoom, clip, beachLower, beachUpper, arger]],
    ["largest first", "", "all", "size_desc", [beachUpper, arger, zoom, clip, beachLower]],
    ["smallest first", "", "all", "size_asc", [beachLower, clip, beachUpper, arger, zoom]],
    // Filters.
    ["images only", "", "image", "newest", [beachUpper, arger, beachLower]],
    ["videos only", "", "video", "newest", [clip, zoom]],
    ["search is trimmed and ignores case", "  BEACH ", "all", "newest", [beachUpper, beachLower]],
    ["search matches the type", "video/", "all", "oldest", [zoom, clip]],
    ["search within a type filter", "webm", "image", "newest", []],
    ["the folder is not searched", "sub", "all", "newest", []],
  ];

  it.each(cases)("%s", (_name, query, typeFilter, order, expected) => {
    expect(names(filterAssets(library, query, typeFilter, order))).toEqual(names(expected));
  });

  it("leaves the library's own list untouched", () => {
    const before = names(library);
    filterAssets(library, "", "all", "name_asc");
    expect(names(library)).toEqual(before);
  });
});

describe("assetPickerCandidates", () => {
  const many = Array.from({ length: 40 }, (_, i) => asset(`shot-${i}.png`, "image/png", i, 40 - i));

  it("lists at most the first 36 assets in list order", () => {
    expect(ASSET_PICKER_LIMIT).toBe(36);
    expect(names(assetPickerCandidates(many, "  "))).toEqual(names(many.slice(0, 36)));
  });

  it.each([
    ["the file name", "CLIP", [clip]],
    ["the url path", "/media/sub/", [beachLower]],
    ["the type", "image/jp", [arger]],
    ["nothing", "missing", []],
  ])("searches %s", (_name, search, expected) => {
    expect(names(assetPickerCandidates(library, search))).toEqual(names(expected));
  });

  it("cuts a search result to 36 as well", () => {
    expect(assetPickerCandidates(many, "shot")).toHaveLength(36);
  });
});

describe("mediaUrlRefersToAsset", () => {
  const target = asset("beach.png", "image/png", 1, 1);
  it.each([
    ["its urlPath", "/media/beach.png", true],
    ["its urlPath with blanks around", "  /media/beach.png \n", true],
    ["its urlPath with a query", "/media/beach.png?v=2", true],
    ["its urlPath without the leading slash", "media/beach.png", true],
    ["a local server URL", "http://127.0.0.1:3875/media/beach.png", true],
    ["a LAN URL in capitals with a query", "HTTPS://192.168.1.20:3875/media/beach.png?x=1", true],
    ["an absolute URL with a fragment", "http://127.0.0.1:3875/media/beach.png#top", true],
    ["another asset whose name ends the same way", "/media/mybeach.png", false],
    ["an asset in a folder that ends in its path", "http://127.0.0.1:3875/media/sub/media/beach.png", false],
    ["a longer name", "/media/beach.png.bak", false],
    ["another case", "/media/Beach.png", false],
    ["a foreign URL", "https://example.com/images/beach.png", false],
    ["an URL whose query holds the path", "http://127.0.0.1:3875?u=/media/beach.png", false],
    ["an URL without a host", "http:///media/beach.png", false],
    ["a data URL", "data:image/png;base64,/media/beach.png", false],
    ["an empty text", "   ", false],
  ])("%s", (_name, url, expected) => {
    expect(mediaUrlRefersToAsset(url, target)).toBe(expected);
  });

  it("matches no asset without a urlPath", () => {
    expect(mediaUrlRefersToAsset("/", { ...target, urlPath: "" })).toBe(false);
  });
});
