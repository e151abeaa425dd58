/*
 * Registers the program to start at login and exposes this through the "autostart" plugin. On
 * Linux, LaunchAtLogin writes, checks and removes a desktop entry in the user's autostart
 * directory. On Windows, it sets, queries and deletes a value named after the app under the user's
 * Run key. AutostartPlugin builds its LaunchAtLogin in initialize, from the product name and the
 * running executable's path. Until initialize succeeds, invoke answers with an error.
 */
#include "shell/autostart.h"

#include "shell/paths.h"
#include "shell/shell.h"
#include "support/file_os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_command_line.h"
#endif

namespace vontre::shell {
namespace {

#ifndef _WIN32
std::string system_text(const std::error_code& error) { return error.message(); }

// Escapes a value of type string of a desktop entry.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}
#endif

#ifdef _WIN32
constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring widen(std::string_view text) {
  // An empty input returns at once. The first conversion call only measures the wide length; the
  // second fills a string of that size.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string win_error(LSTATUS status) { return std::system_category().message(static_cast<int>(status)); }
#endif

class AutostartPlugin final : public ShellPlugin {
 public:
  explicit AutostartPlugin(AutostartOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return "autostart"; }

  ShellResult<void> initialize(ShellApp& app) override {
    auto exe = current_executable_path();
    if (!exe) return ShellError{exe.error()};
    component_.emplace(app.context().identity.product_name, exe.value(), options_.args);
    return {};
  }

  std::optional<CommandAnswer> invoke(std::string_view command, const nlohmann::json&, PluginCall&) override {
    // Calls that arrive before a successful initialize get this error answer.
    if (!component_) return CommandAnswer::error("launch at login is not initialized");
    if (command == "is_enabled") {
      auto enabled = component_->is_enabled();
      if (!enabled) return CommandAnswer::error(enabled.error());
      // Answers carry JSON text: "true" or "false" here, "null" for enable and disable.
      return CommandAnswer::json(enabled.value() ? "true" : "false");
    }
    if (command == "enable" || command == "disable") {
      auto done = command == "enable" ? component_->enable() : component_->disable();
      if (!done) return CommandAnswer::error(done.error());
      return CommandAnswer::json("null");
    }
    // Commands other than the three handled here yield no answer.
    return std::nullopt;
  }

  const LaunchAtLogin* component() const { return component_ ? &*component_ : nullptr; }

 private:
  AutostartOptions options_;
  std::optional<LaunchAtLogin> component_;
};

}  // namespace

// Wraps the argument in double quotes, puts a backslash before each ", `, $ and \, and doubles
// each %. For example a$b%c becomes "a\$b%%c". desktop_entry then escapes the whole Exec value
// once more, which doubles each of these backslashes.
std::string quote_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

LaunchAtLogin::LaunchAtLogin(std::string app_name, std::filesystem::path executable, std::vector<std::string> args)
    : app_name_(std::move(app_name)), executable_(std::move(executable)), args_(std::move(args)) {}

ShellResult<std::filesystem::path> LaunchAtLogin::entry_path() const {
  std::filesystem::path config;
  // XDG_CONFIG_HOME counts only as an absolute path; otherwise a non-empty HOME gives
  // HOME/.config. With XDG unset, HOME=/home/u and app name App, the entry is
  // /home/u/.config/autostart/App.desktop.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  } else {
    return ShellError{"unknown path: neither XDG_CONFIG_HOME nor HOME is set"};
  }
  return config / "autostart" / (app_name_ + ".desktop");
}

std::string LaunchAtLogin::desktop_entry() const {
#ifdef _WIN32
  // Windows keeps no entry text.
  return {};
#else
  // Each argument is quoted on its own; the joined Exec value is then escaped as a string value.
  std::string exec = quote_exec_argument(executable_.string());
  for (const auto& arg : args_) {
    exec += ' ';
    exec += quote_exec_argument(arg);
  }
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry.append("Name=").append(escape_string_value(app_name_)).append("\n");
  entry.append("Comment=").append(escape_string_value(app_name_)).append(" startup script\n");
  entry.append("Exec=").append(escape_string_value(exec)).append("\n");
  entry.append("StartupNotify=false\nTerminal=false\n");
  return entry;
#endif
}

#ifdef _WIN32
ShellResult<bool> LaunchAtLogin::is_enabled() const {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return ShellError{win_error(status)};
  // Null buffers only ask whether the value named after the app exists; a missing key and a
  // missing value both mean not enabled.
  status = RegQueryValueExW(key, widen(app_name_).c_str(), nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return ShellError{win_error(status)};
  return true;
}

ShellResult<void> LaunchAtLogin::enable() const {
  // The executable gets plain double quotes, while each argument goes through
  // quote_windows_argument.
  std::wstring command = L"\"" + executable_.wstring() + L"\"";
  for (const auto& arg : args_) command += L" " + widen(platform::quote_windows_argument(arg));
  HKEY key = nullptr;
  // Opens the Run key, creating it if it is absent.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return ShellError{win_error(status)};
  // The byte count includes the terminating wide NUL, so a 10-character command stores 22 bytes.
  status = RegSetValueExW(key, widen(app_name_).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return ShellError{win_error(status)};
  return {};
}

ShellResult<void> LaunchAtLogin::disable() const {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key);
  // A missing key, like a missing value below, counts as already disabled.
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return ShellError{win_error(status)};
  status = RegDeleteValueW(key, widen(app_name_).c_str());
  RegCloseKey(key);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return ShellError{win_error(status)};
  return {};
}
#else
ShellResult<bool> LaunchAtLogin::is_enabled() const {
  auto path = entry_path();
  if (!path) return ShellError{path.error()};
  std::error_code error;
  // A missing path or a non-regular file, such as a directory, counts as not enabled.
  const bool exists = std::filesystem::is_regular_file(path.value(), error);
  if (error && error != std::errc::no_such_file_or_directory) return ShellError{system_text(error)};
  return exists;
}

ShellResult<void> LaunchAtLogin::enable() const {
  auto path = entry_path();
  if (!path) return ShellError{path.error()};
  std::error_code error;
  // The autostart directory is created first, so writing works when it does not exist yet.
  std::filesystem::create_directories(path.value().parent_path(), error);
  if (error) return ShellError{system_text(error)};
  // Written beside the entry and renamed over it, so a reader never sees half an entry.
  std::string temporary_name = ".";
  // For App.desktop the temporary file is .App.desktop.tmp.
  temporary_name.append(path.value().filename().string()).append(".tmp");
  const auto temporary = path.value().parent_path() / temporary_name;
  {
    // errno is cleared so the message reflects this open rather than some earlier call.
    errno = 0;
    UniqueFile out = open_private_file(temporary, "wb");
    if (!out) return ShellError{std::strerror(errno)};
    const std::string entry = desktop_entry();
    const bool written = std::fwrite(entry.data(), 1, entry.size(), out.get()) == entry.size();
    // release() hands the FILE to fclose so UniqueFile does not close it again; fclose's result
    // matters because buffered bytes are flushed there.
    if (std::fclose(out.release()) != 0 || !written) {
      std::filesystem::remove(temporary, error);
      return ShellError{"could not write the autostart entry"};
    }
  }
  // If the rename fails, the temporary is removed and the rename's own error is reported.
  std::filesystem::rename(temporary, path.value(), error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return ShellError{system_text(error)};
  }
  return {};
}

ShellResult<void> LaunchAtLogin::disable() const {
  auto path = entry_path();
  if (!path) return ShellError{path.error()};
  std::error_code error;
  std::filesystem::remove(path.value(), error);
  // A missing entry counts as already disabled.
  if (error && error != std::errc::no_such_file_or_directory) return ShellError{system_text(error)};
  return {};
}
#endif

// The plugin starts uninitialized; its LaunchAtLogin exists only after initialize.
std::unique_ptr<ShellPlugin> autostart_plugin(AutostartOptions options) {
  return std::make_unique<AutostartPlugin>(std::move(options));
}

const LaunchAtLogin* find_launch_at_login(const ShellPlugin& plugin) {
  const auto* autostart = dynamic_cast<const AutostartPlugin*>(&plugin);
  return autostart == nullptr ? nullptr : autostart->component();
}

}  // namespace vontre::shell
