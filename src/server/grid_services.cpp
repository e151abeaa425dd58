#include "server/grid_services.h"

#include "grid/grid_layout_writer.h"
#include "automation/executor.h"
#include "grid/grid_references.h"
#include "server/lan_server_state.h"

namespace vontre {

nlohmann::json StoreGridServices::active_layout_json() {
  return grid_layout_to_json_value(read_active_grid_layout(state_));
}

Result<PressTarget, PressLookupError> StoreGridServices::find_press_target(std::uint64_t index,
                                                                          GridTriggerKind trigger) {
  const GridLayoutStore store = read_grid_layout_store(state_);
  const SavedGridLayout* saved = find_saved_layout_by_id(store.layouts, store.active_layout_id);
  if (saved == nullptr) return err(PressLookupError::active_layout_missing);
  if (index >= saved->layout.buttons.size()) return err(PressLookupError::index_out_of_range);
  const GridButton& button = saved->layout.buttons[static_cast<std::size_t>(index)];
  GridAction action = action_for_trigger(button, trigger);
  PressTarget target{saved->id, saved->name, button.label, std::string(grid_action_kind_name(action)), {}};
  target.action = std::move(action);
  return target;
}

Result<std::vector<PlannedPressStep>> AutomationGridServices::expand_press_action(const PressTarget& target,
                                                                                 const std::string& switch_key) {
  auto plan = expand_grid_action(std::any_cast<const GridAction&>(target.action), *state_.switch_states, switch_key);
  if (!plan) return plan.propagate();
  std::vector<PlannedPressStep> steps;
  steps.reserve(plan->size());
  for (auto& step : *plan) steps.push_back(PlannedPressStep{step.delay_ms, std::move(step.action)});
  return steps;
}

Result<PressStepOutcome> AutomationGridServices::run_press_step(const PlannedPressStep& step) {
  const auto& action = std::any_cast<const GridAction&>(step.action);
  if (const auto* set = std::get_if<grid_action::SetVariable>(&action)) {
    auto message = execute_set_variable_action(*state_.user_variables, state_.variables_path, set->name, set->value);
    if (!message) return message.propagate();
    return PressStepOutcome{std::move(message).value(), std::nullopt};
  }
  if (const auto* run = std::get_if<grid_action::RunScript>(&action)) {
    auto message = execute_run_script_action(*state_.user_scripts, run->script_id);
    if (!message) return message.propagate();
    return PressStepOutcome{std::move(message).value(), std::nullopt};
  }
  auto outcome = execute_grid_action(action, *state_.brightness_controller);
  if (!outcome) return outcome.propagate();
  return PressStepOutcome{std::move(outcome->message), outcome->brightness_level};
}

}  // namespace vontre
