// The headless backend: setup, the in-process command call and its routing.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vontre::shell {
namespace {

// The state managed during setup: the call count the command adds to, and the thread setup ran on.
struct CounterState {
  int calls = 0;
  std::thread::id setup_thread;
};

// Setup manages a CounterState, the autostart plugin is added, and a handler answers only "count".
// The two out-parameters report that setup ran and which thread ran the command.
ShellBuilder counting_builder(bool* setup_ran, std::thread::id* command_thread) {
  ShellBuilder builder;
  builder
      .setup([setup_ran](ShellApp& app) -> ShellResult<void> {
        *setup_ran = true;
        app.manage(CounterState{0, std::this_thread::get_id()});
        return {};
      })
      .plugin(autostart_plugin())
      .invoke_handler([command_thread](const std::string& name, const JsonValue& args,
                                       ManagedState& state) -> std::optional<CommandAnswer> {
        // Returning nullopt leaves the name to the remaining routes, such as plugin commands or
        // the not-found answer.
        if (name != "count") return std::nullopt;
        auto* counter = state.try_get<CounterState>();
        // Without managed state, the handler answers with the standard state-not-managed error.
        if (counter == nullptr) return CommandAnswer::error(state_not_managed_error(name));
        *command_thread = std::this_thread::get_id();
        // Adds the "by" argument, or 1 when it is absent.
        counter->calls += args.value("by", 1);
        return CommandAnswer::json(JsonValue{{"calls", counter->calls}}.dump());
      });
  return builder;
}

TEST(HeadlessShell, RunsSetupAndAnswersCommandsOnTheMainLoopThread) {
  bool setup_ran = false;
  std::thread::id command_thread;
  auto built = counting_builder(&setup_ran, &command_thread)
                   .build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built) << built.error();
  ShellApplication& shell = *built.value();
  EXPECT_TRUE(setup_ran);
  ASSERT_NE(shell.app().state().try_get<CounterState>(), nullptr);

  // by 2 makes calls 2; the following call with no arguments adds the default 1, making 3.
  CommandAnswer first = shell.invoke("count", R"({"by":2})");
  EXPECT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, R"({"calls":2})");
  EXPECT_EQ(shell.invoke("count", "{}").text, R"({"calls":3})");
  // The command ran on the thread that ran setup, not the test thread, so invoke hands the call to
  // the main loop and waits for its answer.
  EXPECT_EQ(command_thread, shell.app().state().try_get<CounterState>()->setup_thread);
  EXPECT_NE(command_thread, std::this_thread::get_id());
}

TEST(HeadlessShell, RoutesErrorsAndPluginKeys) {
  bool setup_ran = false;
  std::thread::id command_thread;
  auto built = counting_builder(&setup_ran, &command_thread)
                   .build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built) << built.error();
  ShellApplication& shell = *built.value();

  struct Case {
    std::string_view name;
    const char* args;
    bool ok;
    const char* text;  // exact, or a prefix when it ends in "*"
  };
  using namespace std::string_view_literals;
  // Names are string_views, so embedded NULs reach the router. The access policy is checked before
  // lookup: a disallowed name reads "not allowed", while an allowed name with no handler reads
  // "not found". Argument JSON errors give line and column, with column 0 for empty text.
  const Case cases[] = {
      // A name is taken whole; one holding a NUL or bytes that are not UTF-8 is refused, and
      // the refusal shows it escaped (NUL) and replaced (U+FFFD).
      {"plugin:autostart|enable\0x"sv, "{}", false,
       "Command plugin:autostart|enable\\u0000x not allowed by the access policy"},
      {"nope\0"sv, "{}", false, "Command nope\\u0000 not allowed by the access policy"},
      {"count\xff"sv, "{}", false, "Command count\xef\xbf\xbd not allowed by the access policy"},
      {"nope", "{}", false, "Command nope not found"},
      {"count", "{\"by\":", false, "EOF while parsing a value at line 1 column 6"},
      {"count", "", false, "EOF while parsing a value at line 1 column 0"},
      {"plugin:app|version", "{}", true, "\"1.0.9\""},
      {"plugin:window|set_title", "{\"title\":\"x\"}", false,
       "Command plugin:window|set_title not allowed by the access policy"},
      {"plugin:window|title", "{}", false, "Command plugin:window|title not found"},
      {"plugin:autostart|bogus", "{}", false, "Command plugin:autostart|bogus not allowed by the access policy"},
  };
  for (const Case& c : cases) {
    CommandAnswer answer = shell.invoke(c.name, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.name << " " << answer.text;
    std::string expected = c.text;
    // A trailing '*' turns the expected text into a prefix to match.
    if (expected.ends_with('*')) {
      EXPECT_TRUE(answer.text.starts_with(expected.substr(0, expected.size() - 1))) << answer.text;
    } else {
      EXPECT_EQ(answer.text, expected) << c.name;
    }
  }
}

TEST(HeadlessShell, SetupErrorFailsTheBuild) {
  ShellBuilder builder;
  // The setup's error text becomes the build error unchanged.
  builder.setup([](ShellApp&) -> ShellResult<void> { return ShellError{"Permission denied (os error 13)"}; });
  auto built = std::move(builder).build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Permission denied (os error 13)");
}

TEST(HeadlessShell, StateIsMissingBeforeSetupManagesIt) {
  ShellBuilder builder;
  // No setup is given, so nothing is ever managed, and the handler always finds the state missing.
  builder.invoke_handler([](const std::string& name, const JsonValue&, ManagedState& state)
                             -> std::optional<CommandAnswer> {
    if (state.try_get<CounterState>() == nullptr) return CommandAnswer::error(state_not_managed_error(name));
    return CommandAnswer::json("null");
  });
  auto built = std::move(builder).build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built);
  // This handler answers every name, so even get_server_info gets the error, naming that command.
  EXPECT_EQ(built.value()->invoke("get_server_info", "{}").text,
            "state not managed for field `state` on command `get_server_info`. You must call `.manage()` before "
            "using this command");
}

TEST(HeadlessShell, SpawnsCoroutinesOnTheAsyncRuntime) {
  ShellBuilder builder;
  auto built = std::move(builder).build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built);
  std::promise<std::thread::id> ran;
  auto result = ran.get_future();
  // The promise is passed as a coroutine parameter by reference; ran stays alive until the future
  // is read below.
  built.value()->app().async_runtime().spawn([](std::promise<std::thread::id>& done) -> boost::asio::awaitable<void> {
    done.set_value(std::this_thread::get_id());
    co_return;
  }(ran));
  // Bounded wait, so a runtime that never runs the coroutine fails the test instead of hanging it.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(result.get(), std::this_thread::get_id());
}

// The stop's wait for the window's page (here a stand-in on a thread of its own): it goes on
// past kExitFlushStall while the work it waits for marks progress, and ends that long after the
// last mark when the page never answers.
TEST(HeadlessShell, TheStopWaitsForAPageFlushWhileItMakesProgress) {
  ShellBuilder builder;
  auto built = std::move(builder).build(build_app_context(EmbeddedWebAssets{}), ShellBackend::headless);
  ASSERT_TRUE(built);
  ShellApp& app = built.value()->app();
  // The fake save as a whole runs 600 ms past the stall bound, in 300 ms steps.
  const auto steps = kExitFlushStall + std::chrono::milliseconds(600);
  std::atomic<bool> answered{false};
  std::thread page;
  app.set_page_exit_flush([&](PageExitReason reason, std::function<void(PageFlushOutcome)> done) {
    EXPECT_EQ(reason, PageExitReason::program_stop);
    page = std::thread([&, steps, done = std::move(done)] {
      // A save that takes longer than the stall bound, each of its steps well within it.
      for (auto waited = std::chrono::milliseconds(0); waited < steps; waited += std::chrono::milliseconds(300)) {
        // Each mark restarts the stall timer, so the wait outlasts kExitFlushStall while steps
        // keep coming.
        mark_exit_progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      answered = true;
      done(PageFlushOutcome::stored);
    });
  });
  EXPECT_FALSE(app.stopping());
  // Blocks until the page answers or stalls, so answered is already true when this returns.
  app.flush_page_before_exit();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(app.stopping());
  // The page thread was started inside the callback and must be joined before the locals it
  // captured by reference go away.
  page.join();

  // A page that never answers and marks nothing: the wait ends kExitFlushStall later.
  answered = false;
  // Drops the completion callback without calling it and never marks progress.
  app.set_page_exit_flush([](PageExitReason, std::function<void(PageFlushOutcome)>) {});
  const auto began = std::chrono::steady_clock::now();
  app.flush_page_before_exit();
  // With no marks at all, the wait ends only after the full stall bound has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - began, kExitFlushStall);
}

}  // namespace
}  // namespace vontre::shell
