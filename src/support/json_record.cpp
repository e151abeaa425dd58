/*
 * Builds the error texts for records and enumerations, and implements the out-of-line parts of the
 * three input kinds. describe_value names a generic value and a buffered value in the same words,
 * so invalid_type messages from ValueIn and BufferedIn read alike. Each read_enum_index overload
 * accepts either a bare name string or a single-key map whose value is null, and returns the
 * name's position in the EnumSpec. The text overload consumes the whole value through the cursor
 * while it checks.
 */
#include "support/json_record.h"

namespace vontre {

// With names {a, b} and name "x" this gives "unknown variant `x`, expected `a` or `b`". With one
// name the "or" is dropped, and with three or more the list becomes "one of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out.append(name);
  // With no names the message ends "there are no variants" and no list is written.
  if (names.empty()) return out.append("`, there are no variants");
  out.append("`, expected ");
  auto quote = [&](std::string_view n) { out.append("`").append(n).append("`"); };
  if (names.size() == 1) {
    quote(names[0]);
  } else if (names.size() == 2) {
    quote(names[0]);
    out.append(" or ");
    quote(names[1]);
  } else {
    out.append("one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out.append(", ");
      quote(names[i]);
    }
  }
  return out;
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string count_elements(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string with_elements(std::string_view expecting, std::size_t count) {
  return std::string(expecting) + " with " + count_elements(count);
}

namespace {

std::string quoted(const std::string& s) {
  // Going through nlohmann::json gives the string JSON quotes and escapes. The replace handler
  // substitutes invalid UTF-8 instead of throwing while an error message is built.
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A non-negative signed integer is mapped to the unsigned kind, so 5 stored signed and 5 stored
// unsigned both describe and range-check the same way. Only values below zero take the negative
// kind.
JsonNumber number_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return JsonNumber::from_unsigned(v.get<std::uint64_t>());
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    return i >= 0 ? JsonNumber::from_unsigned(static_cast<std::uint64_t>(i)) : JsonNumber::from_negative(i);
  }
  return JsonNumber::from_float(v.get<double>());
}

// Recurses through arrays and objects. Because members are assigned by key, a repeated key in the
// buffered value keeps only its last value in the result.
nlohmann::json to_generic(const BufferedValue& v) {
  // Buffered values are limited by the reader's nesting limit.
  switch (v.kind) {
    case JsonKind::null: return nullptr;
    case JsonKind::boolean: return v.boolean;
    case JsonKind::number:
      switch (v.number.kind) {
        case JsonNumber::Kind::unsigned_integer: return v.number.u;
        case JsonNumber::Kind::negative_integer: return v.number.i;
        case JsonNumber::Kind::floating: return v.number.f;
      }
      // A number kind outside the three handled cases yields null.
      return nullptr;
    case JsonKind::string: return v.string;
    case JsonKind::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& e : v.elements) out.push_back(to_generic(e));
      return out;
    }
    case JsonKind::object: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& m : v.members) out[m.key] = to_generic(m.value);
      return out;
    }
  }
  return nullptr;
}

std::string invalid_type_message(const std::string& unexpected, std::string_view expected) {
  return "invalid type: " + unexpected + ", expected " + std::string(expected);
}

// Used both for an empty map and for a map with more than one key.
const std::string single_key = "invalid value: map, expected map with a single key";

}  // namespace

std::string describe_value(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.get<bool>() ? "boolean `true`" : "boolean `false`";
  // Numbers go through describe_number, so they read the same as in IntegerReader's errors.
  if (v.is_number()) return describe_number(number_of(v));
  if (v.is_string()) return "string " + quoted(v.get_ref<const std::string&>());
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return "unknown value";
}

std::string describe_value(const BufferedValue& v) {
  switch (v.kind) {
    case JsonKind::null: return "null";
    case JsonKind::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
    case JsonKind::number: return describe_number(v.number);
    case JsonKind::string: return "string " + quoted(v.string);
    case JsonKind::array: return "sequence";
    case JsonKind::object: return "map";
  }
  return "unknown value";
}

// Integer, unsigned and float storage all collapse to number. Any other nlohmann type, such as
// binary or discarded, is reported as an error instead of guessed.
JsonResult<JsonKind> ValueIn::kind() const {
  switch (v_.type()) {
    case nlohmann::json::value_t::null: return JsonKind::null;
    case nlohmann::json::value_t::boolean: return JsonKind::boolean;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return JsonKind::number;
    case nlohmann::json::value_t::string: return JsonKind::string;
    case nlohmann::json::value_t::array: return JsonKind::array;
    case nlohmann::json::value_t::object: return JsonKind::object;
    default: return err(JsonError{"unsupported JSON value"});
  }
}

JsonError ValueIn::invalid_type(std::string_view expected) const {
  return JsonError{invalid_type_message(describe_value(v_), expected)};
}

JsonResult<JsonNumber> ValueIn::number() const { return number_of(v_); }

JsonError BufferedIn::invalid_type(std::string_view expected) const {
  return JsonError{invalid_type_message(describe_value(v_), expected)};
}

JsonResult<nlohmann::json> BufferedIn::json() const { return to_generic(v_); }

// Linear scan with byte-for-byte comparison; if a name appears twice, the first index wins.
std::optional<std::size_t> EnumSpec::find(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

// Text path: peek the kind, then either read a string, or open an object and require exactly one
// key, a null value and an end of map. With names {a, b}, {"b":null} gives 1, while
// {"b":null,"a":null} fails with single_key only after b is matched and its null consumed.
JsonResult<std::size_t> read_enum_index(TextIn& in, const EnumSpec& spec) {
  JsonCursor& c = in.cursor();
  auto k = c.peek_kind();
  if (!k) return k.propagate();
  if (*k == JsonKind::string) {
    auto name = c.read_string();
    if (!name) return name.propagate();
    if (auto index = spec.find(*name)) return *index;
    return err(c.error_here(unknown_variant_message(*name, spec.names)));
  }
  if (*k != JsonKind::object) return err(c.invalid_type("string or map"));
  if (auto s = c.begin_object(); !s) return s.propagate();
  auto key = c.next_key();
  if (!key) return key.propagate();
  // An empty map {} ends before any key and gets the single-key error.
  if (!*key) return err(c.error_here(single_key));
  auto index = spec.find(**key);
  if (!index) return err(c.error_here(unknown_variant_message(**key, spec.names)));
  auto vk = c.peek_kind();
  if (!vk) return vk.propagate();
  // The kind is peeked before read_null, so a non-null value is reported as an invalid type naming
  // what was found.
  if (*vk != JsonKind::null) return err(c.invalid_type("unit"));
  if (auto s = c.read_null(); !s) return s.propagate();
  auto more = c.next_key();
  if (!more) return more.propagate();
  if (*more) return err(c.error_here(single_key));
  return *index;
}

// Generic path: the map's size is checked before the name is looked up, so {"zz":null,"a":null}
// reports single_key, not an unknown variant.
JsonResult<std::size_t> read_enum_index(const ValueIn& in, const EnumSpec& spec) {
  const nlohmann::json& v = in.value();
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    if (auto index = spec.find(name)) return *index;
    return err(JsonError{unknown_variant_message(name, spec.names)});
  }
  if (!v.is_object()) return err(in.invalid_type("string or map"));
  if (v.size() != 1) return err(JsonError{single_key});
  auto it = v.begin();
  auto index = spec.find(it.key());
  if (!index) return err(JsonError{unknown_variant_message(it.key(), spec.names)});
  // A temporary ValueIn over the member's value lets the message describe that value instead of
  // the map.
  if (!it.value().is_null()) return err(ValueIn(it.value()).invalid_type("unit"));
  return *index;
}

// Buffered members keep repeated keys, so {"a":null,"a":null} has two members and fails the
// single-key check here.
JsonResult<std::size_t> read_enum_index(const BufferedIn& in, const EnumSpec& spec) {
  const BufferedValue& v = in.value();
  if (v.kind == JsonKind::string) {
    if (auto index = spec.find(v.string)) return *index;
    return err(JsonError{unknown_variant_message(v.string, spec.names)});
  }
  if (v.kind != JsonKind::object) return err(in.invalid_type("string or map"));
  if (v.members.size() != 1) return err(JsonError{single_key});
  const auto& member = v.members.front();
  auto index = spec.find(member.key);
  if (!index) return err(JsonError{unknown_variant_message(member.key, spec.names)});
  if (member.value.kind != JsonKind::null) return err(BufferedIn(member.value).invalid_type("unit"));
  return *index;
}

}  // namespace vontre
