// Where the shell keeps and finds things: the per-user application data
// directory and the resource directory.
#pragma once

#include "shell/result.h"

#include <filesystem>
#include <string_view>

namespace vontre::shell {

// Linux: $XDG_DATA_HOME (absolute) or ~/.local/share, joined with the identifier.
// Windows: the roaming AppData folder joined with the identifier.
ShellResult<std::filesystem::path> resolve_app_data_dir(std::string_view identifier);
// The directory of the running executable (resources are installed next to it).
ShellResult<std::filesystem::path> resolve_resource_dir();
// The running executable's path.
ShellResult<std::filesystem::path> current_executable_path();

}  // namespace vontre::shell
