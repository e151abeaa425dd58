// Smart-layout matcher: picks the layout the rules want active for one
// snapshot of the desktop context. Pure; never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/smart_layout_config.h"
#include "grid/grid_layout.h"
#include "variables/user_variables.h"

namespace vontre {

// One snapshot of the desktop context. Refers to texts owned by the caller.
// The four browser fields are all absent until a client reports a tab.
struct SmartLayoutContext {
  std::string_view focused_application;
  std::optional<std::string_view> window_title;
  std::optional<std::string_view> browser_profile_id;
  std::optional<std::string_view> browser_profile_name;
  std::optional<std::string_view> browser_tab_title;
  std::optional<std::string_view> browser_tab_url;
  // Absent (null) reads every variable as empty.
  const UserVariableMap* user_variables = nullptr;
};

// The layout id to activate, or nothing. An invalid pattern only makes its
// rule not match.
std::optional<std::string> evaluate_smart_layout_rules(const SmartLayoutConfig& config,
                                                       const SmartLayoutContext& context,
                                                       const GridLayoutStore& store);

}  // namespace vontre
