/*
 * Tests listing installed application names from .desktop files found under XDG_DATA_HOME and
 * XDG_DATA_DIRS, and tests choosing the per-application data directory. The listing test builds
 * three data roots in a temporary directory, points the environment at them and compares the
 * sorted names.
 */
#include "platform/installed_applications.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/app_data_dir.h"
#include "test_support.h"

namespace vontre::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Adds the group header and Type=Application that each visible entry here carries.
std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\n" + body; }

TEST(InstalledApplications, ReadsNamesOfVisibleEntriesWithUserEntriesShadowingSystemOnes) {
  TempDir dir;
  auto home = dir.path() / "home";
  auto system = dir.path() / "system";
  auto local = dir.path() / "local";
  write_file(home / "applications" / "alpha.desktop", entry("Name=Alpha\nName[de]=Alfa\n"));
  write_file(home / "applications" / "shadowed.desktop", entry("Name=Mine\nHidden=true\n"));
  write_file(home / "applications" / "vendor-delta.desktop", entry("Name=Delta\nNoDisplay=true\n"));
  write_file(system / "applications" / "shadowed.desktop", entry("Name=Shadowed\n"));
  write_file(system / "applications" / "vendor" / "delta.desktop", entry("Name=Delta System\n"));
  write_file(system / "applications" / "gamma.desktop",
             "# comment\n[Desktop Entry]\nName = Gamma\r\nType=Application\n[Desktop Action new]\nName=New Window\n");
  write_file(system / "applications" / "link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\n");
  write_file(system / "applications" / "notes.txt", entry("Name=Not an entry\n"));
  write_file(local / "applications" / "alpha.desktop", entry("Name=Alpha Again\n"));
  write_file(local / "applications" / "beta.desktop", entry("Name=Beta\n"));

  ScopedEnv data_home("XDG_DATA_HOME", home.c_str());
  // The list holds an empty entry and a relative one between the two real roots, and the expected
  // names must come out regardless.
  ScopedEnv data_dirs("XDG_DATA_DIRS", (local.string() + "::relative:" + system.string()).c_str());
  auto names = list_installed_application_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

// XDG_DATA_HOME is used only when it is absolute. A relative value falls back to HOME plus
// .local/share.
TEST(ApplicationDataDir, UsesAnAbsoluteXdgDataHomeElseHome) {
  {
    ScopedEnv data_home("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(application_data_dir("app.vontre").value(), "/data/home/app.vontre");
  }
  ScopedEnv data_home("XDG_DATA_HOME", "relative/dir");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(application_data_dir("app.vontre").value(), "/home/someone/.local/share/app.vontre");
}

}  // namespace
}  // namespace vontre::platform
