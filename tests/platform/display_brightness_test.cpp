/*
 * Tests the backlight backend against fake device directories built in a temporary root. Each test
 * writes max_brightness and brightness files, builds a backend over that root, and checks listing,
 * percent conversion in both directions, and how bad or read-only files come back as DisplayError
 * values. The fixture's helpers all share one TempDir. Writing a device again under the same name
 * overwrites its files before the next backend is built.
 */
#include "platform/linux/backlight.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vontre::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

class Backlight : public ::testing::Test {
 protected:
  // An empty max leaves max_brightness unwritten, which is how the broken device below lacks one.
  // The brightness file is always written.
  void device(const std::string& name, const std::string& max, const std::string& current) {
    if (!max.empty()) write_file(dir_.path() / name / "max_brightness", max);
    write_file(dir_.path() / name / "brightness", current);
  }
  // Each call builds a new backend over the temporary root, so it reads the files as they stand at
  // that moment.
  std::unique_ptr<DisplayBrightness> backend() { return make_backlight_brightness(dir_.path()); }
  std::string brightness_file(const std::string& name) { return read_file(dir_.path() / name / "brightness"); }

  TempDir dir_;
};

// Entries come back sorted by directory name: acpi_video0, broken, intel_backlight, zero. A device
// with no max_brightness, or with a maximum of 0, stays in its place as an error rather than being
// dropped.
TEST_F(Backlight, ListsDevicesByNameWithBrokenOnesAsErrors) {
  device("intel_backlight", "1000\n", "500\n");
  device("acpi_video0", "15\n", "15\n");
  device("broken", "", "3\n");
  device("zero", "0\n", "0\n");
  auto entries = backend()->list_displays();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(std::get<BrightnessDisplay>(entries[0]).id, "acpi_video0");
  EXPECT_NE(std::get<DisplayError>(entries[1]).message.find("max_brightness"), std::string::npos);
  // A missing file is a plain error, not a permission error.
  EXPECT_FALSE(std::get<DisplayError>(entries[1]).permission_denied);
  EXPECT_EQ(std::get<BrightnessDisplay>(entries[2]).id, "intel_backlight");
  EXPECT_TRUE(std::holds_alternative<DisplayError>(entries[3]));
}

TEST_F(Backlight, MissingRootListsNothing) {
  EXPECT_TRUE(make_backlight_brightness(dir_.path() / "absent")->list_displays().empty());
}

TEST_F(Backlight, GetAndSetRoundToWholePercentages) {
  struct Case {
    std::string max;
    unsigned set;
    std::string written;
    unsigned read_back;
  } cases[] = {
      {"255", 40, "102\n", 40},  // 102.0
      {"15", 50, "8\n", 53},     // 7.5 rounds up; 8/15 = 53.3 %
      {"15", 3, "0\n", 0},       // 0.45 rounds down
      {"1000", 100, "1000\n", 100},
      {"1000", 0, "0\n", 0},
  };
  // Each case resets the panel to brightness 1 first, so the written file shows set_percent's
  // rounding alone. The read-back then converts that stored value again, which is why 50 percent
  // of 15 comes back as 53.
  for (const auto& c : cases) {
    device("panel", c.max, "1\n");
    auto b = backend();
    BrightnessDisplay panel{"panel"};
    ASSERT_TRUE(b->set_percent(panel, c.set).ok()) << c.max << " " << c.set;
    EXPECT_EQ(brightness_file("panel"), c.written) << c.max << " " << c.set;
    auto level = b->get_percent(panel);
    ASSERT_TRUE(level.ok()) << level.error().message;
    EXPECT_EQ(level.value(), c.read_back) << c.max << " " << c.set;
  }
  // A reading above the maximum is passed on unclamped; the controller clamps.
  device("panel", "10", "15");
  EXPECT_EQ(backend()->get_percent({"panel"}).value(), 150u);
  // Setting above 100 percent is refused, although a read may report more.
  EXPECT_FALSE(backend()->set_percent({"panel"}, 101).ok());
  // The comma operator rewrites brightness with non-numeric text before the backend is built, so
  // the read must fail.
  auto garbage = (device("panel", "10", "lots"), backend()->get_percent({"panel"}));
  EXPECT_FALSE(garbage.ok());
}

// Brightness is made read-only, so set_percent must fail with permission_denied set and the OS
// text in its message, and the file must keep its content of 50.
TEST_F(Backlight, ReadOnlyBrightnessIsAPermissionError) {
  device("panel", "100", "50");
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir_.path() / "panel" / "brightness", std::filesystem::perms(0444));
  auto check = [&] {
    auto result = backend()->set_percent({"panel"}, 10);
    if (result.ok()) return 1;
    if (!result.error().permission_denied) return 2;
    if (result.error().message.find("Permission denied") == std::string::npos) return 3;
    return 0;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0);
  } else {
    // root writes read-only files: check as an unprivileged user in a child.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is dropped before the user, because after setuid the process may no longer
      // change its group. Exit code 9 marks a failed drop; otherwise the exit status carries
      // check()'s 0 to 3 result.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
      ::_exit(check());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Holds in both branches, because neither the test process nor the child managed to write.
  EXPECT_EQ(brightness_file("panel"), "50");
}

}  // namespace
}  // namespace vontre::platform
