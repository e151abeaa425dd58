// The action planner: turns the action a press selected into a flat list of
// leaf steps with their delays, resolving multi-step actions and two-state
// switches. The switch states live in SwitchStates, in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_action.h"
#include "support/result.h"

namespace vontre {

// One executable leaf action and the milliseconds to wait before it, counted
// from the end of the previous step (or the start of the run).
struct PlannedStep {
  GridAction action;
  std::uint64_t delay_ms = 0;
};

using ActionPlan = std::vector<PlannedStep>;

// The on/off states of two-state switches by switch key ("{layout}:{index}:{trigger}"),
// behind one mutex. A holder that fails (throws) while holding the lock marks the
// table as possibly inconsistent for the rest of the process; every later use is
// refused.
class SwitchStates {
 public:
  // Runs `body` on the table under the lock. Fails with "Could not lock switch
  // state." when the table is marked; an exception escaping `body` marks it and
  // goes on to the caller.
  template <class Body>
  Result<std::invoke_result_t<Body, std::map<std::string, bool>&>> with_table(Body&& body) {
    std::lock_guard lock(mutex_);
    if (failed_) return err("Could not lock switch state.");
    try {
      return std::forward<Body>(body)(states_);
    } catch (...) {
      failed_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  bool failed_ = false;
  std::map<std::string, bool> states_;
};

// The plan of one action; `switch_key` is used for every switch met.
Result<ActionPlan> expand_grid_action(const GridAction& action, SwitchStates& states, std::string_view switch_key);

// The plan of a list of steps: each step's delay lands on the first leaf it yields.
Result<ActionPlan> expand_action_steps(const std::vector<GridActionStep>& steps, SwitchStates& states,
                                       std::string_view switch_key);

}  // namespace vontre
