/*
 * Tests expand_grid_action, which flattens a button's action tree into a plan of leaf actions,
 * each with its delay. Switch states are kept per key in SwitchStates and flip on every expansion.
 * The summary helper turns a plan into "kind@delay" strings so whole plans compare as one vector.
 * Cases cover delays through nested groups, per-key alternation, switches sharing one key in one
 * press, and refusal after a callback on the switch table has thrown.
 */
#include "server/action_planner/action_planner.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace vontre {
namespace {

using namespace grid_action;

// The action is wrapped in Boxed so steps can hold GridAction recursively.
GridActionStep step(std::uint32_t delay, GridAction action) { return {delay, Boxed<GridAction>(std::move(action))}; }
GridAction url(std::string u) { return OpenUrl{std::move(u)}; }
GridAction toggle(std::vector<GridActionStep> on, std::vector<GridActionStep> off, bool initial = false) {
  return MultiActionSwitch{std::move(on), std::move(off), initial};
}

// "<kind>@<delay>" per planned step, so a whole plan compares as one value.
std::vector<std::string> summary(const ActionPlan& plan) {
  std::vector<std::string> out;
  for (const auto& p : plan) {
    std::string kind(grid_action_kind_name(p.action));
    if (const auto* o = std::get_if<OpenUrl>(&p.action)) kind += ":" + o->url;
    out.push_back(kind + "@" + std::to_string(p.delay_ms));
  }
  return out;
}

// The default key follows the layout:index:trigger form. A failed expansion fails the test and
// yields an empty summary.
std::vector<std::string> plan_of(const GridAction& action, SwitchStates& states, std::string_view key = "default:0:tap") {
  auto plan = expand_grid_action(action, states, key);
  EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error());
  return plan.ok() ? summary(plan.value()) : std::vector<std::string>{};
}

TEST(ActionPlanner, LeavesAndDelays) {
  SwitchStates states;
  EXPECT_EQ(plan_of(BrightnessSet{50}, states), (std::vector<std::string>{"brightness_set@0"}));
  const GridAction nested = MultiAction{{
      step(0, BrightnessSet{50}),
      step(1500, MultiAction{{step(250, url("a")), step(0, LaunchApp{"x", {}})}}),
      step(100, RunScript{"s"}),
  }};
  // A nested group's delay adds to its first leaf, so 1500 + 250 gives 1750. Later leaves keep
  // only their own step delay, as launch_app@0 shows.
  EXPECT_EQ(plan_of(nested, states),
            (std::vector<std::string>{"brightness_set@0", "open_url:a@1750", "launch_app@0", "run_script@100"}));
  EXPECT_TRUE(plan_of(MultiAction{}, states).empty());
  // An empty group plans nothing, and its 700 is dropped rather than added to the next step.
  const GridAction lost_delay = MultiAction{{step(700, MultiAction{}), step(5, url("b"))}};
  EXPECT_EQ(plan_of(lost_delay, states), (std::vector<std::string>{"open_url:b@5"}));

  const auto max32 = std::numeric_limits<std::uint32_t>::max();
  GridAction deep = url("z");
  for (int i = 0; i < 6; ++i) deep = MultiAction{{step(max32, deep)}};
  // Six levels of UINT32_MAX add up past 32 bits, so the planned delay is 6 * 4294967295 without
  // wrapping.
  EXPECT_EQ(plan_of(deep, states), (std::vector<std::string>{"open_url:z@" + std::to_string(6ull * max32)}));

  // The planned action is an independent copy of the button's.
  auto plan = expand_grid_action(LaunchApp{"cmd", {"a", "b"}}, states, "k");
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.value().front().action, GridAction(LaunchApp{"cmd", {"a", "b"}}));
}

TEST(ActionPlanner, SwitchAlternatesPerKey) {
  SwitchStates states;
  const GridAction starts_off = toggle({step(10, url("on"))}, {step(20, url("off"))});
  const std::vector<std::string> on = {"open_url:on@10"}, off = {"open_url:off@20"};
  EXPECT_EQ(plan_of(starts_off, states, "default:3:tap"), on);
  EXPECT_EQ(plan_of(starts_off, states, "default:3:tap"), off);
  EXPECT_EQ(plan_of(starts_off, states, "default:3:tap"), on);
  EXPECT_EQ(plan_of(starts_off, states, "default:3:hold"), on) << "the hold trigger keeps its own state";
  EXPECT_EQ(plan_of(starts_off, states, "other:3:tap"), on) << "another layout keeps its own state";

  const GridAction starts_on = toggle({step(10, url("on"))}, {step(20, url("off"))}, true);
  // A switch that starts on runs its off steps on the first press.
  EXPECT_EQ(plan_of(starts_on, states, "k:0:tap"), off);
  EXPECT_EQ(plan_of(starts_on, states, "k:0:tap"), on);
  // Once the key exists, the initial state no longer matters.
  EXPECT_EQ(plan_of(starts_off, states, "k:0:tap"), off);

  const GridAction empty_sides = toggle({}, {});
  // When the chosen side has no steps, the plan holds one none step, which still carries the
  // enclosing step's delay of 9.
  EXPECT_EQ(plan_of(empty_sides, states, "e:0:tap"), (std::vector<std::string>{"none@0"}));
  EXPECT_EQ(plan_of(MultiAction{{step(9, empty_sides)}}, states, "e:0:tap"), (std::vector<std::string>{"none@9"}));
}

TEST(ActionPlanner, SwitchesInOnePressShareTheKey) {
  SwitchStates states;
  const GridAction first = toggle({step(0, url("first-on"))}, {step(0, url("first-off"))});
  const GridAction second = toggle({step(0, url("second-on"))}, {step(0, url("second-off"))}, true);
  const GridAction pair = MultiAction{{step(0, first), step(0, second)}};
  const std::vector<std::string> expected = {"open_url:first-on@0", "open_url:second-off@0"};
  // Both switches share the press's key. The first sees off, runs its on step and stores on; the
  // second sees on, runs its off step and stores off, so the next press repeats the same plan.
  EXPECT_EQ(plan_of(pair, states), expected);
  EXPECT_EQ(plan_of(pair, states), expected) << "the second switch flips the state back";

  SwitchStates fresh;
  const GridAction inner = toggle({step(0, url("inner-on"))}, {step(0, url("inner-off"))});
  const GridAction outer = toggle({step(0, inner)}, {step(0, url("outer-off"))});
  // Outer: off -> runs on-steps, stores on; inner sees on -> runs its off-steps, stores off.
  EXPECT_EQ(plan_of(outer, fresh), (std::vector<std::string>{"open_url:inner-off@0"}));
}

TEST(ActionPlanner, FailedHolderMarksTheTable) {
  SwitchStates states;
  const GridAction switch_action = toggle({step(0, url("on"))}, {step(0, url("off"))});
  EXPECT_EQ(plan_of(switch_action, states), (std::vector<std::string>{"open_url:on@0"}));
  // A callback that throws inside with_table marks the table, and every later switch expansion is
  // refused.
  EXPECT_THROW((void)states.with_table([](std::map<std::string, bool>&) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  auto refused = expand_grid_action(switch_action, states, "default:0:tap");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Could not lock switch state.");
  auto nested = expand_grid_action(MultiAction{{step(0, url("a")), step(0, switch_action)}}, states, "k");
  ASSERT_FALSE(nested.ok()) << "an error anywhere fails the whole plan";
  EXPECT_EQ(plan_of(url("leaf"), states), (std::vector<std::string>{"open_url:leaf@0"})) << "leaves need no lock";
}

}  // namespace
}  // namespace vontre
