/*
 * Writes JSON text into a string, either compact or indented two spaces per nesting level. A stack
 * of frames, one per open object or array, counts the values written so far, so a comma goes
 * before every value but the first. key writes its own comma and newline and sets after_key_, so
 * the value that follows skips both. Callers must pair begin and end calls and call key before
 * each value inside an object. value() replays a generic nlohmann::json through the same calls.
 */
#include "support/json_writer.h"

namespace vontre {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Start of the pending stretch of bytes that need no escape.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s.substr(run));
  out += '"';
}

void JsonWriter::newline() {
  out_ += '\n';
  // Indents by the current depth: inside a two-deep nest, a value gets four spaces.
  out_.append(stack_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value gets no comma and no newline.
  if (stack_.empty()) return;
  // Post-increment: the first value sees count 0, so it gets no comma.
  if (stack_.back().count++ > 0) out_ += ',';
  if (pretty_) newline();
}

void JsonWriter::open(char c, bool object) {
  before_value();
  out_ += c;
  stack_.push_back(Frame{object, 0});
}

void JsonWriter::close(char c) {
  Frame frame = stack_.back();
  stack_.pop_back();
  // An empty container closes on the same line, giving {} or [].
  if (frame.count > 0 && pretty_) newline();
  out_ += c;
}

JsonWriter& JsonWriter::begin_object() {
  open('{', true);
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  open('[', false);
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view key) {
  if (stack_.back().count++ > 0) out_ += ',';
  if (pretty_) newline();
  append_json_string(out_, key);
  // Pretty mode adds a space after the colon; compact mode does not.
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  return *this;
}
JsonWriter& JsonWriter::number(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}
JsonWriter& JsonWriter::number(std::int64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}
JsonWriter& JsonWriter::number(double n) {
  before_value();
  out_ += nlohmann::json(n).dump();
  return *this;
}
JsonWriter& JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      begin_object();
      // Keys follow nlohmann's iteration order, which for the default object type is sorted by
      // key.
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      return end_object();
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      return end_array();
    case nlohmann::json::value_t::string: return string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: return boolean(v.get<bool>());
    case nlohmann::json::value_t::number_unsigned: return number(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer: return number(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return number(v.get<double>());
    // Null, and any other type such as binary, is written as null.
    default: return null();
  }
}

std::string dump_json_compact(const nlohmann::json& value) {
  // An indent of -1 gives no whitespace. Replace swaps invalid UTF-8 for replacement characters
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json_pretty(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vontre
