/*
 * Maps between media file extensions and MIME types with two fixed tables, one per direction, each
 * scanned linearly. The tables are not inverses: "image/jpg" maps to "jpg", but "jpg" maps back to
 * "image/jpeg".
 */
#include "support/content_types.h"

#include <array>
#include <utility>

namespace vontre {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

constexpr std::array<Row, 14> kExtensionTypes{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"avif", "image/avif"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"ogg", "video/ogg"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"},
}};

constexpr std::array<Row, 14> kTypeExtensions{{
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/svg+xml", "svg"},
    {"video/mp4", "mp4"},
    {"video/webm", "webm"},
    {"video/ogg", "ogg"},
    {"video/quicktime", "mov"},
    {"video/x-msvideo", "avi"},
    {"video/x-matroska", "mkv"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace

std::string mime_type_for_extension(std::string_view extension) {
  // Only ASCII A-Z are lowered, so "JPG" finds "jpg" and gives image/jpeg, while other bytes
  // compare unchanged.
  std::string lowered(extension);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kExtensionTypes) {
    if (ext == lowered) return std::string(type);
  }
  return std::string(kOctetStream);
}

std::optional<std::string> extension_for_media_type(std::string_view media_type) {
  // The match is exact with no normalizing here, so "Image/PNG" gives none.
  for (const auto& [type, ext] : kTypeExtensions) {
    if (type == media_type) return std::string(ext);
  }
  return std::nullopt;
}

}  // namespace vontre
