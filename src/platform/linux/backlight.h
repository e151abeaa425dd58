// The Linux backlight backend over any directory tree (tests build their own).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/display_brightness.h"

namespace vontre::platform {

// Backlight backend over the tree at `root` (one directory per device with
// `brightness` and `max_brightness`); devices listed in byte order of their names.
// Percent = round(brightness * 100 / max_brightness), half up; setting writes
// round(percent * max_brightness / 100), half up.
std::unique_ptr<DisplayBrightness> make_backlight_brightness(std::filesystem::path root);

}  // namespace vontre::platform
