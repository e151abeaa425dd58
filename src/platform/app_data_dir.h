// The per-user application data directory.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.h"

namespace vontre::platform {

// Linux: $XDG_DATA_HOME (when set to an absolute path) or ~/.local/share, joined
// with `identifier`. Windows: the roaming AppData folder joined with `identifier`.
// Creates nothing.
Result<std::filesystem::path> application_data_dir(const std::string& identifier);

}  // namespace vontre::platform
