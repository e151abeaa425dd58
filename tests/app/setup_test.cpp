// Start-up: setup on a temporary application data directory (in-process and
// as the real executable), the marker rule and the exit status 101.
#include "app/setup.h"

#include <chrono>
#include <vector>

#include "app_fixture.h"
#include "desktop_child.h"

namespace vontre {
namespace {

using nlohmann::json;
using testing_support::DesktopApp;
using testing_support::desktop_child_env;
using testing_support::free_port;
using Child = testing_support::DesktopChild;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

TEST(DesktopExecutable, FirstStartCreatesEveryFileAndPrintsTheUrls) {
  TempDir dir;
  const std::uint16_t port = free_port();
  Child child(desktop_child_env(dir, port));
  const std::string local = "http://127.0.0.1:" + std::to_string(port) + " (local)";
  ASSERT_TRUE(child.read_until(local)) << child.stderr_text();
  const std::string& err = child.stderr_text();
  EXPECT_TRUE(err.find("vontre LAN server URL: " + local + "\n") != std::string::npos ||
              err.find("vontre LAN server URLs: " + local + ", http://") != std::string::npos)
      << err;

  const auto data = dir / "com.vontre.desktop";
  for (const char* name : {"lan-token.txt", "grid-layout.json", "scripts.json", "smart-layout.json", "variables.json",
                           "action-logs.jsonl"})
    EXPECT_TRUE(std::filesystem::is_regular_file(data / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(data / "media-assets"));
  EXPECT_EQ(slurp(data / "autostart-default-initialized"), "1\n");
  EXPECT_EQ(slurp(data / "lan-token.txt").size(), 6u);
}

TEST(DesktopExecutable, NoDisplayForTheWindowEndsTheStartWith101) {
  TempDir dir;
  std::vector<std::string> env = desktop_child_env(dir, free_port());
  std::erase(env, std::string("VONTRE_HEADLESS=1"));
  Child child(env);
  EXPECT_EQ(child.wait_exit(), 101);
  EXPECT_TRUE(child.stderr_text().starts_with("error while running Vontre app: ")) << child.stderr_text();
}

TEST(DesktopExecutable, AStoreThatCannotBeCreatedEndsTheStartWith101) {
  TempDir dir;
  put(dir / "com.vontre.desktop", "not a directory");
  Child child(desktop_child_env(dir, free_port()));
  EXPECT_EQ(child.wait_exit(), 101);
  EXPECT_TRUE(child.stderr_text().starts_with("error while running Vontre app: ")) << child.stderr_text();
}

class Setup : public DesktopApp {};

TEST_F(Setup, PrunesSmartLayoutRulesOfMissingLayoutsAtStart) {
  put(data("smart-layout.json"),
      R"({"version":1,"enabled":true,"fallbackLayoutId":"","rules":[)"
      R"({"id":"gone","appMatcher":"x","layoutId":"missing"},{"id":"kept","appMatcher":"y","layoutId":"default"}]})");
  start();
  const SmartLayoutConfig config = read_smart_layout_config(state());
  ASSERT_EQ(config.rules.size(), 1u);
  EXPECT_EQ(config.rules[0].id, "kept");
  EXPECT_EQ(slurp(data("smart-layout.json")).find("gone"), std::string::npos);
}

TEST_F(Setup, KeepsAFileThatNeedsNoPruning) {
  const std::string text = R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[]})";
  put(data("smart-layout.json"), text);
  start();
  EXPECT_EQ(slurp(data("smart-layout.json")), text);
  EXPECT_EQ(read_focused_application(state()), "Explorer.exe");  // from the probe
  EXPECT_EQ(state().local_url, "http://127.0.0.1:3875");
}

TEST_F(Setup, AMarkerThatExistsAsADirectoryIsLeftAlone) {
  std::filesystem::create_directories(data("autostart-default-initialized"));
  start();
  EXPECT_TRUE(std::filesystem::is_directory(data("autostart-default-initialized")));
}

TEST(AutostartMarker, NoMarkerWhenLaunchAtLoginCannotBeQueried) {
  TempDir dir;
  settle_autostart_marker(dir / "m", nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "m"));
  write_autostart_marker(dir / "sub" / "m");
  EXPECT_EQ(slurp(dir / "sub" / "m"), "1\n");
}

TEST(ShellBackendChoice, HeadlessOnlyWhenAskedFor) {
  ::unsetenv("VONTRE_HEADLESS");
  EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::gtk);
  ::setenv("VONTRE_HEADLESS", "1", 1);
  EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::headless);
  ::unsetenv("VONTRE_HEADLESS");
}

}  // namespace
}  // namespace vontre
