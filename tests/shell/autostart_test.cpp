// Launch at login on Linux: the XDG autostart entry, its Exec quoting, and the
// plugin commands, in a temporary XDG config directory.
#include "shell/autostart.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vontre::shell {
namespace {

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vontre-autostart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AutostartTest, EntryRoundTrip) {
  const LaunchAtLogin login("Vontre", "/opt/My Apps/vontre \"desk\"$1%/vontre_desktop", {});
  ASSERT_EQ(login.entry_path().value(), dir_ / "autostart" / "Vontre.desktop");
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_TRUE(login.disable().ok());  // nothing to remove is fine

  ASSERT_TRUE(login.enable().ok());
  EXPECT_TRUE(login.is_enabled().value());
  const std::string entry = read_file(dir_ / "autostart" / "Vontre.desktop");
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Vontre\nComment=Vontre startup script\n"
            "Exec=\"/opt/My Apps/vontre \\\\\"desk\\\\\"\\\\$1%%/vontre_desktop\"\n"
            "StartupNotify=false\nTerminal=false\n");
  ASSERT_TRUE(login.enable().ok());  // enabling twice keeps one entry
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "autostart"), {}), 1);

  ASSERT_TRUE(login.disable().ok());
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "autostart" / "Vontre.desktop"));
}

TEST_F(AutostartTest, ExecArgumentQuoting) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vontre", "\"/usr/bin/vontre\""},
      {"/a b/c", "\"/a b/c\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"`x` $HOME \\", "\"\\`x\\` \\$HOME \\\\\""},
      {"100%", "\"100%%\""},
  };
  for (const auto& [raw, quoted] : cases) EXPECT_EQ(quote_exec_argument(raw), quoted) << raw;
}

TEST_F(AutostartTest, PluginCommandsAndSetupComponent) {
  ShellBuilder builder;
  const LaunchAtLogin* seen_in_setup = nullptr;
  builder.plugin(autostart_plugin()).setup([&](ShellApp& app) -> ShellResult<void> {
    seen_in_setup = app.autolaunch();
    return {};
  });
  auto built = std::move(builder).build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built);
  ShellApplication& shell = *built.value();
  ASSERT_NE(seen_in_setup, nullptr);
  EXPECT_FALSE(seen_in_setup->is_enabled().value());

  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "false");
  EXPECT_EQ(shell.invoke("plugin:autostart|enable", "{}").text, "null");
  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "true");
  EXPECT_TRUE(seen_in_setup->is_enabled().value());
  const std::string entry = read_file(dir_ / "autostart" / "Vontre.desktop");
  EXPECT_NE(entry.find("Exec=\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(shell.invoke("plugin:autostart|disable", "{}").text, "null");
  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "false");
}

TEST_F(AutostartTest, UnwritableConfigDirectoryIsAnError) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "autostart") << "a file where the directory should be";
  const LaunchAtLogin login("Vontre", "/usr/bin/vontre", {});
  auto enabled = login.enable();
  ASSERT_FALSE(enabled.ok());
  EXPECT_FALSE(enabled.error().empty());
}

}  // namespace
}  // namespace vontre::shell
