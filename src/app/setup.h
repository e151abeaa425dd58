// Start-up: run_desktop_app configures the shell (setup hook, launch at login,
// updater, the command handler), builds the shell context on a thread with an
// 8 MiB stack and runs the shell; setup_desktop_app loads every store in a
// fixed order, assembles DesktopState, settles the launch-at-login marker,
// prints the server URLs and starts the LAN server and the context watcher.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "app/context_watcher.h"
#include "shell/shell.h"

namespace vontre {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
// The context thread's name: it creates the generated shell context.
inline constexpr const char* kContextThreadName = "vontre-context";
inline constexpr std::string_view kAutostartMarkerName = "autostart-default-initialized";

// What setup starts besides loading the stores; tests swap the probe and the
// period, or leave the LAN server out.
struct SetupOptions {
  ForegroundProbe probe = read_foreground_context;
  std::chrono::milliseconds watch_period = kContextWatchPeriod;
  bool start_lan_server_task = true;
  // SIGTERM and SIGINT stop the program in order (the real program only; the
  // stop itself is set up for every setup and run when the window was closed).
  bool stop_on_signals = false;
};

shell::ShellResult<void> setup_desktop_app(shell::ShellApp& app);
shell::ShellResult<void> setup_desktop_app_with(shell::ShellApp& app, const SetupOptions& options);

// The first-start marker ("1\n"); failures are only printed.
void write_autostart_marker(const std::filesystem::path& path);
// Writes the marker once launch at login could be queried; nothing when it exists.
void settle_autostart_marker(const std::filesystem::path& path, const shell::LaunchAtLogin* launch_at_login);

// The line setup prints for the server URLs (without its line feed).
std::string server_urls_line(const std::string& local_url, const std::optional<std::string>& network_url);

// The command handler registered with the shell.
std::optional<shell::CommandAnswer> dispatch_invoke_shim(const std::string& name, const nlohmann::json& args,
                                                         shell::ManagedState& managed);

// The headless backend when VONTRE_HEADLESS=1, else the window (which needs a
// display) where the build has one.
shell::ShellBackend choose_shell_backend();

[[noreturn]] void run_desktop_app();
int desktop_main();

}  // namespace vontre
