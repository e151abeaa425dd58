// Helpers shared by the media units (not part of the module's interface).
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "media/media_error.h"

namespace vontre::media_detail {

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim(std::string_view text);
bool is_valid_utf8(std::string_view text);
// The file system's error: "message (os error N)", not found for ENOENT.
MediaIoError fs_error(const std::error_code& ec);
MediaIoError invalid_input(std::string message);

}  // namespace vontre::media_detail
