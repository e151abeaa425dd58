// Interim declarations of the grid trigger kind until the grid records land.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace vontre {

enum class GridTriggerKind : std::uint8_t { tap, double_tap, hold, press, release };

// A string naming the kind, or an object whose only key names it with a null value.
JsonResult<GridTriggerKind> read_grid_trigger_kind(nlohmann::json value);

}  // namespace vontre
