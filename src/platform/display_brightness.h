// The display-brightness component: the displays whose brightness this machine
// can control, in a fixed order, and their brightness as a whole percentage.
// Linux reads /sys/class/backlight; Windows uses the built-in panel's driver
// brightness and DDC/CI monitors through the monitor configuration API.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/result.h"

namespace vontre::platform {

// One controllable display, as listed. `id` names it to the backend that listed it
// (a backlight device name on Linux).
struct BrightnessDisplay {
  std::string id;
};

// A failure of the component. `permission_denied` is set when the OS refused
// access (Linux EACCES/EPERM, Windows ERROR_ACCESS_DENIED); the text of such an
// error always contains "permission denied" in some letter case.
struct DisplayError {
  std::string message;
  bool permission_denied = false;
};

using DisplayEntry = std::variant<BrightnessDisplay, DisplayError>;

class DisplayBrightness {
 public:
  virtual ~DisplayBrightness() = default;
  // Every display the backend can control, each entry a display or the error met
  // while looking at it; empty when there is none. Lists afresh on every call.
  virtual std::vector<DisplayEntry> list_displays() = 0;
  // The display's brightness as a whole percentage (not clamped: a device that
  // reports more than its maximum gives more than 100).
  virtual Result<unsigned, DisplayError> get_percent(const BrightnessDisplay& display) = 0;
  // Sets the display to `percent` (0..100; more is refused).
  virtual Status<DisplayError> set_percent(const BrightnessDisplay& display, unsigned percent) = 0;
};

// The system's component: a backlight tree at /sys/class/backlight on Linux, the
// monitors of the desktop on Windows. Holds no state; safe to call from several
// threads at once.
std::unique_ptr<DisplayBrightness> make_system_display_brightness();

}  // namespace vontre::platform
