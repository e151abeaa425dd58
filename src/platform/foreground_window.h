// The foreground window of the desktop: its process's executable file name and
// its title, as the OS reports them (untrimmed). Linux reads the EWMH properties
// of the X server named by $DISPLAY; Windows asks the window manager functions.
#pragma once

#include <optional>
#include <string>

namespace vontre::platform {

struct ForegroundWindow {
  // The executable's file name (last path component, extension kept), none when
  // there is no window, its process is unknown or cannot be queried.
  std::optional<std::string> executable_name;
  // The window's title as UTF-8, none when there is no window or no title.
  std::optional<std::string> title;
};

// Never fails: every failure leaves a field empty. Thread-safe; keeps no connection
// or handle between calls.
ForegroundWindow probe_foreground_window();

}  // namespace vontre::platform
