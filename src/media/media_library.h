// The media library: the tree of image and video files below the media root.
// Listing assets and folders, creating and deleting folders, deleting assets,
// the MediaAsset record and its JSON form. Every path given by a caller is
// normalised to segments of ASCII letters, digits, "-", "." and "_" that are
// safe on Linux and Windows alike, so it never leaves the root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_error.h"
#include "support/result.h"

namespace vontre {

struct MediaAsset {
  std::string id;           // path below the root, "/" between components
  std::string file_name;    // last component of the id
  std::string folder_path;  // directory of the file below the root; empty at the root
  std::string url_path;     // "/media/" + id
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_ms = 0;

  friend bool operator==(const MediaAsset&, const MediaAsset&) = default;
};

// Every file below the root, newest first (then folderPath, then fileName).
Result<std::vector<MediaAsset>, IoError> collect_media_assets(const std::filesystem::path& root);
// Every directory below the root, relative, sorted in byte order.
Result<std::vector<std::string>, IoError> collect_media_folders(const std::filesystem::path& root);
Status<IoError> create_media_folder_dir(const std::filesystem::path& root, std::string_view folder_path);
Status<IoError> delete_media_folder_dir(const std::filesystem::path& root, std::string_view folder_path);
Status<IoError> delete_media_asset_file(const std::filesystem::path& root, std::string_view asset_id);

// The canonical folder path ("" for the root), or nothing when rejected.
std::optional<std::string> normalize_media_folder_path(std::string_view text);
// The canonical asset id as the deletion normalises it, or nothing when blank or rejected.
std::optional<std::string> normalize_media_asset_id(std::string_view text);

// The record of the file at `path` below `root`.
Result<MediaAsset, IoError> media_asset_from_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Compact JSON: {"id","fileName","folderPath","urlPath","mimeType","sizeBytes","modifiedMs"}.
std::string serialize_media_asset(const MediaAsset& asset);
std::string serialize_media_assets(const std::vector<MediaAsset>& assets);

}  // namespace vontre
