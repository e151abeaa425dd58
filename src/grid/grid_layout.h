// Grid layout records (store, saved layouts, layouts, styles, buttons,
// interactions), the trigger and alignment enumerations, and their readers
// from JSON text (grid-layout.json) and from generic values (command arguments
// and payloads).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "grid/grid_action.h"
#include "support/json_reader.h"

namespace vontre {

enum class GridTriggerKind : std::uint8_t { tap, double_tap, hold, press, release };
enum class GridHorizontalAlign : std::uint8_t { left, center, right };
enum class GridVerticalAlign : std::uint8_t { top, center, bottom };

std::string_view grid_trigger_kind_name(GridTriggerKind kind);
std::string_view grid_horizontal_align_name(GridHorizontalAlign align);
std::string_view grid_vertical_align_name(GridVerticalAlign align);

struct GridLayoutStyle {
  std::string background_color;
  std::string background_media_url;
  bool operator==(const GridLayoutStyle&) const = default;
};

struct GridButtonStyle {
  std::string background_color;
  std::string background_media_url;
  GridHorizontalAlign title_horizontal_align = GridHorizontalAlign::center;
  GridVerticalAlign title_vertical_align = GridVerticalAlign::center;
  std::uint8_t title_font_size = 16;
  bool operator==(const GridButtonStyle&) const = default;
};

// One optional action per gesture; unset differs from an action of kind none.
struct GridButtonInteractions {
  std::optional<GridAction> on_tap;
  std::optional<GridAction> on_double_tap;
  std::optional<GridAction> on_hold;
  std::optional<GridAction> on_press;
  std::optional<GridAction> on_release;
  bool operator==(const GridButtonInteractions&) const = default;
};

struct GridButton {
  std::string label;
  GridAction action;
  GridButtonInteractions interactions;
  GridButtonStyle style;
  bool operator==(const GridButton&) const = default;
};

struct GridLayout {
  std::uint8_t version = 0;
  std::uint8_t columns = 0;
  std::uint8_t rows = 0;
  GridLayoutStyle style;
  std::vector<GridButton> buttons;
  bool operator==(const GridLayout&) const = default;
};

struct SavedGridLayout {
  std::string id;
  std::string name;
  GridLayout layout;
  bool operator==(const SavedGridLayout&) const = default;
};

struct GridLayoutStore {
  std::uint8_t version = 0;
  std::string active_layout_id;
  std::vector<SavedGridLayout> layouts;
  bool operator==(const GridLayoutStore&) const = default;
};

// Whole texts: one value, only white space around it.
JsonResult<GridLayoutStore> parse_grid_layout_store(std::string_view text);
JsonResult<GridLayout> parse_grid_layout(std::string_view text);

// One value at the cursor's position.
JsonResult<GridLayoutStore> read_grid_layout_store_text(JsonCursor& cursor);
JsonResult<SavedGridLayout> read_saved_grid_layout_text(JsonCursor& cursor);
JsonResult<GridLayout> read_grid_layout_text(JsonCursor& cursor);
JsonResult<GridLayoutStyle> read_grid_layout_style_text(JsonCursor& cursor);
JsonResult<GridButton> read_grid_button_text(JsonCursor& cursor);
JsonResult<GridButtonStyle> read_grid_button_style_text(JsonCursor& cursor);
JsonResult<GridButtonInteractions> read_grid_button_interactions_text(JsonCursor& cursor);
JsonResult<GridHorizontalAlign> read_grid_horizontal_align_text(JsonCursor& cursor);
JsonResult<GridVerticalAlign> read_grid_vertical_align_text(JsonCursor& cursor);

// From generic values: the object form and the array form.
JsonResult<GridLayout> read_grid_layout_object(const nlohmann::json& value);
JsonResult<GridLayout> read_grid_layout_array(const nlohmann::json& value);
JsonResult<GridLayoutStore> read_grid_layout_store_object(const nlohmann::json& value);
JsonResult<GridLayoutStore> read_grid_layout_store_array(const nlohmann::json& value);
// Either form (an object or an array), e.g. a command argument.
JsonResult<GridLayout> read_grid_layout_value(const nlohmann::json& value);
JsonResult<GridLayoutStore> read_grid_layout_store_value(const nlohmann::json& value);

JsonResult<GridTriggerKind> read_grid_trigger_kind(const nlohmann::json& value);
JsonResult<GridHorizontalAlign> read_grid_horizontal_align_value(const nlohmann::json& value);
JsonResult<GridVerticalAlign> read_grid_vertical_align_value(const nlohmann::json& value);

}  // namespace vontre
