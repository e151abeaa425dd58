// Media uploads: a base64 data URL becomes a new file of the media library.
// The payload is checked (syntax, type, size) before it is decoded, the file
// is created exclusively under a fresh name and removed again if the write
// fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"
#include "media/media_library.h"

namespace vontre {

inline constexpr std::uint64_t kMaxMediaUploadBytes = 80ull * 1024 * 1024;

// Where the stored name's random number and time come from.
struct MediaUploadNaming {
  std::function<std::uint32_t()> random_number;  // uniform in 1000..9999
  std::function<std::uint64_t()> now_ms;          // milliseconds since 1970
};

// The naming of the program: libsodium's generator and the system clock.
MediaUploadNaming system_media_upload_naming();

Result<MediaAsset, IoError> save_media_asset_from_data_url(const std::filesystem::path& root, std::string_view file_name,
                                                       std::string_view data_url,
                                                       std::optional<std::string_view> folder_path);
Result<MediaAsset, IoError> save_media_asset_from_data_url(const std::filesystem::path& root, std::string_view file_name,
                                                       std::string_view data_url,
                                                       std::optional<std::string_view> folder_path,
                                                       const MediaUploadNaming& naming);

}  // namespace vontre
