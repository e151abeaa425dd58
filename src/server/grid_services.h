// What the LAN server needs of the grid layouts and the automation engine: the
// active layout's JSON value, the button of a press, the planner and the step
// executor.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "grid/grid_layout.h"
#include "server/store_writes.h"
#include "support/result.h"
#include "variables/user_variables.h"

namespace vontre {

// The button a press found, from one copy of the layout store.
struct PressTarget {
  std::string layout_id;
  std::string layout_name;
  std::string button_label;
  std::string action_type_name;  // of the action before expansion
  std::any action;               // the button's action for the trigger
};

enum class PressLookupError {
  active_layout_missing,
  index_out_of_range,
  button_missing,  // a press bound to a layout that, or whose button at the index, is no longer stored
};

struct PlannedPressStep {
  std::uint64_t delay_ms = 0;
  std::any action;  // neither multi_action nor multi_action_switch
};

struct PressStepOutcome {
  std::string message;
  std::optional<std::uint8_t> brightness_level;
};

class GridServices {
 public:
  virtual ~GridServices() = default;
  // The payload of "grid/layout": the active layout's JSON value (the built-in
  // default layout when no saved layout has the active id) with "layoutId",
  // the store's active layout id, which presses on it send back.
  virtual nlohmann::json active_layout_json() = 0;
  // The "grid/layout" frame of the active layout, shared; by default encoded
  // at each call.
  virtual std::shared_ptr<const std::string> active_layout_frame();
  // The saved layout with the id `layout_id`, or without it the one with the
  // active id (never the default), and its button at `index` with its action
  // for `trigger`.
  virtual Result<PressTarget, PressLookupError> find_press_target(std::uint64_t index, GridTriggerKind trigger,
                                                                  const std::optional<std::string>& layout_id) = 0;
  virtual Result<std::vector<PlannedPressStep>> expand_press_action(const PressTarget& target,
                                                                    const std::string& switch_key) = 0;
  // Runs one planned step (variables, scripts, or the executor) on the
  // connection's task; a step that writes a store waits for the write
  // without holding the thread.
  virtual boost::asio::awaitable<Result<PressStepOutcome>> run_press_step(const PlannedPressStep& step) = 0;
};

struct LanServerState;

// The layout side of the services over the state's grid-layout store; the
// planner and the step executor remain for the automation engine to give.
class StoreGridServices : public GridServices {
 public:
  explicit StoreGridServices(const LanServerState& state) : state_(state) {}
  nlohmann::json active_layout_json() override;
  // Encoded once per change of the store: a broadcast, a "grid/get" and a new
  // connection's first frame share it.
  std::shared_ptr<const std::string> active_layout_frame() override;
  // The action travels as a GridAction.
  Result<PressTarget, PressLookupError> find_press_target(std::uint64_t index, GridTriggerKind trigger,
                                                          const std::optional<std::string>& layout_id) override;

 private:
  const LanServerState& state_;
  std::mutex frame_mutex_;
  std::uint64_t frame_version_ = 0;
  std::shared_ptr<const std::string> frame_;
};

// Presses planned by the action planner and run by the automation engine:
// set_variable and run_script on the shared stores, every other kind by the
// executor with the state's brightness controller. Variable changes are
// written by a thread of their own.
class AutomationGridServices final : public StoreGridServices {
 public:
  explicit AutomationGridServices(LanServerState& state);
  ~AutomationGridServices() override;
  Result<std::vector<PlannedPressStep>> expand_press_action(const PressTarget& target,
                                                            const std::string& switch_key) override;
  boost::asio::awaitable<Result<PressStepOutcome>> run_press_step(const PlannedPressStep& step) override;

 private:
  LanServerState& state_;
  std::unique_ptr<StoreWriteQueue<UserVariableMap>> variable_writes_;
};

}  // namespace vontre
