/*
 * Implements the LAN server's grid services over its shared state: reading the active layout from
 * the grid layout store as JSON or as a cached grid/layout WebSocket frame, finding the action
 * behind a pressed button, expanding it into timed steps with the action planner, and running each
 * step. Store reads go through visit and copy out only what they need. AutomationGridServices adds
 * expansion and execution; variable writes pass through a queue that applies each change to the
 * user variables and saves them with save_variable_store.
 */
#include "server/grid_services.h"

#include "grid/grid_layout_writer.h"

#include <boost/asio/use_awaitable.hpp>

#include "automation/executor.h"
#include "grid/grid_references.h"
#include "grid/grid_validation.h"
#include "server/lan_server_state.h"
#include "server/ws/ws_messages.h"

namespace vontre {

// Encodes a fresh frame on every call from active_layout_json.
std::shared_ptr<const std::string> GridServices::active_layout_frame() {
  return std::make_shared<const std::string>(encode_ws_message("grid/layout", active_layout_json()));
}

namespace {

// The active layout and its id, copied out of the store.
struct ActiveLayout {
  GridLayout layout;
  std::string id;
};

ActiveLayout copy_active_layout(const GridLayoutStore& store) {
  const SavedGridLayout* saved = find_saved_layout_by_id(store.layouts, store.active_layout_id);
  // An active id with no saved layout falls back to the default layout but still reports the
  // stored id as layoutId.
  return ActiveLayout{saved ? saved->layout : default_grid_layout(), store.active_layout_id};
}

nlohmann::json layout_payload(const ActiveLayout& active) {
  nlohmann::json payload = grid_layout_to_json_value(active.layout);
  payload["layoutId"] = active.id;
  return payload;
}

}  // namespace

nlohmann::json StoreGridServices::active_layout_json() {
  return layout_payload(state_.grid_layouts->visit(copy_active_layout));
}

std::shared_ptr<const std::string> StoreGridServices::active_layout_frame() {
  {
    std::lock_guard lock(frame_mutex_);
    // The cached frame is reused only when it was built for the store's current version.
    if (frame_ && frame_version_ == state_.grid_layouts->version()) return frame_;
  }
  // The version read with the value it belongs to.
  auto [active, version] = state_.grid_layouts->visit([&](const GridLayoutStore& store) {
    return std::pair{copy_active_layout(store), state_.grid_layouts->version()};
  });
  // Encoding runs outside frame_mutex_, so callers building frames do not wait on one another.
  auto frame = std::make_shared<const std::string>(encode_ws_message("grid/layout", layout_payload(active)));
  std::lock_guard lock(frame_mutex_);
  // Only a frame at least as new replaces the cache, so a caller that copied an older version
  // cannot overwrite a newer frame; it still returns its own.
  if (!frame_ || version >= frame_version_) {
    frame_ = frame;
    frame_version_ = version;
  }
  return frame;
}

Result<PressTarget, PressLookupError> StoreGridServices::find_press_target(
    std::uint64_t index, GridTriggerKind trigger, const std::optional<std::string>& layout_id) {
  // Only the button is copied out of the store, not the whole store.
  return state_.grid_layouts->visit([&](const GridLayoutStore& store) -> Result<PressTarget, PressLookupError> {
    const SavedGridLayout* saved = find_saved_layout_by_id(store.layouts, layout_id.value_or(store.active_layout_id));
    // With an explicit layout id, an unknown layout and an out-of-range index both give
    // button_missing; without one, they are told apart as active_layout_missing and
    // index_out_of_range.
    if (layout_id && (saved == nullptr || index >= saved->layout.buttons.size())) {
      return err(PressLookupError::button_missing);
    }
    if (saved == nullptr) return err(PressLookupError::active_layout_missing);
    if (index >= saved->layout.buttons.size()) return err(PressLookupError::index_out_of_range);
    const GridButton& button = saved->layout.buttons[static_cast<std::size_t>(index)];
    GridAction action = action_for_trigger(button, trigger);
    PressTarget target{saved->id, saved->name, button.label, std::string(grid_action_kind_name(action)), {}};
    // The action is stored type-erased and is read back elsewhere with any_cast to GridAction.
    target.action = std::move(action);
    return target;
  });
}

Result<std::vector<PlannedPressStep>> AutomationGridServices::expand_press_action(const PressTarget& target,
                                                                                 const std::string& switch_key) {
  // any_cast to a reference throws std::bad_any_cast if target.action holds no GridAction; every
  // switch met uses switch_key.
  auto plan = expand_grid_action(std::any_cast<const GridAction&>(target.action), *state_.switch_states, switch_key);
  if (!plan) return plan.propagate();
  std::vector<PlannedPressStep> steps;
  steps.reserve(plan->size());
  for (auto& step : *plan) steps.push_back(PlannedPressStep{step.delay_ms, std::move(step.action)});
  return steps;
}

AutomationGridServices::AutomationGridServices(LanServerState& state) : StoreGridServices(state), state_(state) {
  // The save function captures only the path, so every queued change is saved to the file named at
  // construction.
  variable_writes_ = std::make_unique<StoreWriteQueue<UserVariableMap>>(
      state.user_variables,
      [path = state.variables_path](const UserVariableMap& map) { return save_variable_store(path, map); });
}

AutomationGridServices::~AutomationGridServices() = default;

// The outcome is built before co_return: GCC 12 miscompiles a co_return of a
// temporary-building expression here.
boost::asio::awaitable<Result<PressStepOutcome>> AutomationGridServices::run_press_step(const PlannedPressStep& step) {
  const auto& action = std::any_cast<const GridAction&>(step.action);
  // Starts as a failure with empty text; each branch below overwrites it.
  Result<PressStepOutcome> outcome = err(std::string());
  if (const auto* set = std::get_if<grid_action::SetVariable>(&action)) {
    // name and value are copied into the change so it does not rely on step across the suspension;
    // the queue hands it the current map by value.
    auto change = [name = set->name, value = set->value](UserVariableMap map) {
      return upsert_variable_in_store(std::move(map), name, value, std::nullopt);
    };
    std::optional<std::string> error =
        co_await variable_writes_->async_apply(std::move(change), boost::asio::use_awaitable);
    if (error) {
      outcome = err(std::move(*error));
    } else {
      outcome = PressStepOutcome{set_variable_message(set->name), std::nullopt};
    }
  } else if (const auto* run = std::get_if<grid_action::RunScript>(&action)) {
    auto message = execute_run_script_action(*state_.user_scripts, run->script_id);
    if (message) {
      outcome = PressStepOutcome{std::move(message).value(), std::nullopt};
    } else {
      outcome = std::move(message).propagate();
    }
  } else {
    // Every other action kind goes to execute_grid_action with the brightness controller, and its
    // brightness_level is passed on in the outcome.
    auto executed = execute_grid_action(action, *state_.brightness_controller);
    if (executed) {
      outcome = PressStepOutcome{std::move(executed->message), executed->brightness_level};
    } else {
      outcome = std::move(executed).propagate();
    }
  }
  co_return outcome;
}

}  // namespace vontre
