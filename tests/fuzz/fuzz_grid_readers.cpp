// The grid readers on one input each: grid-layout.json (the store and the
// single layout of the older form) and one button action. Whatever a reader
// accepts, its writer's text reads back as the same value, and a store or
// layout that passes validation still does after the round trip. The action's
// text reader and its generic-value reader agree.
#include "fuzz_check.h"
#include "grid/grid_action.h"
#include "grid/grid_layout.h"
#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "support/json_reader.h"

namespace {

using namespace vontre;

void check_store(std::string_view text) {
  const auto store = parse_grid_layout_store(text);
  if (!store) return;
  const auto again = parse_grid_layout_store(write_grid_layout_store_pretty(*store));
  FUZZ_CHECK(again && *again == *store);
  FUZZ_CHECK(validate_grid_layout_store(*store).ok() == validate_grid_layout_store(*again).ok());
}

void check_layout(std::string_view text) {
  const auto layout = parse_grid_layout(text);
  if (!layout) return;
  JsonWriter writer(JsonWriter::Style::pretty);
  write_grid_layout_pretty(writer, *layout);
  const auto again = parse_grid_layout(writer.text());
  FUZZ_CHECK(again && *again == *layout);
  FUZZ_CHECK(validate_grid_layout(*layout).ok() == validate_grid_layout(*again).ok());
}

void check_action(std::string_view text) {
  JsonCursor cursor(text);
  auto action = read_grid_action_text(cursor);
  if (!action || !cursor.finish()) return;
  JsonWriter writer(JsonWriter::Style::pretty);
  write_grid_action_pretty(writer, *action);
  JsonCursor again_cursor(writer.text());
  const auto again = read_grid_action_text(again_cursor);
  FUZZ_CHECK(again && again_cursor.finish() && *again == *action);

  const auto value = parse_json_value(text);
  FUZZ_CHECK(value);
  const auto from_value = read_grid_action_value(*value);
  FUZZ_CHECK(from_value && *from_value == *action);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_store(text);
  check_layout(text);
  check_action(text);
  return 0;
}
