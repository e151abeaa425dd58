// Display brightness on Linux through the kernel's backlight class: one directory
// per device under the root, each with `brightness` and `max_brightness` holding a
// decimal number. Writing `brightness` usually needs root or a udev rule; such a
// refusal is reported as a permission error.
#include "platform/linux/backlight.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "support/io_error.h"

namespace vontre::platform {
namespace {

// Builds the error for a failed system call; the flag is set for EACCES and EPERM alike, so
// callers can tell a permission refusal from any other failure.
DisplayError os_failure(const std::string& what, int code) {
  bool denied = code == EACCES || code == EPERM;
  std::string text = what + ": " + os_error_text(code);
  // EPERM's text ("Operation not permitted") does not say it: make every refusal read alike.
  if (code == EPERM) text = "permission denied: " + text;
  return DisplayError{std::move(text), denied};
}

// Reads one decimal value with a single read of at most 63 bytes, then strips trailing newlines
// and spaces; "255\n" gives 255.
Result<std::uint64_t, DisplayError> read_number(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_failure("could not read " + file.string(), errno));
  char buffer[64];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  // Saved before close, which may overwrite errno.
  int read_errno = errno;
  ::close(fd);
  if (n < 0) return err(os_failure("could not read " + file.string(), read_errno));
  std::string_view text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no whitespace and takes no sign, so " 12", "-1", "12a" and an empty file all
  // fail here.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return err(DisplayError{file.string() + " does not hold a number", false});
  return value;
}

class BacklightBrightness final : public DisplayBrightness {
 public:
  explicit BacklightBrightness(std::filesystem::path root) : root_(std::move(root)) {}

  // A missing root gives an empty list, and any other failure to open it gives a single error
  // entry. Each device, in name order, gives either a display or its own error entry, so one
  // unreadable device does not hide the rest.
  std::vector<DisplayEntry> list_displays() override {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(root_, ec);
    if (ec) {
      if (ec == std::errc::no_such_file_or_directory) return {};  // no backlight class: nothing to control
      return {os_failure("could not list " + root_.string(), ec.value())};
    }
    for (const auto& entry : it) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<DisplayEntry> entries;
    for (auto& name : names) {
      auto max = read_number(root_ / name / "max_brightness");
      if (!max) {
        entries.push_back(max.error());
      } else if (max.value() == 0) {
        entries.push_back(DisplayError{"backlight " + name + " has a max_brightness of 0", false});
      } else {
        entries.push_back(BrightnessDisplay{std::move(name)});
      }
    }
    return entries;
  }

  // Example: max 255 and brightness 128 give (12800 + 127) / 255 = 50.
  Result<unsigned, DisplayError> get_percent(const BrightnessDisplay& display) override {
    auto max = read_max(display);
    if (!max) return err(max.error());
    auto current = read_number(root_ / display.id / "brightness");
    if (!current) return err(current.error());
    // Capping the reading at UINT64_MAX / 200 keeps reading * 100 + max / 2 within 64 bits. A
    // reading above max can still yield more than 100; that value is only capped to fit in
    // unsigned.
    std::uint64_t reading = std::min<std::uint64_t>(current.value(), UINT64_MAX / 200);
    std::uint64_t percent = (reading * 100 + max.value() / 2) / max.value();
    return static_cast<unsigned>(std::min<std::uint64_t>(percent, UINT32_MAX));
  }

  Status<DisplayError> set_percent(const BrightnessDisplay& display, unsigned percent) override {
    if (percent > 100)
      return err(DisplayError{"brightness " + std::to_string(percent) + "% is out of range", false});
    auto max = read_max(display);
    if (!max) return err(max.error());
    // Half-up rounding: 50% of 255 gives (12750 + 50) / 100 = 128, which get_percent reads back as
    // 50.
    std::uint64_t raw = (percent * max.value() + 50) / 100;
    std::string text = std::to_string(raw) + "\n";
    auto file = root_ / display.id / "brightness";
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return err(os_failure("could not write " + file.string(), errno));
    ssize_t n;
    do {
      n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    int write_errno = errno;
    ::close(fd);
    // A short write counts as a failure and is reported as EIO, since errno is not set then.
    if (n != static_cast<ssize_t>(text.size()))
      return err(os_failure("could not write " + file.string(), n < 0 ? write_errno : EIO));
    return {};
  }

 private:
  // Shared by get_percent and set_percent. It rejects an id that is empty, holds a '/', or is "."
  // or "..", so the path stays one level below root. It also turns a max of 0 into an error, so
  // neither caller divides by zero.
  Result<std::uint64_t, DisplayError> read_max(const BrightnessDisplay& display) {
    if (display.id.empty() || display.id.find('/') != std::string::npos || display.id == "." || display.id == "..")
      return err(DisplayError{"unknown backlight device '" + display.id + "'", false});
    auto max = read_number(root_ / display.id / "max_brightness");
    if (max && max.value() == 0)
      return err(DisplayError{"backlight " + display.id + " has a max_brightness of 0", false});
    return max;
  }

  std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<DisplayBrightness> make_backlight_brightness(std::filesystem::path root) {
  return std::make_unique<BacklightBrightness>(std::move(root));
}

// The system backend uses the kernel's sysfs backlight directory.
std::unique_ptr<DisplayBrightness> make_system_display_brightness() {
  return make_backlight_brightness("/sys/class/backlight");
}

}  // namespace vontre::platform
