// Validation of grid records before they are stored (the first failing rule's
// message, in a fixed order) and the built-in default layout and store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "grid/grid_layout.h"
#include "support/result.h"

namespace vontre {

Status<std::string> validate_grid_layout_store(const GridLayoutStore& store);
Status<std::string> validate_grid_layout(const GridLayout& layout);
// button_index is 0-based (messages show it plus one); depth 0 is a button's own action.
Status<std::string> validate_grid_action(const GridAction& action, std::uint64_t button_index,
                                         std::string_view context, std::uint32_t depth);
Status<std::string> validate_grid_action_step(const GridActionStep& step, std::uint64_t button_index,
                                              std::string_view context, std::uint64_t step_index,
                                              std::uint32_t depth);

// The address opened by the default layout's "Open Vontre" button (a build setting).
std::string_view vontre_product_url();

GridLayout default_grid_layout();
GridLayoutStore default_grid_layout_store();

}  // namespace vontre
