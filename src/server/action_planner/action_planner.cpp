/*
 * Expands a grid action into a flat plan of leaf steps by mutual recursion: expand_grid_action
 * descends into multi-actions and switches, and expand_action_steps joins the plans of a step
 * list, folding each step's delay into the first leaf it produced. A switch flips its stored state
 * under the SwitchStates lock and expands the branch for the state it had before the flip, so
 * successive presses alternate. Every nested switch receives the same switch_key, so all of them
 * flip one entry.
 */
#include "server/action_planner/action_planner.h"

#include <limits>
#include <type_traits>

namespace vontre {

namespace {

// Clamps at the maximum instead of wrapping: max minus 5 plus 10 gives max, so large nested delays
// never turn small.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Looks up the switch (created from its initial state), flips it and returns
// the state found before the flip.
Result<bool> flip_switch(SwitchStates& states, std::string_view switch_key, bool initial_state_on) {
  return states.with_table([&](std::map<std::string, bool>& table) {
    auto [entry, inserted] = table.try_emplace(std::string(switch_key), initial_state_on);
    (void)inserted;
    const bool on = entry->second;
    entry->second = !on;
    return on;
  });
}

}  // namespace

Result<ActionPlan> expand_grid_action(const GridAction& action, SwitchStates& states, std::string_view switch_key) {
  if (const auto* multi = std::get_if<grid_action::MultiAction>(&action)) {
    return expand_action_steps(multi->steps, states, switch_key);
  }
  if (const auto* toggle = std::get_if<grid_action::MultiActionSwitch>(&action)) {
    auto on = flip_switch(states, switch_key, toggle->initial_state_on);
    if (!on.ok()) return std::move(on).propagate();
    // A switch found on runs its off steps, and one found off runs its on steps; with
    // initial_state_on false, the first press stores true and runs on_steps.
    auto plan = expand_action_steps(on.value() ? toggle->off_steps : toggle->on_steps, states, switch_key);
    if (!plan.ok()) return plan;
    // An empty branch still yields one None step, so a switch press always plans at least one
    // entry.
    if (plan.value().empty()) return ActionPlan{PlannedStep{GridAction(grid_action::None{}), 0}};
    return plan;
  }
  return ActionPlan{PlannedStep{action, 0}};
}

Result<ActionPlan> expand_action_steps(const std::vector<GridActionStep>& steps, SwitchStates& states,
                                       std::string_view switch_key) {
  ActionPlan plan;
  for (const GridActionStep& step : steps) {
    auto part = expand_grid_action(*step.action, states, switch_key);
    if (!part.ok()) return part;
    ActionPlan& planned = part.value();
    if (planned.empty()) continue;
    // A step delay of 100 over a child whose first leaf already has 50 gives 150; later leaves
    // keep their own delays.
    planned.front().delay_ms = saturating_add(planned.front().delay_ms, step.delay_ms);
    for (PlannedStep& p : planned) plan.push_back(std::move(p));
  }
  return plan;
}

}  // namespace vontre
