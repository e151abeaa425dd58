/*
 * Turns grid layout records into JSON text in two ways. The helpers in the anonymous namespace
 * each emit one record through a JsonWriter and call each other downward: store, then saved
 * layout, then layout, then button, then its style and interaction slots. The public pretty and
 * compact entry points are thin wrappers over those same helpers, so their output differs only by
 * the Style the writer was built with. grid_layout_to_json_value instead builds an nlohmann::json
 * tree by hand, so its key names must be kept in step with the writer path by hand.
 */
#include "grid/grid_layout_writer.h"

namespace vontre {

namespace {

// One writer per record; the writer's style makes it the file or the reply form.
void layout_style(JsonWriter& w, const GridLayoutStyle& s) {
  w.begin_object();
  w.key("backgroundColor").string(s.background_color);
  w.key("backgroundMediaUrl").string(s.background_media_url);
  w.end_object();
}

void button_style(JsonWriter& w, const GridButtonStyle& s) {
  w.begin_object();
  w.key("backgroundColor").string(s.background_color);
  w.key("backgroundMediaUrl").string(s.background_media_url);
  w.key("titleHorizontalAlign").string(grid_horizontal_align_name(s.title_horizontal_align));
  w.key("titleVerticalAlign").string(grid_vertical_align_name(s.title_vertical_align));
  w.key("titleFontSize").number(std::uint64_t{s.title_font_size});
  w.end_object();
}

// Writes the key and then either the action or a JSON null, so all five interaction keys always
// appear in the output, set or not.
void slot(JsonWriter& w, const char* key, const std::optional<GridAction>& action) {
  w.key(key);
  if (action) write_grid_action_pretty(w, *action);
  else w.null();
}

void interactions(JsonWriter& w, const GridButtonInteractions& i) {
  w.begin_object();
  slot(w, "onTap", i.on_tap);
  slot(w, "onDoubleTap", i.on_double_tap);
  slot(w, "onHold", i.on_hold);
  slot(w, "onPress", i.on_press);
  slot(w, "onRelease", i.on_release);
  w.end_object();
}

// The main action is written whether or not onTap holds a separate action in the interactions
// object beside it.
void button(JsonWriter& w, const GridButton& b) {
  w.begin_object();
  w.key("label").string(b.label);
  w.key("action");
  write_grid_action_pretty(w, b.action);
  w.key("interactions");
  interactions(w, b.interactions);
  w.key("style");
  button_style(w, b.style);
  w.end_object();
}

// Buttons are written in vector order; this helper does not compare their count with columns times
// rows.
void layout(JsonWriter& w, const GridLayout& l) {
  w.begin_object();
  w.key("version").number(std::uint64_t{l.version});
  w.key("columns").number(std::uint64_t{l.columns});
  w.key("rows").number(std::uint64_t{l.rows});
  w.key("style");
  layout_style(w, l.style);
  // key() returns an object that begin_array chains onto, so the array opens as the value of
  // buttons.
  w.key("buttons").begin_array();
  for (const auto& b : l.buttons) button(w, b);
  w.end_array();
  w.end_object();
}

void saved_layout(JsonWriter& w, const SavedGridLayout& s) {
  w.begin_object();
  w.key("id").string(s.id);
  w.key("name").string(s.name);
  w.key("layout");
  layout(w, s.layout);
  w.end_object();
}

void store(JsonWriter& w, const GridLayoutStore& s) {
  w.begin_object();
  w.key("version").number(std::uint64_t{s.version});
  w.key("activeLayoutId").string(s.active_layout_id);
  w.key("layouts").begin_array();
  for (const auto& saved : s.layouts) saved_layout(w, saved);
  w.end_array();
  w.end_object();
}

// Null for an unset slot gives the value form the same interactions shape that slot() writes.
nlohmann::json slot_value(const std::optional<GridAction>& action) {
  return action ? grid_action_to_json_value(*action) : nlohmann::json(nullptr);
}

}  // namespace

// Builds a fresh pretty writer, writes the whole store and takes its text; the grid store file is
// saved with this form.
std::string write_grid_layout_store_pretty(const GridLayoutStore& s) {
  JsonWriter w(JsonWriter::Style::pretty);
  store(w, s);
  return w.take();
}
void write_saved_grid_layout_pretty(JsonWriter& w, const SavedGridLayout& s) { saved_layout(w, s); }
void write_grid_layout_pretty(JsonWriter& w, const GridLayout& l) { layout(w, l); }
void write_grid_layout_style_pretty(JsonWriter& w, const GridLayoutStyle& s) { layout_style(w, s); }
void write_grid_button_pretty(JsonWriter& w, const GridButton& b) { button(w, b); }
void write_grid_button_style_pretty(JsonWriter& w, const GridButtonStyle& s) { button_style(w, s); }
void write_grid_button_interactions_pretty(JsonWriter& w, const GridButtonInteractions& i) { interactions(w, i); }

// Walks the store the same way as the pretty form, but with a compact writer for replies.
std::string serialize_grid_layout_store_reply(const GridLayoutStore& s) {
  JsonWriter w(JsonWriter::Style::compact);
  store(w, s);
  return w.take();
}
std::string serialize_grid_layout_reply(const GridLayout& l) {
  JsonWriter w(JsonWriter::Style::compact);
  layout(w, l);
  return w.take();
}
void write_saved_grid_layout_compact(JsonWriter& w, const SavedGridLayout& s) { saved_layout(w, s); }
void write_grid_layout_compact(JsonWriter& w, const GridLayout& l) { layout(w, l); }
void write_grid_layout_style_compact(JsonWriter& w, const GridLayoutStyle& s) { layout_style(w, s); }
void write_grid_button_compact(JsonWriter& w, const GridButton& b) { button(w, b); }
void write_grid_button_style_compact(JsonWriter& w, const GridButtonStyle& s) { button_style(w, s); }
void write_grid_button_interactions_compact(JsonWriter& w, const GridButtonInteractions& i) { interactions(w, i); }

// Buttons are built into an array first, then the layout object is filled; nlohmann::json keeps
// object keys sorted, so the insertion order here does not set the output order.
nlohmann::json grid_layout_to_json_value(const GridLayout& l) {
  nlohmann::json buttons = nlohmann::json::array();
  for (const auto& b : l.buttons) {
    const auto& i = b.interactions;
    // Each nested braced list becomes an object because every inner list is a pair whose first
    // element is a string.
    buttons.push_back({
        {"label", b.label},
        {"action", grid_action_to_json_value(b.action)},
        {"interactions",
         {{"onTap", slot_value(i.on_tap)},
          {"onDoubleTap", slot_value(i.on_double_tap)},
          {"onHold", slot_value(i.on_hold)},
          {"onPress", slot_value(i.on_press)},
          {"onRelease", slot_value(i.on_release)}}},
        {"style",
         {{"backgroundColor", b.style.background_color},
          {"backgroundMediaUrl", b.style.background_media_url},
          {"titleHorizontalAlign", std::string(grid_horizontal_align_name(b.style.title_horizontal_align))},
          {"titleVerticalAlign", std::string(grid_vertical_align_name(b.style.title_vertical_align))},
          {"titleFontSize", std::uint64_t{b.style.title_font_size}}}},
    });
  }
  nlohmann::json out = nlohmann::json::object();
  // Numeric fields are widened to uint64_t, as in the writer path, so they are stored as unsigned
  // numbers.
  out["version"] = std::uint64_t{l.version};
  out["columns"] = std::uint64_t{l.columns};
  out["rows"] = std::uint64_t{l.rows};
  out["style"] = {{"backgroundColor", l.style.background_color},
                  {"backgroundMediaUrl", l.style.background_media_url}};
  out["buttons"] = std::move(buttons);
  return out;
}

}  // namespace vontre
