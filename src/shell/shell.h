// The application shell: the builder that start-up configures (setup hook,
// plugins, the one command handler), the application handle that setup and the
// commands see (context, managed state, paths, launch at login, async runtime),
// command routing with the permission authority, and the backends (the GTK
// window and the headless backend for tests).
#pragma once

#include "shell/async_runtime.h"
#include "shell/autostart.h"
#include "shell/exit_wait.h"
#include "shell/plugin.h"
#include "shell/result.h"
#include "shell/shell_context.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vontre::shell {

// The generic value a command's JSON arguments are parsed into.
using JsonValue = nlohmann::json;

// The answer of one command call: a compact JSON text, or an error text.
struct CommandAnswer {
  bool ok = false;
  std::string text;

  static CommandAnswer json(std::string compact_json) { return {true, std::move(compact_json)}; }
  static CommandAnswer error(std::string message) { return {false, std::move(message)}; }
};

// Parses a call's argument text into the generic value (strict JSON).
ShellResult<JsonValue> parse_command_args(std::string_view text);

// The state the shell owns for the life of the process and hands to every command.
class ManagedState {
 public:
  // Registers a value of type T; false (and nothing changes) when one is already managed.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::move(value));
    return inserted;
  }
  // The managed value of type T, or null before it is registered.
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The error text of a command whose state argument is not managed yet.
std::string state_not_managed_error(std::string_view command, std::string_view key = "state");

// The program's own command handler: gets the name, the parsed arguments and
// the managed state; answers, or returns none when it does not know the name
// (the shell then answers "Command {} not found").
using CommandHandler =
    std::function<std::optional<CommandAnswer>(const std::string& name, const JsonValue& args, ManagedState& state)>;

// A handler that may answer a call straight from its argument text, before the text is parsed
// into the generic value (large arguments read faster so): none when it leaves the call to
// the usual way. It answers a call only as the usual way would.
using TextCommandHandler =
    std::function<std::optional<CommandAnswer>(std::string_view name, std::string_view args_text, ManagedState& state)>;

// Why the window's page is asked to store its pending edits before the program ends. The page
// asks the user what to do with edits it cannot store only when the window is being closed.
enum class PageExitReason { window_closed, program_stop };

// What came of that: the page stored everything, it answered that edits are not stored, or it
// gave no answer (no page, no web process, or the wait of ExitFlushWait ended first).
enum class PageFlushOutcome { stored, not_stored, no_answer };

// Starts the page's store of pending edits from any thread and calls `done` once, on the main
// loop thread, with its outcome.
using PageExitFlush = std::function<void(PageExitReason reason, std::function<void(PageFlushOutcome)> done)>;

class ShellApp;
// The setup hook: runs once, on the main thread, before the event loop.
using SetupHook = std::function<ShellResult<void>(ShellApp& app)>;

// The application handle.
class ShellApp {
 public:
  ShellApp(ShellContext context, std::vector<std::unique_ptr<ShellPlugin>> plugins, CommandHandler handler,
           TextCommandHandler text_handler = {});
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  const ShellContext& context() const { return context_; }
  ManagedState& state() { return state_; }
  template <class T>
  bool manage(T value) { return state_.manage(std::move(value)); }

  // The per-user application data directory of the context's identifier.
  ShellResult<std::filesystem::path> app_data_dir() const;
  // The resource directory (next to the executable).
  ShellResult<std::filesystem::path> resource_dir() const;
  // The launch-at-login component; null when the autostart plugin is not registered.
  const LaunchAtLogin* autolaunch() const;
  AsyncRuntime& async_runtime() { return *runtime_; }
  ShellPlugin* plugin(std::string_view name) const;
  // Runs every plugin's initialize (the builder does this before setup).
  ShellResult<void> initialize_plugins();

  // Routes one call as the window makes it, on the calling (main) thread:
  // offers a call the authority allows to the text handler, else parses the
  // argument text, checks "plugin:" keys against the permission authority, and
  // answers through a plugin, the app namespace or the handler.
  CommandAnswer dispatch(std::string_view name, std::string_view args_text, const CallerInfo& caller,
                         const std::function<void(std::uint64_t, const JsonValue&)>& send_to_channel = {});

  // The program's stop has begun: asks the window's page to store its pending edits and waits
  // for that as ExitFlushWait says; returns at once on a backend without a page. Call it from
  // a thread other than the main loop's.
  void flush_page_before_exit();
  // True once flush_page_before_exit was called: the window loads no page any more.
  bool stopping() const { return stopping_.load(); }
  // The backend whose window shows a page sets how its flush starts.
  void set_page_exit_flush(PageExitFlush flush);

  // What the program does when the page's web process ended (before a new page loads): set by
  // setup, called by the window backend on the main loop thread.
  void set_page_ended_hook(std::function<void()> hook);
  void page_ended();

 private:
  ShellContext context_;
  std::vector<std::unique_ptr<ShellPlugin>> plugins_;
  CommandHandler handler_;
  TextCommandHandler text_handler_;
  ManagedState state_;
  std::unique_ptr<AsyncRuntime> runtime_;
  std::mutex page_exit_flush_mutex_;
  PageExitFlush page_exit_flush_;
  std::function<void()> page_ended_hook_;
  std::atomic<bool> stopping_{false};
};

enum class ShellBackend { gtk, headless };

// The window backend where the build has one (GTK), else the headless one.
ShellBackend default_shell_backend();

// A built application on one backend.
class ShellApplication {
 public:
  virtual ~ShellApplication() = default;
  virtual ShellApp& app() = 0;
  // Runs the event loop until the window closes (GTK) or stop() is called (headless).
  virtual int run() = 0;
  // Calls a command exactly as the window does, marshalled onto the main loop
  // thread; waits for the answer. Safe from any thread but the main loop's own.
  virtual CommandAnswer invoke(std::string_view name, std::string_view args_json_text) = 0;
  virtual void stop() = 0;
};

class ShellBuilder {
 public:
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& plugin(std::unique_ptr<ShellPlugin> plugin);
  ShellBuilder& invoke_handler(CommandHandler handler);
  ShellBuilder& text_invoke_handler(TextCommandHandler handler);

  // Builds the application: initializes the plugins, runs the setup hook on the
  // backend's main thread and, for the GTK backend, creates the window "main".
  // Call it on the process's main thread.
  ShellResult<std::unique_ptr<ShellApplication>> build(ShellContext context,
                                                       ShellBackend backend = ShellBackend::gtk) &&;
  // Builds on the GTK backend and runs it. On any failure writes
  // "error while running Vontre app: {}" to standard error and exits with 101.
  [[noreturn]] void run(ShellContext context) &&;

 private:
  SetupHook setup_;
  std::vector<std::unique_ptr<ShellPlugin>> plugins_;
  CommandHandler handler_;
  TextCommandHandler text_handler_;
};

// The exit status and message prefix of a shell that fails to build or run.
inline constexpr int shell_failure_exit_status = 101;
[[noreturn]] void exit_shell_failure(std::string_view error);

}  // namespace vontre::shell
