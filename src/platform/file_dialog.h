// The native open-file dialog.
#pragma once

#include <optional>
#include <string>

namespace vontre::platform {

// Shows a modal open-file dialog with `title` and no filter, starting directory,
// preset name or parent window, and waits until it is closed. Returns the chosen
// file's full path (Linux: the file-system bytes; Windows: UTF-8 with unpaired
// surrogates replaced by U+FFFD), none when cancelled or no dialog can be shown.
// Call it on the main (GUI) thread.
std::optional<std::string> pick_file(const std::string& title);

}  // namespace vontre::platform
