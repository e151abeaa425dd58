// Display brightness on Windows. Listed in this order: the built-in panel through
// its video driver ("\\.\LCD" brightness IOCTLs, levels in percent), then every
// monitor that answers DDC/CI through the monitor configuration API, in
// EnumDisplayMonitors order. Every call enumerates afresh; nothing is kept.
#include "platform/display_brightness.h"

#include "platform/windows/win.h"

#include <highlevelmonitorconfigurationapi.h>
#include <ntddvdeo.h>
#include <physicalmonitorenumerationapi.h>
#include <winioctl.h>

#include <optional>
#include <vector>

namespace vontre::platform {
namespace {

// The id list_displays gives the built-in panel; it cannot equal a DDC/CI id, since those always
// begin with kDdcPrefix.
constexpr const char* kPanelId = "panel";
constexpr const char* kDdcPrefix = "ddc:";

// The flag in DisplayError is true only for ERROR_ACCESS_DENIED. For example, code 5 with `what`
// "could not open the built-in panel" gives "permission denied: could not open the built-in panel:
// " followed by the system text.
DisplayError os_failure(const std::string& what, DWORD code) {
  // ERROR_ACCESS_DENIED reads "Access is denied." in English systems; say it in every language.
  bool denied = code == ERROR_ACCESS_DENIED;
  std::string text = what + ": " + win::os_error_text(code);
  if (denied) text = "permission denied: " + text;
  return DisplayError{std::move(text), denied};
}

// ---- built-in panel -------------------------------------------------------

HANDLE open_panel() {
  // On failure this returns INVALID_HANDLE_VALUE and leaves the reason for GetLastError. Every
  // caller checks for that value and closes a valid handle itself.
  return CreateFileW(L"\\\\.\\LCD", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// Battery means only that the status could be read and the AC line is offline. An unknown line
// status (255) counts as mains, so the AC level is used.
bool on_battery() {
  SYSTEM_POWER_STATUS status{};
  return GetSystemPowerStatus(&status) && status.ACLineStatus == 0;
}

Result<unsigned, DisplayError> read_panel(HANDLE panel) {
  DISPLAY_BRIGHTNESS brightness{};
  DWORD returned = 0;
  if (!DeviceIoControl(panel, IOCTL_VIDEO_QUERY_DISPLAY_BRIGHTNESS, nullptr, 0, &brightness, sizeof brightness,
                       &returned, nullptr))
    return err(os_failure("could not read the panel brightness", GetLastError()));
  // The driver keeps separate levels for AC and DC power; the one reported is the level for the
  // source in use now.
  return static_cast<unsigned>(on_battery() ? brightness.ucDCBrightness : brightness.ucACBrightness);
}

// The supported level nearest to `percent` (the driver refuses others).
unsigned nearest_panel_level(HANDLE panel, unsigned percent) {
  // Each returned byte is one supported level, and `returned` is how many there are. When the
  // query fails or lists none, `percent` passes through unchanged. With levels {0,25,50,75,100}
  // and 60%, the distances are 60,35,10,15,40, so 50 is chosen. Ties keep the earlier level
  // because the comparison is strict: levels {40,60} with 50% give 40.
  unsigned char levels[256] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(panel, IOCTL_VIDEO_QUERY_SUPPORTED_BRIGHTNESS, nullptr, 0, levels, sizeof levels, &returned,
                       nullptr) ||
      returned == 0)
    return percent;
  unsigned best = levels[0];
  for (DWORD i = 1; i < returned; ++i) {
    unsigned level = levels[i];
    unsigned distance = level > percent ? level - percent : percent - level;
    unsigned best_distance = best > percent ? best - percent : percent - best;
    if (distance < best_distance) best = level;
  }
  return best;
}

Status<DisplayError> write_panel(HANDLE panel, unsigned percent) {
  DISPLAY_BRIGHTNESS brightness{};
  // The same level for both policies means read_panel returns what was set, whichever power source
  // is in use.
  brightness.ucDisplayPolicy = DISPLAYPOLICY_BOTH;
  brightness.ucACBrightness = static_cast<UCHAR>(nearest_panel_level(panel, percent));
  brightness.ucDCBrightness = brightness.ucACBrightness;
  DWORD returned = 0;
  if (!DeviceIoControl(panel, IOCTL_VIDEO_SET_DISPLAY_BRIGHTNESS, &brightness, sizeof brightness, nullptr, 0,
                       &returned, nullptr))
    return err(os_failure("could not set the panel brightness", GetLastError()));
  return {};
}

// ---- DDC/CI monitors -------------------------------------------------------

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  // `data` is the vector that for_each_physical_monitor passes in; returning TRUE lets the
  // enumeration continue.
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

// The physical monitors of one display monitor, destroyed with the object.
class PhysicalMonitors {
 public:
  // The list stays empty when there are no physical monitors or the second query fails. The
  // destructor then destroys only handles actually obtained.
  explicit PhysicalMonitors(HMONITOR monitor) {
    DWORD count = 0;
    if (!GetNumberOfPhysicalMonitorsFromHMONITOR(monitor, &count) || count == 0) return;
    monitors_.resize(count);
    if (!GetPhysicalMonitorsFromHMONITOR(monitor, count, monitors_.data())) monitors_.clear();
  }
  ~PhysicalMonitors() {
    if (!monitors_.empty()) DestroyPhysicalMonitors(static_cast<DWORD>(monitors_.size()), monitors_.data());
  }
  // A copy would destroy the same physical monitor handles twice.
  PhysicalMonitors(const PhysicalMonitors&) = delete;
  PhysicalMonitors& operator=(const PhysicalMonitors&) = delete;
  std::vector<PHYSICAL_MONITOR>& get() { return monitors_; }

 private:
  std::vector<PHYSICAL_MONITOR> monitors_;
};

struct DdcLevel {
  DWORD minimum, current, maximum;
};

// Rejecting maximum <= minimum here keeps the percent conversions in get_percent and set_percent
// from dividing by zero or wrapping.
Result<DdcLevel, DisplayError> read_ddc(HANDLE monitor) {
  DdcLevel level{};
  if (!GetMonitorBrightness(monitor, &level.minimum, &level.current, &level.maximum))
    return err(os_failure("could not read the monitor brightness over DDC/CI", GetLastError()));
  if (level.maximum <= level.minimum)
    return err(DisplayError{"the monitor reports an empty brightness range", false});
  return level;
}

std::string device_name(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return {};
  // wcsnlen bounds the read to the fixed buffer. An empty name (lookup failed) still yields ids,
  // just without the device part.
  return win::to_utf8(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME));
}

// Calls `visit`(id, handle) for every physical monitor, ids "ddc:<device>#<index>",
// until it returns true.
template <class Visit>
void for_each_physical_monitor(Visit visit) {
  // Ids are positional: the index counts physical monitors within one display monitor, in
  // enumeration order. The handles passed to `visit` live only until that monitor's
  // PhysicalMonitors is destroyed at the end of its iteration, so they must not be kept.
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
  for (HMONITOR monitor : monitors) {
    std::string device = device_name(monitor);
    PhysicalMonitors physical(monitor);
    for (std::size_t i = 0; i < physical.get().size(); ++i)
      if (visit(kDdcPrefix + device + "#" + std::to_string(i), physical.get()[i].hPhysicalMonitor)) return;
  }
}

// Runs `use` on the DDC monitor named by `id`.
template <class Use>
auto with_ddc_monitor(const std::string& id, Use use) -> decltype(use(HANDLE{})) {
  // Staying empty after the walk means no physical monitor had `id`, which becomes the "no longer
  // connected" error.
  std::optional<decltype(use(HANDLE{}))> result;
  for_each_physical_monitor([&](const std::string& monitor_id, HANDLE monitor) {
    if (monitor_id != id) return false;
    result.emplace(use(monitor));
    return true;
  });
  if (result) return std::move(*result);
  return err(DisplayError{"the display " + id + " is no longer connected", false});
}

class WindowsBrightness final : public DisplayBrightness {
 public:
  // The panel is listed only when its brightness can be read. A denied open or read is listed as
  // an error entry. Other failures, such as no panel device, add nothing.
  std::vector<DisplayEntry> list_displays() override {
    std::vector<DisplayEntry> entries;
    HANDLE panel = open_panel();
    if (panel != INVALID_HANDLE_VALUE) {
      auto level = read_panel(panel);
      CloseHandle(panel);
      if (level) entries.push_back(BrightnessDisplay{kPanelId});
      else if (level.error().permission_denied) entries.push_back(level.error());
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
      entries.push_back(os_failure("could not open the built-in panel", ERROR_ACCESS_DENIED));
    }
    for_each_physical_monitor([&](const std::string& id, HANDLE monitor) {
      if (read_ddc(monitor)) entries.push_back(BrightnessDisplay{id});  // without DDC/CI: not controllable
      // Returning false keeps the walk going, so every monitor is probed.
      return false;
    });
    return entries;
  }

  Result<unsigned, DisplayError> get_percent(const BrightnessDisplay& display) override {
    if (display.id == kPanelId) {
      HANDLE panel = open_panel();
      if (panel == INVALID_HANDLE_VALUE) return err(os_failure("could not open the built-in panel", GetLastError()));
      auto level = read_panel(panel);
      CloseHandle(panel);
      return level;
    }
    return with_ddc_monitor(display.id, [](HANDLE monitor) -> Result<unsigned, DisplayError> {
      auto level = read_ddc(monitor);
      if (!level) return err(level.error());
      auto [minimum, current, maximum] = level.value();
      // A current reading below the minimum is clamped. The range is mapped to 0..100 with
      // rounding to nearest: min 10, max 90, current 13 gives (3*100+40)/80 = 4.
      DWORD reading = current < minimum ? minimum : current;
      DWORD range = maximum - minimum;
      return static_cast<unsigned>((static_cast<unsigned long long>(reading - minimum) * 100 + range / 2) / range);
    });
  }

  Status<DisplayError> set_percent(const BrightnessDisplay& display, unsigned percent) override {
    // This check comes before any device is opened, so a value above 100 never reaches the driver
    // or a monitor.
    if (percent > 100)
      return err(DisplayError{"brightness " + std::to_string(percent) + "% is out of range", false});
    if (display.id == kPanelId) {
      HANDLE panel = open_panel();
      if (panel == INVALID_HANDLE_VALUE) return err(os_failure("could not open the built-in panel", GetLastError()));
      auto written = write_panel(panel, percent);
      CloseHandle(panel);
      return written;
    }
    return with_ddc_monitor(display.id, [percent](HANDLE monitor) -> Status<DisplayError> {
      auto level = read_ddc(monitor);
      if (!level) return err(level.error());
      DWORD range = level.value().maximum - level.value().minimum;
      // This inverts get_percent's mapping, with rounding. For min 10, max 90 and 33%:
      // (33*80+50)/100 = 26, so the target is 36. Widening to 64 bits keeps percent*range from
      // overflowing a DWORD.
      DWORD target = level.value().minimum + static_cast<DWORD>((static_cast<unsigned long long>(percent) * range + 50) / 100);
      if (!SetMonitorBrightness(monitor, target))
        return err(os_failure("could not set the monitor brightness over DDC/CI", GetLastError()));
      return {};
    });
  }
};

}  // namespace

std::unique_ptr<DisplayBrightness> make_system_display_brightness() { return std::make_unique<WindowsBrightness>(); }

}  // namespace vontre::platform
