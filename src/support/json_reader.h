// Strict JSON text reading: a pull cursor over a text (RFC 8259 exactly, valid
// UTF-8, no byte-order mark, the whole-text rule, a nesting limit of 127 levels,
// number kinds kept), the buffered value that keeps an object's entries in
// order with repeated keys, and parse_json_value, the generic nlohmann::json
// reader with the same strictness (last value of a repeated key wins).
// Nothing here recurses on the input's nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace vontre {

// A reading error; line 0 means the error has no text position.
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "message at line L column C", or the message alone without a position.
  std::string to_string() const;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = Result<T, JsonError>;
using JsonStatus = Status<JsonError>;

// A JSON number with its kind: an unsigned integer that fits 64 bits, a
// negative integer that fits a signed 64 bits, or a float (fraction, exponent,
// "-0", or an integer beyond those ranges).
struct JsonNumber {
  enum class Kind : std::uint8_t { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  static JsonNumber from_unsigned(std::uint64_t v) { return {Kind::unsigned_integer, v, 0, 0.0}; }
  static JsonNumber from_negative(std::int64_t v) { return {Kind::negative_integer, 0, v, 0.0}; }
  static JsonNumber from_float(double v) { return {Kind::floating, 0, 0, v}; }
  bool operator==(const JsonNumber&) const = default;
};

// How an error names a number: "integer `5`", "integer `-1`", "floating point `1.5`".
std::string describe_number(const JsonNumber& n);

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };

struct BufferedMember;

// A JSON value kept as read: objects as ordered entry lists (repeated keys
// kept), arrays as element lists, numbers with their kind.
struct BufferedValue {
  JsonKind kind = JsonKind::null;
  bool boolean = false;
  JsonNumber number;
  std::string string;
  std::vector<BufferedValue> elements;
  std::vector<BufferedMember> members;

  bool operator==(const BufferedValue&) const;
};

struct BufferedMember {
  std::string key;
  BufferedValue value;
  bool operator==(const BufferedMember&) const = default;
};

inline bool BufferedValue::operator==(const BufferedValue& o) const {
  return kind == o.kind && boolean == o.boolean && number == o.number && string == o.string &&
         elements == o.elements && members == o.members;
}

// The buffered form of a generic value (keys in the value's byte order).
BufferedValue to_buffered(const nlohmann::json& value);

// The deepest nesting of objects and arrays the reader accepts.
inline constexpr std::size_t json_max_depth = 127;

// A pull cursor over one JSON text. Every object or array entered through
// begin_object/begin_array, read_buffered or read_json counts one level;
// entering level 128 fails with "recursion limit exceeded". skip_value does
// not count and keeps its own heap stack, so any depth can be skipped.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The kind of the value at the position (white space skipped), or an error
  // when no value starts there.
  JsonResult<JsonKind> peek_kind();

  JsonStatus read_null();
  JsonResult<bool> read_bool();
  JsonResult<JsonNumber> read_number();
  JsonResult<std::string> read_string();

  // '{' and one level deeper.
  JsonStatus begin_object();
  // The next key (its ':' consumed), or nullopt at '}' (consumed, one level up).
  JsonResult<std::optional<std::string>> next_key();
  // '[' and one level deeper.
  JsonStatus begin_array();
  // True when an element follows (not consumed); false at ']' (consumed, one level up).
  JsonResult<bool> next_element();

  // Skips one well-formed value of any depth without counting levels.
  JsonStatus skip_value();
  // Reads one value into the buffered form, counting levels.
  JsonResult<BufferedValue> read_buffered();
  // Reads one value as a generic value, counting levels (last repeated key wins).
  JsonResult<nlohmann::json> read_json();

  // The whole-text rule: only white space may follow.
  JsonStatus finish();

  // Errors at the position reached ("... at line L column C"): error_here
  // counts the bytes consumed, error_at_next also the next byte.
  JsonError error_here(std::string message) const;
  JsonError error_at_next(std::string message);
  // Gives an error without a position the position reached.
  JsonError fix_position(JsonError e) const;
  // "invalid type: <the value at the position>, expected <expected>".
  JsonError invalid_type(std::string_view expected);

  std::size_t depth() const { return depth_; }
  // The deepest level any value read or skipped so far reached (skipped ones counted too).
  std::size_t deepest() const { return deepest_; }
  std::size_t offset() const { return pos_; }

 private:
  template <class Builder>
  JsonStatus walk(Builder& builder, bool count_depth);
  void skip_white_space();
  JsonStatus enter();
  JsonStatus expect_literal(std::string_view word);
  JsonResult<std::string> scan_string(bool keep);
  JsonResult<std::string> read_key_and_colon();
  JsonError position_error(std::string message, std::size_t offset) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
  bool after_open_ = false;  // between begin_object/begin_array and the first next_key/next_element
};

// Parses a whole text as one generic value with the cursor's strictness; every
// level counts (127 at most).
JsonResult<nlohmann::json> parse_json_value(std::string_view text);

// Parses a whole text into the buffered form.
JsonResult<BufferedValue> parse_json_buffered(std::string_view text);

}  // namespace vontre
