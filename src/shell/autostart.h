// Launch at login: the component that registers the program to start when the
// user logs in (Linux: an XDG autostart entry; Windows: the user's Run key),
// and the "autostart" plugin that answers the page's calls to it.
#pragma once

#include "shell/plugin.h"
#include "shell/result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vontre::shell {

class LaunchAtLogin {
 public:
  // app_name names the entry; executable is the program to start, with its extra arguments.
  LaunchAtLogin(std::string app_name, std::filesystem::path executable, std::vector<std::string> args);

  ShellResult<bool> is_enabled() const;
  ShellResult<void> enable() const;
  ShellResult<void> disable() const;

  // Linux: the entry's path ($XDG_CONFIG_HOME or ~/.config, then autostart/<name>.desktop).
  ShellResult<std::filesystem::path> entry_path() const;
  // Linux: the entry's text, with the Exec line quoted by the Desktop Entry rules.
  std::string desktop_entry() const;

 private:
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
};

// Quotes one argument of an Exec line by the Desktop Entry rules.
std::string quote_exec_argument(std::string_view argument);

struct AutostartOptions {
  std::vector<std::string> args;  // extra launch arguments (none for Vontre)
};

std::unique_ptr<ShellPlugin> autostart_plugin(AutostartOptions options = {});
// The component of an autostart plugin; null for any other plugin or before initialize.
const LaunchAtLogin* find_launch_at_login(const ShellPlugin& plugin);

}  // namespace vontre::shell
