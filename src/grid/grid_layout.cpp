/*
 * Reads grid layout stores, saved layouts, layouts, buttons, styles, interactions and the trigger
 * and alignment enumerations. The sources are a whole JSON text, a cursor inside a larger text, or
 * nlohmann::json values. Each record is described once by a static RecordSpec that all three input
 * forms share, and nested records are linked through record_reader. Button actions go to the
 * grid_action reader that matches the input form. Each enumeration has one EnumSpec, shared by the
 * name functions and the enum readers, and its list order must follow the enum's declaration
 * order.
 */
#include "grid/grid_layout.h"

#include "support/json_record.h"

namespace vontre {

namespace {

// Listed in GridTriggerKind order. grid_trigger_kind_name indexes this list by enumerator value.
const EnumSpec& trigger_spec() {
  static const EnumSpec spec{{"tap", "double_tap", "hold", "press", "release"}};
  return spec;
}
// "center" appears in both alignment specs, but each spec is separate and maps it to its own enum.
const EnumSpec& horizontal_spec() {
  static const EnumSpec spec{{"left", "center", "right"}};
  return spec;
}
const EnumSpec& vertical_spec() {
  static const EnumSpec spec{{"top", "center", "bottom"}};
  return spec;
}

// The action of a button or a slot: text and generic values by their own readers.
struct ActionReader {
  // Each overload hands the input's cursor or value to the grid_action reader for that form. Only
  // the buffered path accepts integer kinds; text and generic values take names only.
  JsonResult<GridAction> operator()(TextIn& in) const { return read_grid_action_text(in.cursor()); }
  JsonResult<GridAction> operator()(const ValueIn& in) const { return read_grid_action_value(in.value()); }
  JsonResult<GridAction> operator()(const BufferedIn& in) const { return read_grid_action_buffered(in.value()); }
};
constexpr ActionReader read_action{};

const RecordSpec<GridLayoutStyle>& layout_style_spec() {
  static const RecordSpec<GridLayoutStyle> spec{
      "struct GridLayoutStyle",
      {field("backgroundColor", &GridLayoutStyle::background_color, read_text, Presence::defaulted),
       field("backgroundMediaUrl", &GridLayoutStyle::background_media_url, read_text, Presence::defaulted)}};
  return spec;
}

const RecordSpec<GridButtonStyle>& button_style_spec() {
  static const RecordSpec<GridButtonStyle> spec{
      "struct GridButtonStyle",
      {field("backgroundColor", &GridButtonStyle::background_color, read_text, Presence::defaulted),
       field("backgroundMediaUrl", &GridButtonStyle::background_media_url, read_text, Presence::defaulted),
       field("titleHorizontalAlign", &GridButtonStyle::title_horizontal_align,
             EnumReader<GridHorizontalAlign>{&horizontal_spec()}, Presence::defaulted),
       field("titleVerticalAlign", &GridButtonStyle::title_vertical_align,
             EnumReader<GridVerticalAlign>{&vertical_spec()}, Presence::defaulted),
       field("titleFontSize", &GridButtonStyle::title_font_size, read_u8, Presence::defaulted)}};
  return spec;
}

const RecordSpec<GridButtonInteractions>& interactions_spec() {
  static const RecordSpec<GridButtonInteractions> spec{
      "struct GridButtonInteractions",
      {field("onTap", &GridButtonInteractions::on_tap, nullable(read_action), Presence::defaulted),
       field("onDoubleTap", &GridButtonInteractions::on_double_tap, nullable(read_action), Presence::defaulted),
       field("onHold", &GridButtonInteractions::on_hold, nullable(read_action), Presence::defaulted),
       field("onPress", &GridButtonInteractions::on_press, nullable(read_action), Presence::defaulted),
       field("onRelease", &GridButtonInteractions::on_release, nullable(read_action), Presence::defaulted)}};
  return spec;
}

const RecordSpec<GridButton>& button_spec() {
  static const RecordSpec<GridButton> spec{
      "struct GridButton",
      {field("label", &GridButton::label, read_text),
       field("action", &GridButton::action, read_action, Presence::defaulted),
       field("interactions", &GridButton::interactions, record_reader(interactions_spec()), Presence::defaulted),
       field("style", &GridButton::style, record_reader(button_style_spec()), Presence::defaulted)}};
  return spec;
}

const RecordSpec<GridLayout>& layout_spec() {
  static const RecordSpec<GridLayout> spec{
      "struct GridLayout",
      {field("version", &GridLayout::version, read_u8), field("columns", &GridLayout::columns, read_u8),
       field("rows", &GridLayout::rows, read_u8),
       field("style", &GridLayout::style, record_reader(layout_style_spec()), Presence::defaulted),
       field("buttons", &GridLayout::buttons, list_of(record_reader(button_spec())))}};
  return spec;
}

const RecordSpec<SavedGridLayout>& saved_layout_spec() {
  static const RecordSpec<SavedGridLayout> spec{
      "struct SavedGridLayout",
      {field("id", &SavedGridLayout::id, read_text), field("name", &SavedGridLayout::name, read_text),
       field("layout", &SavedGridLayout::layout, record_reader(layout_spec()))}};
  return spec;
}

const RecordSpec<GridLayoutStore>& store_spec() {
  static const RecordSpec<GridLayoutStore> spec{
      "struct GridLayoutStore",
      {field("version", &GridLayoutStore::version, read_u8),
       field("activeLayoutId", &GridLayoutStore::active_layout_id, read_text),
       field("layouts", &GridLayoutStore::layouts, list_of(record_reader(saved_layout_spec())))}};
  // The store reaches layout_spec through saved_layout_spec, so a layout has the same fields
  // whether it is read alone or inside a store.
  return spec;
}

// Wraps the cursor in a TextIn so that the shared spec serves reads of one record in the middle of
// a text.
template <class R>
JsonResult<R> at_cursor(JsonCursor& cursor, const RecordSpec<R>& spec) {
  TextIn in(cursor);
  return read_record(spec, in);
}

template <class R>
JsonResult<R> from_value(const nlohmann::json& value, const RecordSpec<R>& spec) {
  ValueIn in(value);
  return read_record(spec, in);
}

// The object (respectively array) reader refuses the other form with the record's wrong-type error.
template <class R>
JsonResult<R> from_value_form(const nlohmann::json& value, const RecordSpec<R>& spec, bool object) {
  // For example, read_grid_layout_object given an array fails here with layout_spec's expecting
  // text, before any field is read.
  if (object ? !value.is_object() : !value.is_array()) return err(ValueIn(value).invalid_type(spec.expecting));
  return from_value(value, spec);
}

template <class E>
JsonResult<E> enum_value(const nlohmann::json& value, const EnumSpec& spec) {
  return read_value(value, EnumReader<E>{&spec});
}

// Builds the same EnumReader that the value path uses, over a TextIn, so text and values accept
// the same names.
template <class E>
JsonResult<E> enum_text(JsonCursor& cursor, const EnumSpec& spec) {
  TextIn in(cursor);
  return EnumReader<E>{&spec}(in);
}

}  // namespace

// Depends on the names in trigger_spec being in the same order as GridTriggerKind.
std::string_view grid_trigger_kind_name(GridTriggerKind kind) {
  return trigger_spec().names[static_cast<std::size_t>(kind)];
}
std::string_view grid_horizontal_align_name(GridHorizontalAlign align) {
  return horizontal_spec().names[static_cast<std::size_t>(align)];
}
std::string_view grid_vertical_align_name(GridVerticalAlign align) {
  return vertical_spec().names[static_cast<std::size_t>(align)];
}

// Reads the whole text with store_spec, the same spec that backs the cursor and value readers, so
// all of them agree on fields and defaults.
JsonResult<GridLayoutStore> parse_grid_layout_store(std::string_view text) {
  return parse_text(text, record_reader(store_spec()));
}
JsonResult<GridLayout> parse_grid_layout(std::string_view text) { return parse_text(text, record_reader(layout_spec())); }

JsonResult<GridLayoutStore> read_grid_layout_store_text(JsonCursor& c) { return at_cursor(c, store_spec()); }
JsonResult<SavedGridLayout> read_saved_grid_layout_text(JsonCursor& c) { return at_cursor(c, saved_layout_spec()); }
JsonResult<GridLayout> read_grid_layout_text(JsonCursor& c) { return at_cursor(c, layout_spec()); }
JsonResult<GridLayoutStyle> read_grid_layout_style_text(JsonCursor& c) { return at_cursor(c, layout_style_spec()); }
JsonResult<GridButton> read_grid_button_text(JsonCursor& c) { return at_cursor(c, button_spec()); }
JsonResult<GridButtonStyle> read_grid_button_style_text(JsonCursor& c) { return at_cursor(c, button_style_spec()); }
JsonResult<GridButtonInteractions> read_grid_button_interactions_text(JsonCursor& c) {
  return at_cursor(c, interactions_spec());
}
JsonResult<GridHorizontalAlign> read_grid_horizontal_align_text(JsonCursor& c) {
  return enum_text<GridHorizontalAlign>(c, horizontal_spec());
}
JsonResult<GridVerticalAlign> read_grid_vertical_align_text(JsonCursor& c) {
  return enum_text<GridVerticalAlign>(c, vertical_spec());
}

JsonResult<GridLayout> read_grid_layout_object(const nlohmann::json& v) { return from_value_form(v, layout_spec(), true); }
JsonResult<GridLayout> read_grid_layout_array(const nlohmann::json& v) { return from_value_form(v, layout_spec(), false); }
JsonResult<GridLayoutStore> read_grid_layout_store_object(const nlohmann::json& v) {
  return from_value_form(v, store_spec(), true);
}
JsonResult<GridLayoutStore> read_grid_layout_store_array(const nlohmann::json& v) {
  return from_value_form(v, store_spec(), false);
}
// Does no shape check of its own, so either an object or an array goes straight to the record
// reader.
JsonResult<GridLayout> read_grid_layout_value(const nlohmann::json& v) { return from_value(v, layout_spec()); }
JsonResult<GridLayoutStore> read_grid_layout_store_value(const nlohmann::json& v) { return from_value(v, store_spec()); }

// The trigger kind is read only from generic values; this file has no text reader for it.
JsonResult<GridTriggerKind> read_grid_trigger_kind(const nlohmann::json& v) {
  return enum_value<GridTriggerKind>(v, trigger_spec());
}
JsonResult<GridHorizontalAlign> read_grid_horizontal_align_value(const nlohmann::json& v) {
  return enum_value<GridHorizontalAlign>(v, horizontal_spec());
}
JsonResult<GridVerticalAlign> read_grid_vertical_align_value(const nlohmann::json& v) {
  return enum_value<GridVerticalAlign>(v, vertical_spec());
}

}  // namespace vontre
