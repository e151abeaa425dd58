// Launch at login: on Linux the XDG autostart entry, its Exec quoting, and the
// plugin commands, in a temporary XDG config directory; on Windows the value
// under the user's Run key, in Wine's registry.
#include "shell/autostart.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "common/env.h"
#include "common/temp_dir.h"
#include "common/utf8_path.h"

namespace vontre::shell {
namespace {

#ifdef _WIN32

// Per-user Run key under HKEY_CURRENT_USER, where the tests read and delete the launch value.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Converts UTF-8 to a wide string through the path type, so that non-ASCII names reach the
// W-suffixed registry calls intact.
std::wstring wide(const std::string& utf8) { return testing_support::utf8_path(utf8).wstring(); }

// Each test has a value name of its own, so that tests running side by side
// never meet in the one registry.
class RunKeyTest : public ::testing::Test {
 protected:
  // Removes this test's value even when an assertion fails midway; the return status is ignored,
  // since the value may never have been written.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, wide(name_).c_str()); }
  // The value's text, or none when there is no such value.
  std::optional<std::wstring> value(const std::string& name) const {
    wchar_t text[2048];
    // RegGetValueW takes and updates a size in bytes, not characters, hence sizeof on the wide
    // buffer.
    DWORD size = sizeof text;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, wide(name).c_str(), RRF_RT_REG_SZ, nullptr, text, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // With RRF_RT_REG_SZ, RegGetValueW hands back a terminated string, so constructing from the
    // bare pointer stops at the value's end.
    return std::wstring(text);
  }
  // The value split as the shell splits a command line at login.
  std::vector<std::wstring> split(const std::wstring& command) const {
    int count = 0;
    // CommandToArgvW allocates one block for the whole array; LocalFree releases it once the
    // strings are copied into the vector.
    wchar_t** argv = CommandLineToArgvW(command.c_str(), &count);
    std::vector<std::wstring> out(argv, argv + count);
    LocalFree(argv);
    return out;
  }

  testing_support::TempDir unique_;
  // The temporary directory's unique name keeps concurrent tests on separate values, and the
  // non-ASCII text tests the wide conversion.
  std::string name_ = "Vontre \xC3\xBC " + unique_.path().filename().string();
};

TEST_F(RunKeyTest, EnableWritesTheQuotedCommandAndDisableRemovesIt) {
  // A path with spaces and non-ASCII text, plus arguments holding a space and quotes: splitting
  // the stored command must give back each piece exactly as passed.
  const std::string exe = "C:\\Program Files\\Vontre \xE2\x98\x83\\vontre_desktop.exe";
  const LaunchAtLogin login(name_, testing_support::utf8_path(exe), {"--minimized", "a b", "say \"hi\""});
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_TRUE(login.disable().ok());  // nothing to remove is fine

  ASSERT_TRUE(login.enable().ok());
  EXPECT_TRUE(login.is_enabled().value());
  const auto command = value(name_);
  ASSERT_TRUE(command);
  EXPECT_EQ(split(*command), (std::vector<std::wstring>{wide(exe), L"--minimized", L"a b", L"say \"hi\""}));
  // The second enable rewrites the same value, so the stored text is unchanged.
  ASSERT_TRUE(login.enable().ok());  // enabling twice keeps one value
  EXPECT_EQ(value(name_), command);

  ASSERT_TRUE(login.disable().ok());
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_FALSE(value(name_));
}

TEST_F(RunKeyTest, PluginCommandsRegisterTheRunningProgram) {
  // The plugin registers under a fixed name; reassigning name_ makes TearDown delete that value
  // instead of the unique one.
  name_ = "Vontre";  // the product name the plugin registers under
  ShellBuilder builder;
  builder.plugin(autostart_plugin());
  auto built = std::move(builder).build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built);
  ShellApplication& shell = *built.value();
  // Disabling first gives a known absent state, whatever an earlier run left behind.
  ASSERT_TRUE(shell.invoke("plugin:autostart|disable", "{}").ok);
  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "false");
  // Commands answer JSON text: null for enable and disable, a boolean for is_enabled.
  EXPECT_EQ(shell.invoke("plugin:autostart|enable", "{}").text, "null");
  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "true");
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The plugin registers the running test binary's own path, quoted, with no arguments.
  EXPECT_EQ(value(name_), L"\"" + std::wstring(self, length) + L"\"");
  EXPECT_EQ(shell.invoke("plugin:autostart|disable", "{}").text, "null");
  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "false");
}

#else
// Linux only from here: the XDG autostart entry.

class AutostartTest : public ::testing::Test {
 protected:
  // Creates the config root only; enable must create the autostart directory under it.
  void SetUp() override { std::filesystem::create_directories(dir_); }
  testing_support::TempDir tmp_;
  std::filesystem::path dir_ = tmp_ / "config";
  // Points XDG_CONFIG_HOME at the temporary config directory for the fixture's lifetime, so
  // entries land there.
  testing_support::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_.string()};
};

// Reads the whole file as raw bytes, so line endings are compared exactly.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AutostartTest, EntryRoundTrip) {
  // The executable path holds a space, quotes, a dollar and a percent sign to drive the Exec
  // quoting.
  const LaunchAtLogin login("Vontre", "/opt/My Apps/vontre \"desk\"$1%/vontre_desktop", {});
  // The entry lives at $XDG_CONFIG_HOME/autostart/<name>.desktop.
  ASSERT_EQ(login.entry_path().value(), dir_ / "autostart" / "Vontre.desktop");
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_TRUE(login.disable().ok());  // nothing to remove is fine

  ASSERT_TRUE(login.enable().ok());
  EXPECT_TRUE(login.is_enabled().value());
  const std::string entry = read_file(dir_ / "autostart" / "Vontre.desktop");
  // Exec is quoted twice over. First, the Exec argument quoting turns "desk" into \"desk\", $1
  // into \$1 and % into %%. Then every backslash that produces is doubled, so the file holds
  // \\"desk\\" and \\$1.
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Vontre\nComment=Vontre startup script\n"
            "Exec=\"/opt/My Apps/vontre \\\\\"desk\\\\\"\\\\$1%%/vontre_desktop\"\n"
            "StartupNotify=false\nTerminal=false\n");
  ASSERT_TRUE(login.enable().ok());  // enabling twice keeps one entry
  // Exactly one file in the autostart directory after enabling twice.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "autostart"), {}), 1);

  ASSERT_TRUE(login.disable().ok());
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "autostart" / "Vontre.desktop"));
}

TEST_F(AutostartTest, ExecArgumentQuoting) {
  // quote_exec_argument wraps the argument in double quotes, puts a backslash before each quote,
  // backtick, dollar and backslash, and doubles each percent; for example, 100% becomes "100%%".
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
  // The setup callback sees the LaunchAtLogin the plugin installed, and that same object later
  // reports the state changed by the plugin commands.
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
  // The plugin's entry launches the running binary, found through /proc/self/exe, quoted and with
  // no arguments.
  EXPECT_NE(entry.find("Exec=\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(shell.invoke("plugin:autostart|disable", "{}").text, "null");
  EXPECT_EQ(shell.invoke("plugin:autostart|is_enabled", "{}").text, "false");
}

TEST_F(AutostartTest, UnwritableConfigDirectoryIsAnError) {
  std::filesystem::create_directories(dir_);
  // A plain file where the autostart directory belongs makes enable fail, and the error must carry
  // a message.
  std::ofstream(dir_ / "autostart") << "a file where the directory should be";
  const LaunchAtLogin login("Vontre", "/usr/bin/vontre", {});
  auto enabled = login.enable();
  ASSERT_FALSE(enabled.ok());
  EXPECT_FALSE(enabled.error().empty());
}

#endif

}  // namespace
}  // namespace vontre::shell
