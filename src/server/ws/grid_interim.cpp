/*
 * Reads a grid trigger kind from JSON given either as a bare string or as an object with one
 * null-valued key. The name's position in the table is the enum value.
 */
#include "server/ws/grid_interim.h"

#include <array>

namespace vontre {

JsonResult<GridTriggerKind> read_grid_trigger_kind(nlohmann::json value) {
  static constexpr std::array<std::string_view, 5> kNames{"tap", "double_tap", "hold", "press", "release"};
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return err(JsonError{"invalid type, expected enum GridTriggerKind"});
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // This relies on the table's order matching the enum's declaration order, so "tap" gives 0 and
    // "release" gives 4.
    if (kNames[i] == name) return static_cast<GridTriggerKind>(i);
  }
  return err(JsonError{"unknown variant `" + name + "`"});
}

}  // namespace vontre
