// JSON writers: a streaming writer for records in the file form (two-space
// indentation, ": ", one member per line, "[]" and "{}" for empty containers,
// no final line end) and the compact reply form, and the compact byte-sorted
// form of generic values. Strings: quote and backslash escaped, \b \f \n \r \t,
// other controls as \u00xx (lower-case hex), everything else as raw UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vontre {

// Appends s as a JSON string literal.
void append_json_string(std::string& out, std::string_view s);

class JsonWriter {
 public:
  enum class Style : std::uint8_t { pretty, compact };
  explicit JsonWriter(Style style) : pretty_(style == Style::pretty) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view key);

  JsonWriter& string(std::string_view s);
  JsonWriter& number(std::uint64_t n);
  JsonWriter& number(std::int64_t n);
  JsonWriter& number(double n);
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  // A generic value, written in this writer's style (keys in byte order).
  JsonWriter& value(const nlohmann::json& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();
  void open(char c, bool object);
  void close(char c);

  struct Frame {
    bool object;
    std::size_t count;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Frame> stack_;
  std::string out_;
};

// Compact text of a generic value (objects in byte order of their keys).
std::string dump_json_compact(const nlohmann::json& value);
// The file form of a generic value.
std::string dump_json_pretty(const nlohmann::json& value);

}  // namespace vontre
