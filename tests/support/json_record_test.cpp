/*
 * Reads one small record, Sample, along three paths and checks that they agree: straight from text
 * with a cursor, from a parsed nlohmann value, and from a buffered document. RecordSpec lists each
 * field with its key, member, reader and presence, and record_reader and read_record apply it. The
 * same inputs, in object or array form, must give equal Samples on every path. Errors must match
 * exactly: text errors carry a line and column, while the other paths give only the message.
 */
#include "support/json_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vontre {
namespace {

// Three variants named by shade_spec in the same order; auto_ is written as auto in JSON.
enum class Shade : std::uint8_t { light, dark, auto_ };
const EnumSpec& shade_spec() {
  static const EnumSpec spec{{"light", "dark", "auto"}};
  return spec;
}

struct Sample {
  std::string name;
  // 16 and light are the values that defaulted fields keep when absent, as the defaults case
  // shows.
  std::uint8_t size = 16;
  Shade shade = Shade::light;
  std::optional<std::string> note;
  bool operator==(const Sample&) const = default;
};

const RecordSpec<Sample>& sample_spec() {
  // name is required and may also be given as sample_name, which counts as the same field. size,
  // shade and note are defaulted and may be left out, and nullable lets note be null, leaving it
  // empty.
  static const RecordSpec<Sample> spec{
      "struct Sample",
      {
          field("name", &Sample::name, read_text, Presence::required, "sample_name"),
          field("size", &Sample::size, read_u8, Presence::defaulted),
          field("shade", &Sample::shade, EnumReader<Shade>{&shade_spec()}, Presence::defaulted),
          field("note", &Sample::note, nullable(read_text), Presence::defaulted),
      }};
  return spec;
}

// On the text path the cursor reads the record directly, so errors carry a position.
JsonResult<Sample> from_text(const std::string& text) { return parse_text(text, record_reader(sample_spec())); }

JsonResult<Sample> from_value(const std::string& text) {
  auto v = parse_json_value(text);
  // propagate passes a parse error through as this result type.
  if (!v) return v.propagate();
  return read_value(*v, record_reader(sample_spec()));
}

JsonResult<Sample> from_buffered(const std::string& text) {
  auto v = parse_json_buffered(text);
  if (!v) return v.propagate();
  // BufferedIn reads members in document order, repeats included.
  BufferedIn in(*v);
  return read_record(sample_spec(), in);
}

using Reader = JsonResult<Sample> (*)(const std::string&);
struct Path {
  const char* name;
  Reader read;
};
// Every record test runs each case through all three paths.
const Path paths[] = {{"text", from_text}, {"value", from_value}, {"buffered", from_buffered}};

// Unknown keys such as extra are skipped whatever they hold, and key order does not matter. An
// enum may come as a one-key map with a null value. An array gives fields in spec order, and
// omitted trailing elements take defaults.
TEST(JsonRecord, ObjectAndArrayFormsReadAlikeOnEveryPath) {
  const Sample full{"a", 20, Shade::dark, "n"};
  const Sample defaults{"a", 16, Shade::light, std::nullopt};
  struct Case {
    const char* text;
    Sample expected;
  } cases[] = {
      {R"({"name":"a","size":20,"shade":"dark","note":"n"})", full},
      {R"({"note":"n","shade":{"dark":null},"extra":[1,{"x":2}],"size":20,"name":"a"})", full},
      {R"(["a",20,"dark","n"])", full},
      {R"({"name":"a"})", defaults},
      {R"({"sample_name":"a","note":null})", defaults},
      {R"(["a"])", defaults},
      {R"(["a",16,"light",null])", defaults},
  };
  for (const auto& path : paths)
    for (const auto& c : cases) {
      auto r = path.read(c.text);
      ASSERT_TRUE(r) << path.name << " " << c.text << ": " << r.error().to_string();
      EXPECT_EQ(*r, c.expected) << path.name << " " << c.text;
    }
}

// [] lacks the required name, so length 0 is refused. Five elements are too many: the text path
// meets the fifth value at column 20, where it expects ], and only this case has a separate
// buffered message.
TEST(JsonRecord, ErrorsOnEveryPath) {
  struct Case {
    const char* text;
    const char* text_error;
    const char* value_error;  // also the buffered error unless given
    const char* buffered_error = nullptr;
  } cases[] = {
      {R"(null)", "invalid type: null, expected struct Sample at line 1 column 1",
       "invalid type: null, expected struct Sample"},
      {R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 1",
       "invalid type: string \"a\", expected struct Sample"},
      {R"({})", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"([])", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 4 elements"},
      {R"(["a",1,"dark",null,5])", "trailing characters at line 1 column 20",
       "invalid length 5, expected fewer elements in array", "invalid length 5, expected 4 elements in sequence"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 9",
       "invalid type: null, expected a string"},
      {R"({"name":"a","size":256})", "invalid value: integer `256`, expected u8 at line 1 column 22",
       "invalid value: integer `256`, expected u8"},
      {R"({"name":"a","size":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 21",
       "invalid value: integer `-1`, expected u8"},
      {R"({"name":"a","size":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 22",
       "invalid type: floating point `1.0`, expected u8"},
      {R"({"name":"a","size":"1"})", "invalid type: string \"1\", expected u8 at line 1 column 20",
       "invalid type: string \"1\", expected u8"},
      {R"({"name":"a","size":null})", "invalid type: null, expected u8 at line 1 column 20",
       "invalid type: null, expected u8"},
      {R"({"name":"a","shade":"Dark"})",
       "unknown variant `Dark`, expected one of `light`, `dark`, `auto` at line 1 column 26",
       "unknown variant `Dark`, expected one of `light`, `dark`, `auto`"},
      {R"({"name":"a","shade":{}})", "invalid value: map, expected map with a single key at line 1 column 22",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","shade":{"dark":null,"light":null}})",
       "invalid value: map, expected map with a single key at line 1 column 41",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","shade":{"dark":true}})", "invalid type: boolean `true`, expected unit at line 1 column 29",
       "invalid type: boolean `true`, expected unit"},
      {R"({"name":"a","shade":0})", "invalid type: integer `0`, expected string or map at line 1 column 21",
       "invalid type: integer `0`, expected string or map"},
      {R"({"name":"a","sample_name":"b"})", "duplicate field `name` at line 1 column 26",
       "duplicate field `name`"},
  };
  for (const auto& c : cases) {
    auto t = from_text(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().to_string(), c.text_error) << c.text;
    auto v = from_value(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().to_string(), c.value_error) << c.text;
    auto b = from_buffered(c.text);
    ASSERT_FALSE(b) << c.text;
    EXPECT_EQ(b.error().to_string(), c.buffered_error ? c.buffered_error : c.value_error) << c.text;
  }
}

// The text and buffered paths see both name members and refuse the second one; the generic value
// has already kept only the last.
TEST(JsonRecord, RepeatedKeyFailsInTextAndBufferedButLastWinsAsValue) {
  const char* text = R"({"name":"a","name":"b"})";
  EXPECT_EQ(from_text(text).error().to_string(), "duplicate field `name` at line 1 column 19");
  EXPECT_EQ(from_buffered(text).error().to_string(), "duplicate field `name`");
  EXPECT_EQ(from_value(text)->name, "b");
}

TEST(JsonRecord, ValuePathReportsTheFirstWrongKeyInByteOrder) {
  // "shade" sorts before "size": its error wins although it comes later.
  const char* text = R"({"size":256,"shade":1,"name":"a"})";
  // The generic value stores its keys sorted, so shade is checked before size, while the text path
  // meets size first.
  EXPECT_EQ(from_value(text).error().to_string(), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(from_text(text).error().message, "invalid value: integer `256`, expected u8");
}

TEST(JsonRecord, IntegerWidths) {
  struct Case {
    const char* number;
    std::vector<const char*> fit;
  } cases[] = {
      {"255", {"u8", "u16", "u32", "u64", "i16", "i32", "i64"}},
      {"256", {"u16", "u32", "u64", "i16", "i32", "i64"}},
      {"65536", {"u32", "u64", "i32", "i64"}},
      {"4294967295", {"u32", "u64", "i64"}},
      {"4294967296", {"u64", "i64"}},
      {"18446744073709551615", {"u64"}},
      {"18446744073709551616", {}},
      {"32767", {"u16", "u32", "u64", "i16", "i32", "i64"}},
      {"-32768", {"i16", "i32", "i64"}},
      {"-32769", {"i32", "i64"}},
      {"-2147483649", {"i64"}},
      {"-9223372036854775808", {"i64"}},
      {"-0", {}},
      {"1e2", {}},
  };
  // The same ValueIn is given to every reader, and fit collects the widths that accept the number.
  // 32767 is the largest i16 and -32769 lies one below its range; -0 and 1e2 fit none because they
  // parse as floating.
  for (const auto& c : cases) {
    auto v = parse_json_value(c.number);
    ASSERT_TRUE(v) << c.number;
    ValueIn in(*v);
    std::vector<const char*> fit;
    if (read_u8(in)) fit.push_back("u8");
    if (read_u16(in)) fit.push_back("u16");
    if (read_u32(in)) fit.push_back("u32");
    if (read_u64(in)) fit.push_back("u64");
    if (read_i16(in)) fit.push_back("i16");
    if (read_i32(in)) fit.push_back("i32");
    if (read_i64(in)) fit.push_back("i64");
    EXPECT_EQ(std::vector<std::string>(fit.begin(), fit.end()),
              std::vector<std::string>(c.fit.begin(), c.fit.end()))
        << c.number;
  }
  auto big = parse_json_value("-40000");
  ValueIn in(*big);
  // Out-of-range messages quote the number and name the width. Through TextIn they also carry the
  // position, where column 5 is the number's last digit.
  EXPECT_EQ(read_i16(in).error().message, "invalid value: integer `-40000`, expected i16");
  JsonCursor cursor("70000");
  TextIn text(cursor);
  EXPECT_EQ(read_u16(text).error().to_string(), "invalid value: integer `70000`, expected u16 at line 1 column 5");
}

TEST(JsonRecord, ListsAndAnyValues) {
  // list_of applies one reader to each element and fails at the first element that does not fit.
  auto list = parse_text(R"(["a","b"])", list_of(read_text));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parse_text(R"(["a",1])", list_of(read_text)).error().message, "invalid type: integer `1`, expected a string");
  EXPECT_EQ(parse_text("null", list_of(read_text)).error().message, "invalid type: null, expected a sequence");
  // read_json_any keeps any value; the dump shows the keys sorted.
  auto any = parse_text(R"({"b":[1,{"z":null}],"a":true})", read_json_any);
  ASSERT_TRUE(any);
  EXPECT_EQ(any->dump(), R"({"a":true,"b":[1,{"z":null}]})");
}

}  // namespace
}  // namespace vontre
