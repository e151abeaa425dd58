/*
 * Implements the application handle, command routing and the builder. dispatch takes a call's name
 * and raw argument text and may let the text handler answer it. Otherwise it parses the text,
 * checks the context's authority, then routes by name to the program's handler, the built-in app
 * namespace or a named plugin. The page-exit flush and page-ended hooks share one mutex and are
 * copied out before being called. The builder moves its parts into a new ShellApp, initializes
 * plugins, then hands setup to the chosen backend; run and exit_shell_failure end the process with
 * _Exit.
 */
#include "shell/shell.h"

#include "shell/backends.h"
#include "shell/paths.h"
#include "support/json_reader.h"

#include <cstdio>
#include <cstdlib>
#include <future>

namespace vontre::shell {
namespace {

// Names with this prefix go to the app namespace or a plugin and are never offered to the text
// handler or the program's handler.
constexpr std::string_view plugin_prefix = "plugin:";

CommandAnswer not_found(std::string_view name) { return CommandAnswer::error("Command " + std::string(name) + " not found"); }

}  // namespace

// A parse failure keeps the parser's own error text, which dispatch returns as the call's answer.
ShellResult<JsonValue> parse_command_args(std::string_view text) {
  auto value = parse_json_value(text);
  if (!value) return ShellError{value.error().to_string()};
  return std::move(value.value());
}

std::string state_not_managed_error(std::string_view command, std::string_view key) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

ShellApp::ShellApp(ShellContext context, std::vector<std::unique_ptr<ShellPlugin>> plugins, CommandHandler handler,
                   TextCommandHandler text_handler)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      text_handler_(std::move(text_handler)),
      runtime_(std::make_unique<AsyncRuntime>()) {}

ShellApp::~ShellApp() = default;

ShellResult<std::filesystem::path> ShellApp::app_data_dir() const {
  return resolve_app_data_dir(context_.identity.identifier);
}

ShellResult<std::filesystem::path> ShellApp::resource_dir() const { return resolve_resource_dir(); }

// Plugins initialize in registration order; the first failure is returned as is, and the plugins
// after it are not initialized.
ShellResult<void> ShellApp::initialize_plugins() {
  for (const auto& p : plugins_) {
    if (auto ready = p->initialize(*this); !ready) return ready;
  }
  return {};
}

const LaunchAtLogin* ShellApp::autolaunch() const {
  const ShellPlugin* p = plugin("autostart");
  return p == nullptr ? nullptr : find_launch_at_login(*p);
}

// Linear search by name; when names repeat, the first registered plugin wins.
ShellPlugin* ShellApp::plugin(std::string_view name) const {
  for (const auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

CommandAnswer ShellApp::dispatch(std::string_view name, std::string_view args_text, const CallerInfo& caller,
                                 const std::function<void(std::uint64_t, const JsonValue&)>& send_to_channel) {
  // The text handler answers only calls whose text parses, so no parse error is passed over.
  if (text_handler_ && !name.starts_with(plugin_prefix) && context_.authority.allows(name, caller)) {
    if (auto answer = text_handler_(name, args_text, state_)) return std::move(*answer);
  }
  // Parsing comes before the authority check, so a refused call with malformed arguments answers
  // with the parse error.
  auto args = parse_command_args(args_text);
  if (!args) return CommandAnswer::error(args.error());

  if (!context_.authority.allows(name, caller)) return CommandAnswer::error(refusal_text(name));
  if (!name.starts_with(plugin_prefix)) {
    if (!handler_) return not_found(name);
    auto answer = handler_(std::string(name), args.value(), state_);
    return answer ? std::move(*answer) : not_found(name);
  }

  // For example "plugin:updater|check" gives key "updater|check", namespace "updater" and command
  // "check"; a key without "|" is answered as not found.
  const std::string_view key = name.substr(plugin_prefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return not_found(name);
  const std::string_view space = key.substr(0, bar);
  const std::string_view command = key.substr(bar + 1);

  // The app namespace is answered here before any plugin lookup, so a plugin named "app" is never
  // reached; version answers with the package version as a JSON string.
  if (space == "app") {
    if (command == "version") return CommandAnswer::json(JsonValue(context_.package.version.to_string()).dump());
    return not_found(name);
  }
  ShellPlugin* target = plugin(space);
  if (target == nullptr) return not_found(name);
  // An empty channel sender is replaced with a no-op, so plugins can send without checking it.
  PluginCall call{*this, send_to_channel ? send_to_channel : [](std::uint64_t, const JsonValue&) {}};
  auto answer = target->invoke(command, args.value(), call);
  return answer ? std::move(*answer) : not_found(name);
}

void ShellApp::set_page_exit_flush(PageExitFlush flush) {
  std::lock_guard lock(page_exit_flush_mutex_);
  page_exit_flush_ = std::move(flush);
}

void ShellApp::flush_page_before_exit() {
  // Set first, so stopping() is true even when no flush was registered.
  stopping_.store(true);
  PageExitFlush flush;
  {
    std::lock_guard lock(page_exit_flush_mutex_);
    // Copied under the lock and called outside it, so a slow flush does not hold this mutex.
    flush = page_exit_flush_;
  }
  if (!flush) return;
  // The promise is shared with the callback, so an answer that comes after this function stopped
  // waiting still has a live promise to set.
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> waited = ended->get_future();
  const ExitFlushWait wait;
  flush(PageExitReason::program_stop, [ended](PageFlushOutcome) { ended->set_value(); });
  // The page's own wait runs on the main loop; this one holds even when that loop is busy.
  while (waited.wait_until(wait.deadline()) != std::future_status::ready) {
    if (wait.over()) return;
  }
}

void ShellApp::set_page_ended_hook(std::function<void()> hook) {
  std::lock_guard lock(page_exit_flush_mutex_);
  page_ended_hook_ = std::move(hook);
}

void ShellApp::page_ended() {
  std::function<void()> hook;
  {
    std::lock_guard lock(page_exit_flush_mutex_);
    // Copied so the hook runs unlocked; a hook that calls set_page_ended_hook would otherwise
    // block on this non-recursive mutex.
    hook = page_ended_hook_;
  }
  if (hook) hook();
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<ShellPlugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::text_invoke_handler(TextCommandHandler handler) {
  text_handler_ = std::move(handler);
  return *this;
}

ShellResult<std::unique_ptr<ShellApplication>> ShellBuilder::build(ShellContext context, ShellBackend backend) && {
  auto app = std::make_unique<ShellApp>(std::move(context), std::move(plugins_), std::move(handler_),
                                        std::move(text_handler_));
  // Plugins come up before setup so that setup can use them (launch at login).
  if (auto ready = app->initialize_plugins(); !ready) return ShellError{ready.error()};
  // Setup is handed to the backend, which runs it; any value other than headless goes to the GTK
  // builder.
  if (backend == ShellBackend::headless) return build_headless_application(std::move(app), std::move(setup_));
  return build_gtk_application(std::move(app), std::move(setup_));
}

void ShellBuilder::run(ShellContext context) && {
  auto built = std::move(*this).build(std::move(context), default_shell_backend());
  if (!built) exit_shell_failure(built.error());
  const int status = built.value()->run();
  // The async tasks are still running: end without tearing anything down.
  std::fflush(nullptr);
  // _Exit skips destructors and atexit handlers, which is why every output stream is flushed just
  // above.
  std::_Exit(status);
}

void exit_shell_failure(std::string_view error) {
  // %.*s prints the view by its length, since a string_view need not end in a null character.
  std::fprintf(stderr, "error while running Vontre app: %.*s\n", static_cast<int>(error.size()), error.data());
  std::fflush(nullptr);
  std::_Exit(shell_failure_exit_status);
}

}  // namespace vontre::shell
