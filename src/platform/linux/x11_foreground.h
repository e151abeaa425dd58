// The X11 foreground probe against a named X server (tests start their own).
#pragma once

#include "platform/foreground_window.h"

namespace vontre::platform {

// Like probe_foreground_window, on the X server `display_name` (nullptr: $DISPLAY).
ForegroundWindow probe_foreground_window_on(const char* display_name);

}  // namespace vontre::platform
