#include "server/grid_services.h"

#include "grid/grid_layout_writer.h"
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

}  // namespace vontre
