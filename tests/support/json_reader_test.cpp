/*
 * Checks the JSON reader through three entry points. JsonCursor reads a document piece by piece
 * (begin_object, next_key, read_number and so on), parse_json_value builds an nlohmann value, and
 * parse_json_buffered keeps object members in document order with repeats. The tests pin which
 * kind each number gets, the exact error text with line and column for every input RFC 8259
 * refuses, a depth limit of 127 levels counted from the document's top, and a skip_value that
 * passes through a million levels.
 */
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vontre {
namespace {

// Integers are unsigned_integer up to 2^64-1 and negative_integer down to -2^63. One past either
// end, a fraction, an exponent or -0 gives floating. 1e-400 underflows to 0 and is kept, while
// 1e400 is refused elsewhere as out of range.
TEST(JsonReader, NumberKinds) {
  using K = JsonNumber::Kind;
  struct Case {
    const char* text;
    K kind;
    double value;
  } cases[] = {
      {"0", K::unsigned_integer, 0},
      {"18446744073709551615", K::unsigned_integer, 18446744073709551615.0},
      {"18446744073709551616", K::floating, 18446744073709551616.0},
      {"-1", K::negative_integer, -1},
      {"-9223372036854775808", K::negative_integer, -9223372036854775808.0},
      {"-9223372036854775809", K::floating, -9223372036854775809.0},
      {"-0", K::floating, 0},
      {"1.0", K::floating, 1},
      {"1e2", K::floating, 100},
      {"-2.5E-1", K::floating, -0.25},
      {"1e-400", K::floating, 0},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.text);
    auto n = cursor.read_number();
    ASSERT_TRUE(n) << c.text << ": " << n.error().to_string();
    EXPECT_EQ(n->kind, c.kind) << c.text;
    // The value is read from the field that the kind selects. As doubles, 18446744073709551615
    // rounds to 2^64, so the first two big cases compare equal values and only the kind tells them
    // apart.
    double got = n->kind == K::floating ? n->f : n->kind == K::negative_integer ? double(n->i) : double(n->u);
    EXPECT_EQ(got, c.value) << c.text;
  }
  // -0 keeps its sign as a floating zero.
  JsonCursor minus_zero("-0");
  EXPECT_TRUE(std::signbit(minus_zero.read_number()->f));
}

// Kinds survive into the generic value: a non-negative integer stays unsigned, a negative one
// stays signed, and -0 and numbers past 2^64-1 become floats.
TEST(JsonReader, GenericValueKeepsNumberKinds) {
  auto v = parse_json_value(R"([1, -1, -0, 1.5, 18446744073709551616])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_integer());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
  EXPECT_TRUE((*v)[4].is_number_float());
}

TEST(JsonReader, RefusesWhatRfc8259Refuses) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1\n 2", "trailing characters at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"// c\n1", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 at line 1 column 2"},
      {"NaN", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto v = parse_json_value(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().to_string(), c.message) << c.text;
  }
}

TEST(JsonReader, AcceptsWhatRfc8259Accepts) {
  struct Case {
    std::string text;
    nlohmann::json expected;
  } cases[] = {
      {" \t\r\n1 \n", 1u},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\\u00e9\"", "/\b\f\n\r\t\"\\\xC3\xA9"},
      {"\"\xE2\x82\xAC\"", "\xE2\x82\xAC"},
      {"[true,false,null,{}]", nlohmann::json::array({true, false, nullptr, nlohmann::json::object()})},
  };
  for (const auto& c : cases) {
    auto v = parse_json_value(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
}

// The generic value keeps the last "a", and since nlohmann::json sorts its keys, it dumps a before
// b. The buffered form keeps all three members in document order, with the first "a" still an
// object.
TEST(JsonReader, RepeatedKeysLastWinsInGenericValueAndKeptWhenBuffered) {
  auto v = parse_json_value(R"({"b":1,"a":{"x":1},"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"a":2,"b":1})");
  auto b = parse_json_buffered(R"({"b":1,"a":{"x":1},"a":2})");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->members.size(), 3u);
  EXPECT_EQ(b->members[0].key, "b");
  EXPECT_EQ(b->members[1].value.kind, JsonKind::object);
  EXPECT_EQ(b->members[2].value.number, JsonNumber::from_unsigned(2));
}

// nested(3) is [[[]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// nested(128) fails at column 128, the 128th '[', so at most 127 containers may be open. The
// buffered parser has the same limit.
TEST(JsonReader, DepthLimitIs127Levels) {
  EXPECT_TRUE(parse_json_value(nested(127)));
  auto deep = parse_json_value(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse_json_buffered(nested(127)));
  EXPECT_FALSE(parse_json_buffered(nested(128)));
}

TEST(JsonReader, ValuesReadAtTheCursorCountFromTheTop) {
  // 100 levels opened by hand, then a value of 27 levels fits and 28 does not.
  for (std::size_t inner : {27u, 28u}) {
    std::string text = std::string(100, '[') + nested(inner) + std::string(100, ']');
    JsonCursor cursor(text);
    // Each begin_array plus next_element opens one level by hand. read_json therefore starts at
    // depth 100, and 100 + 27 = 127 is allowed while 128 is not.
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(cursor.begin_array());
      ASSERT_TRUE(*cursor.next_element());
    }
    EXPECT_EQ(bool(cursor.read_json()), inner == 27) << inner;
  }
}

// skip_value passes over a million nested arrays, far past the 127-level limit, and returns the
// cursor to depth 1 inside the outer object.
TEST(JsonReader, SkipsAMillionLevelsWithoutCountingOrRecursing) {
  const std::size_t depth = 1000000;
  std::string text = "{\"deep\":" + std::string(depth, '[') + "{\"k\":\"v\"}" + std::string(depth, ']') + ",\"b\":true}";
  JsonCursor cursor(text);
  ASSERT_TRUE(cursor.begin_object());
  EXPECT_EQ(**cursor.next_key(), "deep");
  ASSERT_TRUE(cursor.skip_value());
  EXPECT_EQ(cursor.depth(), 1u);
  EXPECT_EQ(**cursor.next_key(), "b");
  EXPECT_TRUE(*cursor.read_bool());
  EXPECT_FALSE(*cursor.next_key());
  EXPECT_TRUE(cursor.finish());

  // One ']' short, so the skip reaches the end of the text while still inside a list.
  std::string broken = std::string(depth, '[') + "1" + std::string(depth - 1, ']');
  JsonCursor bad(broken);
  auto skipped = bad.skip_value();
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message, "EOF while parsing a list");
}

// next_element and next_key report false at the closing bracket, and read_json takes a whole
// nested value. finish succeeds once depth is back to 0.
TEST(JsonReader, CursorObjectsAndArrays) {
  JsonCursor cursor(R"( { "a" : [1, "x"], "b": {} } )");
  ASSERT_TRUE(cursor.begin_object());
  EXPECT_EQ(**cursor.next_key(), "a");
  ASSERT_TRUE(cursor.begin_array());
  EXPECT_TRUE(*cursor.next_element());
  EXPECT_EQ(cursor.read_number()->u, 1u);
  EXPECT_TRUE(*cursor.next_element());
  EXPECT_EQ(*cursor.read_string(), "x");
  EXPECT_FALSE(*cursor.next_element());
  EXPECT_EQ(**cursor.next_key(), "b");
  auto b = cursor.read_json();
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->is_object());
  EXPECT_FALSE(*cursor.next_key());
  EXPECT_EQ(cursor.depth(), 0u);
  EXPECT_TRUE(cursor.finish());
}

}  // namespace
}  // namespace vontre
