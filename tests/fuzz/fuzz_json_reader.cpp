// The strict JSON reader: the generic and the buffered reading agree, whatever
// they accept nlohmann's parser reads as the same value, skip_value accepts it
// too, and the compact writer's text reads back as the same value.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace vontre;
  const std::string_view text = fuzz::as_text(data, size);
  const auto value = parse_json_value(text);
  const auto buffered = parse_json_buffered(text);
  FUZZ_CHECK(value.ok() == buffered.ok());
  if (!value) return 0;

  JsonCursor cursor(text);
  FUZZ_CHECK(cursor.skip_value() && cursor.finish());

  const auto theirs = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(!theirs.is_discarded());
  FUZZ_CHECK(theirs == *value);

  const auto again = parse_json_value(dump_json_compact(*value));
  FUZZ_CHECK(again && *again == *value);
  return 0;
}
