// XDG base directories on Linux.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vontre::platform {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the home
// directory from the password database when $HOME is unset); none without either.
std::optional<std::filesystem::path> xdg_data_home();

// The applications directories searched for desktop entries, most important first:
// $XDG_DATA_HOME/applications, then each absolute $XDG_DATA_DIRS entry's
// applications (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> xdg_application_dirs();

}  // namespace vontre::platform
