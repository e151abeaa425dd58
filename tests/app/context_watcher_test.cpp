// The context watcher: one cycle's change detection, and the running task
// switching the active layout when the probed foreground window changes.
#include "app/context_watcher.h"

#include "app_fixture.h"

namespace vontre {
namespace {

using nlohmann::json;
using testing_support::DesktopApp;
using Counter = testing_support::BroadcastCounter;

// Fixture over the running desktop app, adding a rule helper and a foreground probe that reads the
// test's fake foreground window.
class ContextWatcher : public DesktopApp {
 protected:
  // Two layouts and an enabled rule: Code.exe in front selects "second".
  void add_code_rule() {
    add_second_layout();
    ok("set_smart_layout_config",
       {{"config",
         {{"version", 1}, {"enabled", true},
          {"rules", {{{"id", "code"}, {"appMatcher", "Code.exe"}, {"layoutId", "second"}, {"matchType", "equals"}}}}}}});
  }
  ForegroundProbe probe() {
    // Captures the handle foreground_, not the window it holds, so each call sees any later
    // foreground_->set.
    return [fg = foreground_] { return fg->get(); };
  }
};

// One ContextWatch keeps what the previous cycle saw; cycle reports true only when the foreground
// application, its title, the user variables or the browser context differ from that.
TEST_F(ContextWatcher, CyclesApplyOnlyWhenSomethingChanged) {
  start();
  ContextWatch watch;
  const ForegroundProbe fake = probe();
  EXPECT_FALSE(watch.cycle(state(), fake));  // same window as at setup, nothing else

  foreground_->set("Explorer.exe", std::string("Other folder"));  // the title alone
  EXPECT_TRUE(watch.cycle(state(), fake));
  EXPECT_EQ(read_window_title(state()), "Other folder");
  EXPECT_FALSE(watch.cycle(state(), fake));

  // A title that goes from set to none is a change too, and the stored title becomes none.
  foreground_->set("Code.exe", std::nullopt);
  EXPECT_TRUE(watch.cycle(state(), fake));
  EXPECT_EQ(read_focused_application(state()), "Code.exe");
  EXPECT_EQ(read_window_title(state()), std::nullopt);

  ok("upsert_user_variable", {{"name", "MODE"}, {"value", "a"}});
  EXPECT_TRUE(watch.cycle(state(), fake));
  EXPECT_FALSE(watch.cycle(state(), fake));
  ok("delete_user_variable", {{"name", "MODE"}});
  EXPECT_TRUE(watch.cycle(state(), fake));  // empty again counts as a change

  set_browser_context(server(), BrowserContext{"chrome-default", "Default", "Docs", "https://example.com/"});
  EXPECT_TRUE(watch.cycle(state(), fake));
  EXPECT_FALSE(watch.cycle(state(), fake));
}

// Keys join the parts with '|' and an '|' inside a value is kept as is; no context and no
// variables both give "".
TEST(ContextKeys, JoinTheirParts) {
  EXPECT_EQ(browser_context_key(std::nullopt), "");
  EXPECT_EQ(browser_context_key(BrowserContext{"p", "n", "t", "u"}), "p|n|t|u");
  EXPECT_EQ(user_variables_key({}), "");
  EXPECT_EQ(user_variables_key({{"A", "1"}, {"B", "x|y"}}), "A=1|B=x|y");
}

TEST_F(ContextWatcher, SwitchesTheActiveLayoutWhenTheForegroundChanges) {
  // A 2 ms period lets the running task notice the foreground change within the wait below.
  options_.watch_period = std::chrono::milliseconds(2);
  start();
  add_code_rule();
  EXPECT_EQ(read_grid_layout_store(server()).active_layout_id, "default");
  // Counting starts before the change, so the broadcast awaited is the one caused by the layout
  // switch.
  Counter broadcasts(server());

  foreground_->set("Code.exe", std::string("main.cpp"));
  ASSERT_TRUE(broadcasts.wait_for(1));
  EXPECT_EQ(read_grid_layout_store(server()).active_layout_id, "second");
  EXPECT_EQ(read_focused_application(state()), "Code.exe");
  // The switch is also written to grid-layout.json, not only held in memory.
  EXPECT_NE(testing_support::slurp(data("grid-layout.json")).find("\"activeLayoutId\": \"second\""),
            std::string::npos);
}

}  // namespace
}  // namespace vontre
