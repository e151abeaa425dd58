// Helpers shared by the grid tests.
#pragma once

#include <string>

#include "grid/grid_action.h"
#include "grid/grid_layout.h"
#include "support/json_record.h"

namespace vontre::testing_grid {

namespace ga = grid_action;

// Runs the text-form action reader over the input through parse_text.
inline JsonResult<GridAction> action_from_text(const std::string& text) {
  return parse_text(text, [](TextIn& in) { return read_grid_action_text(in.cursor()); });
}

// Parses the text as a JSON value first; a parse failure is passed on as it is, and otherwise the
// value-form reader decides.
inline JsonResult<GridAction> action_from_value(const std::string& text) {
  auto v = parse_json_value(text);
  if (!v) return v.propagate();
  return read_grid_action_value(*v);
}

inline GridActionStep step(std::uint32_t delay, GridAction action) {
  GridActionStep s;
  s.delay_ms = delay;
  s.action = std::move(action);
  return s;
}

inline GridButton button(std::string label, GridAction action = {}) {
  GridButton b;
  b.label = std::move(label);
  b.action = std::move(action);
  return b;
}

// A valid 1x1 layout whose button runs action.
inline GridLayout single(GridAction action) {
  GridLayout l;
  l.version = 1;
  l.columns = 1;
  l.rows = 1;
  l.buttons.push_back(button("A", std::move(action)));
  return l;
}

// The one saved layout's id is also the active id, so a store built here fails validation only
// through its layout or later edits.
inline GridLayoutStore store_of(GridLayout layout, std::string id = "default") {
  GridLayoutStore s;
  s.version = 1;
  s.active_layout_id = id;
  s.layouts.push_back(SavedGridLayout{id, "Name", std::move(layout)});
  return s;
}

}  // namespace vontre::testing_grid
