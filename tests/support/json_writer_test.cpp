/*
 * Checks that JsonWriter's streaming calls produce the same bytes as nlohmann::json dumps.
 * write_sample drives one writer through every value kind, empty and filled containers, and
 * chained key-then-value calls. The pretty and compact results are compared against a literal and
 * against ordered_json dump() and dump(2). Other tests compare append_json_string with
 * dump_json_compact for control characters, and show that generic values come out with object keys
 * in byte order.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

namespace vontre {
namespace {

// Every key() here is followed by one value or opened container, and every begin_* is closed by
// its end_*. The list mixes an object and a string to test the separators between unlike array
// items.
void write_sample(JsonWriter& w) {
  w.begin_object();
  w.key("name").string("a\"b\\c/d\n\xC3\xA9");
  w.key("count").number(std::uint64_t{3});
  w.key("delta").number(std::int64_t{-4});
  w.key("on").boolean(false);
  w.key("none").null();
  // Empty containers must come out as [] and {} with no inner newline in the pretty form, as the
  // expected text below shows.
  w.key("empty").begin_array().end_array();
  w.key("nothing").begin_object().end_object();
  w.key("list").begin_array();
  w.begin_object().key("x").number(std::uint64_t{1}).end_object();
  w.string("y");
  w.end_array();
  w.end_object();
}

TEST(JsonWriter, FileFormByteForByte) {
  JsonWriter w(JsonWriter::Style::pretty);
  write_sample(w);
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"name\": \"a\\\"b\\\\c/d\\n\xC3\xA9\",\n"
            "  \"count\": 3,\n"
            "  \"delta\": -4,\n"
            "  \"on\": false,\n"
            "  \"none\": null,\n"
            "  \"empty\": [],\n"
            "  \"nothing\": {},\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"x\": 1\n"
            "    },\n"
            "    \"y\"\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, CompactFormMatchesNlohmannOrderedDump) {
  JsonWriter w(JsonWriter::Style::compact);
  write_sample(w);
  // ordered_json keeps insertion order, so its dump follows the same key order the writer used;
  // plain json would sort the keys.
  nlohmann::ordered_json expected = {
      {"name", "a\"b\\c/d\n\xC3\xA9"}, {"count", 3}, {"delta", -4}, {"on", false}, {"none", nullptr},
      {"empty", nlohmann::ordered_json::array()}, {"nothing", nlohmann::ordered_json::object()},
      {"list", {{{"x", 1}}, "y"}}};
  EXPECT_EQ(w.text(), expected.dump());
  JsonWriter p(JsonWriter::Style::pretty);
  write_sample(p);
  // dump(2) indents by two spaces and puts ": " after keys, which is the layout the pretty style
  // must match.
  EXPECT_EQ(p.text(), expected.dump(2));
}

TEST(JsonWriter, EscapesEveryControlCharacterLikeTheValueWriter) {
  std::string all;
  // All 128 ASCII bytes, including NUL and DEL, followed by non-ASCII bytes that must pass through
  // unescaped.
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  all += "\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string ours;
  append_json_string(ours, all);
  EXPECT_EQ(ours, dump_json_compact(nlohmann::json(all)));
  EXPECT_NE(ours.find("\\u001f"), std::string::npos);
  EXPECT_NE(ours.find("\\b\\t\\n\\u000b\\f\\r"), std::string::npos);
  // DEL is not a JSON control character, so it stays a raw byte.
  EXPECT_NE(ours.find("\x7F"), std::string::npos);
}

TEST(JsonWriter, GenericValuesInByteOrder) {
  auto v = nlohmann::json::parse(R"({"b":1,"a":{"d":[],"c":"x"},"B":null})");
  // Keys are ordered by byte value at every nesting level, so uppercase "B" comes before "a" and
  // "b".
  EXPECT_EQ(dump_json_compact(v), R"({"B":null,"a":{"c":"x","d":[]},"b":1})");
  JsonWriter w(JsonWriter::Style::compact);
  w.value(v);
  EXPECT_EQ(w.text(), dump_json_compact(v));
}

}  // namespace
}  // namespace vontre
