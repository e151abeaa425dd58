/*
 * Handles one grid button press from a websocket session. It decodes the payload, finds the
 * pressed button, expands its action into steps and runs them in order with their delays. It then
 * records the outcome in the shared action log and answers the client. Presses that fail before a
 * target is found are answered but never logged.
 */
#include "server/ws/grid_press.h"

#include <chrono>

#include "support/text.h"

namespace vontre {
namespace asio = boost::asio;

namespace {

// After "Step {n} failed: " for a press cut by the server's stop.
constexpr std::string_view kStoppedBeforeStep = "The program stopped before this step ran.";

}  // namespace

// Joins layout id, button index and trigger name with colons, so layout "main", index 3 gives
// "main:3:" followed by the trigger's name.
std::string grid_switch_key(std::string_view layout_id, std::uint64_t index, GridTriggerKind trigger) {
  std::string key(layout_id);
  key += ':';
  key += std::to_string(index);
  key += ':';
  key += grid_trigger_kind_name(trigger);
  return key;
}

asio::awaitable<void> run_grid_press(WsSession& session, LanServerState& state, nlohmann::json payload) {
  auto request = decode_ws_payload<GridPressRequest>(std::move(payload));
  if (!request) {
    co_await send_ws_error(session, ws_error::bad_request, ws_error::invalid_grid_press_payload);
    co_return;
  }
  GridServices& services = *state.grid_services;
  auto target = services.find_press_target(request->index, request->trigger, request->layout_id);
  // Lookup failures end the press here without any log entry.
  if (!target) {
    switch (target.error()) {
      case PressLookupError::button_missing:
        // The client showed a button that is gone: nothing runs, nothing is
        // logged, and the answer is one the client takes in its stride.
        co_await send_grid_action_result(session, request->index, false, ws_error::pressed_button_missing);
        break;
      case PressLookupError::active_layout_missing:
        co_await send_ws_error(session, ws_error::bad_request, ws_error::active_layout_missing);
        break;
      case PressLookupError::index_out_of_range:
        co_await send_ws_error(session, ws_error::bad_request, ws_error::button_index_out_of_range);
        break;
    }
    co_return;
  }
  const std::string_view trigger = grid_trigger_kind_name(request->trigger);
  const std::string switch_key = grid_switch_key(target->layout_id, request->index, request->trigger);

  // These values survive every path below, so a plan that fails to expand is still logged as a
  // failed press.
  bool ok = true;
  bool stopped = false;
  std::string message;
  std::optional<std::uint8_t> last_brightness;
  auto plan = services.expand_press_action(*target, switch_key);
  if (!plan) {
    ok = false;
    message = std::move(plan.error());
  } else {
    std::optional<std::string> last_message;
    std::size_t number = 0;
    for (const auto& step : *plan) {
      ++number;
      // At the server's stop a press runs no further step: it is logged as
      // failed before that step, and not answered, as its connection closes.
      stopped = session.stopping();
      // Stopping is checked before each step, and a delay cut short by the stop counts as stopped
      // too.
      if (!stopped && step.delay_ms != 0) {
        const bool waited = co_await session.step_delay(std::chrono::milliseconds(step.delay_ms));
        stopped = !waited;
      }
      if (stopped) {
        ok = false;
        message = "Step " + std::to_string(number) + " failed: " + std::string(kStoppedBeforeStep);
        break;
      }
      auto outcome = co_await services.run_press_step(step);
      if (!outcome) {
        ok = false;
        message = "Step " + std::to_string(number) + " failed: " + outcome.error();
        break;
      }
      // Only the last brightness reported by any step is kept, and it is broadcast only if every
      // step succeeded.
      if (outcome->brightness_level) last_brightness = outcome->brightness_level;
      // A blank message leaves the previous step's message in place.
      if (!is_blank(outcome->message)) last_message = std::move(outcome->message);
    }
    if (ok) {
      // For example, a three-step plan reports "Executed 3 actions."; a single step reports its
      // own last non-blank message or the default.
      if (plan->size() >= 2) {
        message = "Executed " + std::to_string(plan->size()) + " actions.";
      } else {
        message = last_message.value_or("Action executed.");
      }
    }
  }

  // Every press that found a target is logged, whether it succeeded, failed or was stopped.
  ActionLogEntry entry = make_action_log_entry(*state.action_log_seq, target->layout_id, target->layout_name,
                                               request->index, target->button_label, trigger,
                                               target->action_type_name, ok, message);
  co_await state.press_log->append(*state.action_log, std::move(entry));
  // A stopped press gets no answer and no broadcast, because its connection is closing.
  if (stopped) co_return;
  if (ok && last_brightness) broadcast_brightness_changed(state, *last_brightness);
  co_await send_grid_action_result(session, request->index, ok, message);
}

}  // namespace vontre
