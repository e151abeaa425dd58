/*
 * Wires the desktop program together: run_desktop_app builds the shell with setup_desktop_app as
 * its setup hook, and after the shell's run returns it triggers the same ProgramStop that signals
 * use, then exits without running static destructors. Setup loads the token, grid layouts,
 * scripts, smart-layout config and variables in turn, each failure ending setup with its message,
 * then creates the LAN server state, registers the stop and the page-ended hook, assembles
 * DesktopState and hands it to the shell. The smart-layout rules are pruned against the loaded
 * layouts before the first apply, and the context watcher gets a clone sharing the managed state's
 * stores.
 */
#include "app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "app/commands.h"
#include "app/desktop_state.h"
#include "app/server_urls.h"
#include "app/stop_signals.h"
#include "automation/brightness.h"
#include "automation/smart_layout_config.h"
#include "automation/user_scripts.h"
#include "grid/grid_store.h"
#include "platform/open_files.h"
#include "platform/stack_thread.h"
#include "server/lan_server.h"
#include "server/lan_server_state.h"
#include "server/web_dist.h"
#include "shell/updater.h"
#include "shell/web_assets.h"
#include "support/file_os.h"
#include "support/io_error.h"
#include "token/lan_token.h"
#include "variables/user_variables.h"

namespace vontre {
namespace fs = std::filesystem;

namespace {

shell::ShellError setup_error(const IoError& error) { return shell::ShellError{error.message}; }

void print_line(const char* prefix, const std::string& text) { std::fprintf(stderr, "%s: %s\n", prefix, text.c_str()); }

// Succeeds without storing anything when no DesktopState is managed yet, as when a signal's stop
// runs after the stop is set up but before the state is handed to the shell.
Status<std::string> store_held_layouts(shell::ShellApp& app) {
  const DesktopState* state = app.state().try_get<DesktopState>();
  if (state == nullptr) return {};
  return store_held_grid_layouts(*state);
}

}  // namespace

std::string server_urls_line(const std::string& local_url, const std::optional<std::string>& network_url) {
  if (network_url) return "vontre LAN server URLs: " + local_url + " (local), " + *network_url + " (LAN)";
  return "vontre LAN server URL: " + local_url + " (local)";
}

void write_autostart_marker(const fs::path& path) {
  std::error_code ec;
  // A bare file name has no parent, so no directory is created for it.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      print_line("failed to prepare autostart marker directory", os_error_text(ec));
      return;
    }
  }
  if (auto written = write_whole_file(path, "1\n"); !written)
    print_line("failed to write autostart marker", written.error().message);
}

void settle_autostart_marker(const fs::path& path, const shell::LaunchAtLogin* launch_at_login) {
  std::error_code ec;
  // A failed status check does not count as an existing marker, so the code goes on to query
  // launch at login.
  if (fs::exists(fs::status(path, ec)) && !ec) return;
  if (launch_at_login == nullptr) {
    print_line("failed to read autostart state", "launch at login is not available");
    return;
  }
  // Only whether the query succeeded matters: the marker is written whether launch at login is on
  // or off.
  auto enabled = launch_at_login->is_enabled();
  if (!enabled) {
    print_line("failed to read autostart state", enabled.error());
    return;
  }
  write_autostart_marker(path);
}

shell::ShellResult<void> setup_desktop_app(shell::ShellApp& app) {
  SetupOptions options;
  // This entry point is the one that turns signal handling on; SetupOptions leaves it off by
  // default.
  options.stop_on_signals = true;
  return setup_desktop_app_with(app, options);
}

shell::ShellResult<void> setup_desktop_app_with(shell::ShellApp& app, const SetupOptions& options) {
  // 1. Port.
  const std::uint16_t port = read_lan_port_from_env();

  // 2. Paths.
  auto data_dir = app.app_data_dir();
  if (!data_dir) return shell::ShellError{data_dir.error()};
  const fs::path& dir = data_dir.value();
  const fs::path token_path = dir / "lan-token.txt";
  const fs::path grid_layout_path = dir / "grid-layout.json";
  const fs::path scripts_path = dir / "scripts.json";
  const fs::path smart_layout_path = dir / "smart-layout.json";
  const fs::path variables_path = dir / "variables.json";
  const fs::path action_log_path = dir / "action-logs.jsonl";
  const fs::path marker_path = dir / kAutostartMarkerName;
  const fs::path media_dir = dir / "media-assets";

  // 3-7. Stores.
  auto token = load_or_create_lan_token(token_path);
  if (!token) return setup_error(token.error());
  auto grid_store = load_grid_layout_store(grid_layout_path);
  if (!grid_store) return setup_error(grid_store.error());
  auto scripts = load_scripts_store(scripts_path);
  if (!scripts) return shell::ShellError{scripts.error()};
  auto user_scripts = std::make_shared<SharedUserScripts>(std::move(scripts).value());
  auto loaded_config = load_smart_layout_config(smart_layout_path);
  if (!loaded_config) return setup_error(loaded_config.error());
  SmartLayoutConfig config = std::move(loaded_config).value();
  // Rules that name layouts missing from the loaded store are dropped and the file is rewritten
  // before anything reads the config; the saved value then replaces the loaded one.
  if (SmartLayoutConfig pruned = prune_smart_layout_rules(config, *grid_store); !smart_layout_config_eq(pruned, config)) {
    auto saved = save_smart_layout_config(smart_layout_path, pruned);
    if (!saved) return setup_error(saved.error());
    config = std::move(saved).value();
  }
  auto variables = load_variable_store(variables_path);
  if (!variables) return shell::ShellError{variables.error()};
  auto user_variables = std::make_shared<SharedUserVariables>(std::move(variables).value());

  // 8. Foreground window.
  ForegroundContext foreground = options.probe();

  // 9. Media directory.
  std::error_code ec;
  // An existing directory is not an error for create_directories; only a real failure ends setup.
  fs::create_directories(media_dir, ec);
  if (ec) return shell::ShellError{os_error_text(ec)};

  // 10-12. Web-UI directory, URLs, brightness.
  std::optional<fs::path> resource_dir;
  if (auto resources = app.resource_dir()) resource_dir = resources.value();
  // A missing resource directory is passed on as nullopt rather than failing setup.
  const std::optional<fs::path> web_ui_dir = resolve_web_dist_dir(resource_dir);
  const ServerUrls urls = discover_server_urls(port);
  std::shared_ptr<BrightnessController> brightness = std::make_shared<DisplayBrightnessController>();

  // 13. LAN server state (opens the action log).
  std::shared_ptr<LanServerState> server =
      start_lan_server(*token, brightness, port, std::move(grid_store).value(), user_scripts, user_variables,
                       variables_path, action_log_path);
  // The stop: on SIGTERM and SIGINT from now on, and when the window was closed (run_desktop_app).
  auto stop = std::make_shared<ProgramStop>(
      server, ProgramStop::Steps{[&app] { app.flush_page_before_exit(); }, [&app] { return store_held_layouts(app); }});
  // Signals are handled only from here, once the server the stop shuts down exists; the stop is
  // managed either way so run_desktop_app can run it after the window closes.
  if (options.stop_on_signals) stop->stop_on_signals(app.async_runtime().io_context());
  app.manage(stop);
  // The page's web process ended: what it handed over and no save stored is stored now.
  app.set_page_ended_hook([&app] {
    if (auto stored = store_held_layouts(app); !stored)
      print_line("unsaved layout edits dropped with the window's web process", stored.error());
  });

  // 14. Application state.
  DesktopState state;
  state.port = port;
  state.local_url = urls.local_url;
  state.network_url = urls.network_url;
  state.token_path = token_path;
  state.grid_layout_path = grid_layout_path;
  state.scripts_path = scripts_path;
  state.smart_layout_path = smart_layout_path;
  state.variables_path = variables_path;
  state.media_dir = media_dir;
  state.user_scripts = user_scripts;
  state.user_variables = user_variables;
  state.smart_layout = std::make_shared<SharedSmartLayoutConfig>(std::move(config));
  state.focused_application = std::make_shared<SharedText>(std::move(foreground.focused_application));
  state.window_title = std::make_shared<SharedOptionalText>(std::move(foreground.window_title));
  state.server = server;

  // 15. Smart layouts once.
  if (auto applied = apply_smart_layout(state); !applied)
    print_line("smart layout apply failed on startup", applied.error());

  // 16. Hand the state to the shell.
  app.manage(std::move(state));

  // 17. First-start marker of launch at login.
  settle_autostart_marker(marker_path, app.autolaunch());

  // 18. URLs.
  std::fprintf(stderr, "%s\n", server_urls_line(urls.local_url, urls.network_url).c_str());

  // 19-20. The LAN server and the context watcher.
  if (options.start_lan_server_task)
    app.async_runtime().spawn(run_lan_server(server, media_dir, web_ui_dir));
  // The state was moved into the shell, so the managed copy is read back and cloned for the
  // watcher; the clone shares its stores.
  const DesktopState* managed = app.state().try_get<DesktopState>();
  app.async_runtime().spawn(watch_foreground_context(clone_desktop_state(*managed), options.probe,
                                                     options.watch_period));
  return {};
}

std::optional<shell::CommandAnswer> dispatch_invoke_shim(const std::string& name, const nlohmann::json& args,
                                                         shell::ManagedState& managed) {
  return dispatch_invoke(name, args, managed);
}

shell::ShellBackend choose_shell_backend() {
  const char* headless = std::getenv("VONTRE_HEADLESS");
  // Only the exact value "1" selects headless; "true" or "0" fall through to the platform default.
  if (headless != nullptr && std::strcmp(headless, "1") == 0) return shell::ShellBackend::headless;
  return shell::default_shell_backend();
}

namespace {

struct ContextThreadData {
  shell::EmbeddedWebAssets assets;
  std::optional<shell::ShellContext> context;
};

// Any exception from building the context leaves context empty, which the caller turns into exit
// status shell_failure_exit_status.
void run_context_thread_body(ContextThreadData& data) {
  try {
    data.context.emplace(shell::context_thread_body(data.assets));
  } catch (...) {
    data.context.reset();
  }
}

[[noreturn]] void exit_101(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  // _Exit does not flush stdio buffers, so every stream is flushed first so the line is not lost.
  std::fflush(nullptr);
  std::_Exit(shell::shell_failure_exit_status);
}

// Builds the shell context on a thread with an 8 MiB stack and waits for it.
shell::ShellContext build_context_on_thread() {
  ContextThreadData data{shell::embedded_web_assets(), std::nullopt};
  const auto ran = platform::run_on_stack_thread(kContextThreadStackBytes, kContextThreadName,
                                                 [&data] { run_context_thread_body(data); });
  // Either failure ends the process at once; no shell exists yet to report through.
  if (!ran) exit_101("unable to create thread with 8MiB stack: " + ran.error());
  if (!data.context) exit_101("the generated shell context panicked during creation");
  return std::move(*data.context);
}

}  // namespace

void run_desktop_app() {
  // The LAN server's connections take their share of what this allows.
  platform::raise_open_file_limit();
  shell::ShellBuilder builder;
  builder.setup(setup_desktop_app)
      .plugin(shell::autostart_plugin(shell::AutostartOptions{}))
      .plugin(shell::updater_plugin())
      .invoke_handler(dispatch_invoke_shim)
      .text_invoke_handler(dispatch_invoke_text);
  shell::ShellContext context = build_context_on_thread();
  // The builder is consumed by build; on failure exit_shell_failure ends the process.
  auto built = std::move(builder).build(std::move(context), choose_shell_backend());
  if (!built) shell::exit_shell_failure(built.error());
  const int status = built.value()->run();
  // The window was closed: the same stop as on a signal (the page stored its edits already).
  if (auto* stop = built.value()->app().state().try_get<std::shared_ptr<ProgramStop>>()) (*stop)->run(false);
  std::fflush(nullptr);
  // Reached only when no ProgramStop is managed, as when setup ended before creating it.
  std::_Exit(status);
}

int desktop_main() { run_desktop_app(); }

}  // namespace vontre
