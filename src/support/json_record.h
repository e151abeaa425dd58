// The record-reading toolkit: one description of a record (its expecting text
// and its fields in declaration order, each with key, optional alias key,
// required or defaulted, and its reader) read on all three paths: straight
// from text (TextIn over a JsonCursor), from a generic nlohmann::json value
// (ValueIn) and from a buffered value (BufferedIn). Object and array forms,
// enumerations by name or as a single-key map with a null value, integer
// widths, null rules, aliases and defaults all live here.
//
// Path differences: text detects repeated keys and reports an over-long array
// as "trailing characters" at the extra element; the generic value visits keys
// in byte order and reports an over-long array with "fewer elements in array";
// the buffered value visits entries in order (repeated keys detected) and
// reports an over-long array as "expected N elements in sequence".
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"

namespace vontre {

// "unknown variant `x`, expected one of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);
// "invalid length N, expected <expected>".
std::string invalid_length_message(std::size_t length, std::string_view expected);
// "1 element", "N elements".
std::string count_elements(std::size_t count);
// "<expecting> with N element(s)".
std::string with_elements(std::string_view expecting, std::size_t count);
// How an error names a generic / buffered value ("null", "boolean `true`", "map"...).
std::string describe_value(const nlohmann::json& value);
std::string describe_value(const BufferedValue& value);

// A value read straight from the text, at the cursor's position.
class TextIn {
 public:
  static constexpr bool positioned = true;
  explicit TextIn(JsonCursor& cursor) : c_(cursor) {}
  JsonCursor& cursor() { return c_; }

  JsonResult<JsonKind> kind() { return c_.peek_kind(); }
  JsonError invalid_type(std::string_view expected) { return c_.invalid_type(expected); }
  JsonError error(std::string message) { return c_.error_here(std::move(message)); }

  JsonStatus null() { return c_.read_null(); }
  JsonResult<bool> boolean() { return c_.read_bool(); }
  JsonResult<JsonNumber> number() { return c_.read_number(); }
  JsonResult<std::string> string() { return c_.read_string(); }
  JsonResult<nlohmann::json> json() { return c_.read_json(); }
  JsonResult<BufferedValue> buffered() { return c_.read_buffered(); }

  // Calls f(TextIn&) for every element of the array at the position.
  template <class F>
  JsonStatus elements(F&& f) {
    if (auto s = c_.begin_array(); !s) return s;
    while (true) {
      auto more = c_.next_element();
      if (!more) return more.propagate();
      if (!*more) return {};
      TextIn element(c_);
      if (auto s = f(element); !s) return s;
    }
  }

 private:
  JsonCursor& c_;
};

// A generic value (keys in byte order, one entry per key).
class ValueIn {
 public:
  static constexpr bool positioned = false;
  explicit ValueIn(const nlohmann::json& value) : v_(value) {}
  const nlohmann::json& value() const { return v_; }

  JsonResult<JsonKind> kind() const;
  JsonError invalid_type(std::string_view expected) const;
  JsonError error(std::string message) const { return JsonError{std::move(message)}; }

  JsonStatus null() const { return {}; }
  JsonResult<bool> boolean() const { return v_.get<bool>(); }
  JsonResult<JsonNumber> number() const;
  JsonResult<std::string> string() const { return v_.get_ref<const std::string&>(); }
  JsonResult<nlohmann::json> json() const { return v_; }
  JsonResult<BufferedValue> buffered() const { return to_buffered(v_); }

  template <class F>
  JsonStatus elements(F&& f) const {
    for (const auto& e : v_) {
      ValueIn element(e);
      if (auto s = f(element); !s) return s;
    }
    return {};
  }

 private:
  const nlohmann::json& v_;
};

// A buffered value (object entries in order, repeated keys kept).
class BufferedIn {
 public:
  static constexpr bool positioned = false;
  explicit BufferedIn(const BufferedValue& value) : v_(value) {}
  const BufferedValue& value() const { return v_; }

  JsonResult<JsonKind> kind() const { return v_.kind; }
  JsonError invalid_type(std::string_view expected) const;
  JsonError error(std::string message) const { return JsonError{std::move(message)}; }

  JsonStatus null() const { return {}; }
  JsonResult<bool> boolean() const { return v_.boolean; }
  JsonResult<JsonNumber> number() const { return v_.number; }
  JsonResult<std::string> string() const { return v_.string; }
  JsonResult<nlohmann::json> json() const;
  JsonResult<BufferedValue> buffered() const { return v_; }

  template <class F>
  JsonStatus elements(F&& f) const {
    for (const auto& e : v_.elements) {
      BufferedIn element(e);
      if (auto s = f(element); !s) return s;
    }
    return {};
  }

 private:
  const BufferedValue& v_;
};

// ---------------------------------------------------------------------------
// Value readers: function objects callable with any of the three inputs.

struct TextReader {
  template <class In>
  JsonResult<std::string> operator()(In& in) const {
    auto k = in.kind();
    if (!k) return k.propagate();
    if (*k != JsonKind::string) return err(in.invalid_type("a string"));
    return in.string();
  }
};
inline constexpr TextReader read_text{};

struct BooleanReader {
  template <class In>
  JsonResult<bool> operator()(In& in) const {
    auto k = in.kind();
    if (!k) return k.propagate();
    if (*k != JsonKind::boolean) return err(in.invalid_type("a boolean"));
    return in.boolean();
  }
};
inline constexpr BooleanReader read_boolean{};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

// A JSON integer (no fraction or exponent) within T's range.
template <class T>
struct IntegerReader {
  template <class In>
  JsonResult<T> operator()(In& in) const {
    constexpr std::string_view name = integer_name<T>();
    auto k = in.kind();
    if (!k) return k.propagate();
    if (*k != JsonKind::number) return err(in.invalid_type(name));
    auto n = in.number();
    if (!n) return n.propagate();
    const JsonNumber& v = *n;
    if (v.kind == JsonNumber::Kind::floating)
      return err(in.error("invalid type: " + describe_number(v) + ", expected " + std::string(name)));
    if (v.kind == JsonNumber::Kind::unsigned_integer) {
      if (v.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v.u);
    } else if constexpr (std::is_signed_v<T>) {
      if (v.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) return static_cast<T>(v.i);
    }
    return err(in.error("invalid value: " + describe_number(v) + ", expected " + std::string(name)));
  }
};
inline constexpr IntegerReader<std::uint8_t> read_u8{};
inline constexpr IntegerReader<std::uint16_t> read_u16{};
inline constexpr IntegerReader<std::uint32_t> read_u32{};
inline constexpr IntegerReader<std::uint64_t> read_u64{};
inline constexpr IntegerReader<std::int16_t> read_i16{};
inline constexpr IntegerReader<std::int32_t> read_i32{};
inline constexpr IntegerReader<std::int64_t> read_i64{};

// Any value, kept as a generic value (read_json_any) or buffered (read_buffered_any).
struct AnyJsonReader {
  template <class In>
  JsonResult<nlohmann::json> operator()(In& in) const { return in.json(); }
};
inline constexpr AnyJsonReader read_json_any{};
struct AnyBufferedReader {
  template <class In>
  JsonResult<BufferedValue> operator()(In& in) const { return in.buffered(); }
};
inline constexpr AnyBufferedReader read_buffered_any{};

// A JSON array whose elements are read by Elem; "a sequence" otherwise.
template <class Elem>
struct ListReader {
  Elem elem;
  template <class In>
  auto operator()(In& in) const {
    using T = typename std::decay_t<decltype(elem(in))>::value_type;
    using R = JsonResult<std::vector<T>>;
    auto k = in.kind();
    if (!k) return R(k.propagate());
    if (*k != JsonKind::array) return R(err(in.invalid_type("a sequence")));
    std::vector<T> out;
    auto s = in.elements([&](auto& element) -> JsonStatus {
      auto v = elem(element);
      if (!v) return v.propagate();
      out.push_back(std::move(v).value());
      return {};
    });
    if (!s) return R(s.propagate());
    return R(std::move(out));
  }
};
template <class Elem>
ListReader<Elem> list_of(Elem elem) {
  return ListReader<Elem>{elem};
}

// null gives nullopt; anything else is read by Inner.
template <class Inner>
struct NullableReader {
  Inner inner;
  template <class In>
  auto operator()(In& in) const {
    using T = typename std::decay_t<decltype(inner(in))>::value_type;
    using R = JsonResult<std::optional<T>>;
    auto k = in.kind();
    if (!k) return R(k.propagate());
    if (*k == JsonKind::null) {
      if (auto s = in.null(); !s) return R(s.propagate());
      return R(std::optional<T>{});
    }
    auto v = inner(in);
    if (!v) return R(v.propagate());
    return R(std::optional<T>(std::move(v).value()));
  }
};
template <class Inner>
NullableReader<Inner> nullable(Inner inner) {
  return NullableReader<Inner>{inner};
}

// ---------------------------------------------------------------------------
// Enumerations: a string holding a name, or a map with a single key (the
// name) whose value is null. Names are matched byte for byte.

struct EnumSpec {
  std::vector<std::string_view> names;
  std::optional<std::size_t> find(std::string_view name) const;
};

JsonResult<std::size_t> read_enum_index(TextIn& in, const EnumSpec& spec);
JsonResult<std::size_t> read_enum_index(const ValueIn& in, const EnumSpec& spec);
JsonResult<std::size_t> read_enum_index(const BufferedIn& in, const EnumSpec& spec);

template <class E>
struct EnumReader {
  const EnumSpec* spec;
  template <class In>
  JsonResult<E> operator()(In& in) const {
    auto index = read_enum_index(in, *spec);
    if (!index) return index.propagate();
    return static_cast<E>(*index);
  }
};

// ---------------------------------------------------------------------------
// Records

enum class Presence : std::uint8_t { required, defaulted };

template <class R>
struct FieldSpec {
  std::string key;
  std::string alias;  // empty: none
  Presence presence = Presence::required;
  std::function<JsonStatus(R&, TextIn&)> text;
  std::function<JsonStatus(R&, const ValueIn&)> value;
  std::function<JsonStatus(R&, const BufferedIn&)> buffered;

  JsonStatus read(R& r, TextIn& in) const { return text(r, in); }
  JsonStatus read(R& r, const ValueIn& in) const { return value(r, in); }
  JsonStatus read(R& r, const BufferedIn& in) const { return buffered(r, in); }
};

// A field whose value fn(R&, In&) sets (fn is called with each input kind).
template <class R, class Fn>
FieldSpec<R> field_with(std::string key, Presence presence, Fn fn, std::string alias = {}) {
  FieldSpec<R> f;
  f.key = std::move(key);
  f.alias = std::move(alias);
  f.presence = presence;
  f.text = [fn](R& r, TextIn& in) { return fn(r, in); };
  f.value = [fn](R& r, const ValueIn& in) { return fn(r, in); };
  f.buffered = [fn](R& r, const BufferedIn& in) { return fn(r, in); };
  return f;
}

// A field stored in a member, read by reader.
template <class R, class T, class Reader>
FieldSpec<R> field(std::string key, T R::*member, Reader reader, Presence presence = Presence::required,
                   std::string alias = {}) {
  return field_with<R>(
      std::move(key), presence,
      [member, reader](R& r, auto& in) -> JsonStatus {
        auto v = reader(in);
        if (!v) return v.propagate();
        r.*member = std::move(v).value();
        return {};
      },
      std::move(alias));
}

// A record: its expecting text ("struct GridButton") and its fields in
// declaration order. A default-constructed R holds the defaults.
template <class R>
struct RecordSpec {
  std::string expecting;
  std::vector<FieldSpec<R>> fields;

  std::optional<std::size_t> find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].key == key || (!fields[i].alias.empty() && fields[i].alias == key)) return i;
    return std::nullopt;
  }
  std::string array_expecting() const { return with_elements(expecting, fields.size()); }
};

namespace record_detail {

template <class R, class In>
JsonStatus check_missing(const RecordSpec<R>& spec, const std::vector<char>& seen, In& in) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (!seen[i] && spec.fields[i].presence == Presence::required)
      return err(in.error("missing field `" + spec.fields[i].key + "`"));
  return {};
}

// The array ended before field `from`: defaults, unless a required field is absent.
template <class R, class In>
JsonStatus check_short(const RecordSpec<R>& spec, std::size_t from, In& in) {
  for (std::size_t j = from; j < spec.fields.size(); ++j)
    if (spec.fields[j].presence == Presence::required)
      return err(in.error(invalid_length_message(j, spec.array_expecting())));
  return {};
}

template <class R>
JsonStatus duplicate(const FieldSpec<R>& f, auto& in) {
  return err(in.error("duplicate field `" + f.key + "`"));
}

}  // namespace record_detail

// Reads the fields of a record from a sequence of buffered elements (the
// array form), e.g. what follows an enumeration tag.
template <class R>
JsonResult<R> read_record_elements(const RecordSpec<R>& spec, std::span<const BufferedValue> elements) {
  R r{};
  const std::size_t n = spec.fields.size();
  static const BufferedValue no_value;
  BufferedIn none(no_value);
  for (std::size_t i = 0; i < n && i < elements.size(); ++i) {
    BufferedIn element(elements[i]);
    if (auto s = spec.fields[i].read(r, element); !s) return s.propagate();
  }
  if (elements.size() < n) {
    if (auto s = record_detail::check_short(spec, elements.size(), none); !s) return s.propagate();
  } else if (elements.size() > n) {
    return err(JsonError{invalid_length_message(elements.size(), count_elements(n) + " in sequence")});
  }
  return r;
}

// Reads a record in its object or array form from any input.
template <class R, class In>
JsonResult<R> read_record(const RecordSpec<R>& spec, In& in) {
  auto k = in.kind();
  if (!k) return k.propagate();
  if (*k != JsonKind::object && *k != JsonKind::array) return err(in.invalid_type(spec.expecting));
  const std::size_t n = spec.fields.size();
  R r{};
  std::vector<char> seen(n, 0);
  if constexpr (std::is_same_v<std::decay_t<In>, TextIn>) {
    JsonCursor& c = in.cursor();
    if (*k == JsonKind::object) {
      if (auto s = c.begin_object(); !s) return s.propagate();
      while (true) {
        auto key = c.next_key();
        if (!key) return key.propagate();
        if (!*key) break;
        auto index = spec.find(**key);
        if (!index) {
          if (auto s = c.skip_value(); !s) return s.propagate();
          continue;
        }
        if (seen[*index]) return record_detail::duplicate(spec.fields[*index], in).propagate();
        seen[*index] = 1;
        TextIn value(c);
        if (auto s = spec.fields[*index].read(r, value); !s) return s.propagate();
      }
      if (auto s = record_detail::check_missing(spec, seen, in); !s) return s.propagate();
      return r;
    }
    if (auto s = c.begin_array(); !s) return s.propagate();
    for (std::size_t i = 0; i < n; ++i) {
      auto more = c.next_element();
      if (!more) return more.propagate();
      if (!*more) {
        if (auto s = record_detail::check_short(spec, i, in); !s) return s.propagate();
        return r;
      }
      TextIn element(c);
      if (auto s = spec.fields[i].read(r, element); !s) return s.propagate();
    }
    auto more = c.next_element();
    if (!more) return more.propagate();
    if (*more) return err(c.error_at_next("trailing characters"));
    return r;
  } else if constexpr (std::is_same_v<std::decay_t<In>, ValueIn>) {
    const nlohmann::json& v = in.value();
    if (*k == JsonKind::object) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        auto index = spec.find(it.key());
        if (!index) continue;
        if (seen[*index]) return record_detail::duplicate(spec.fields[*index], in).propagate();
        seen[*index] = 1;
        ValueIn value(it.value());
        if (auto s = spec.fields[*index].read(r, value); !s) return s.propagate();
      }
      if (auto s = record_detail::check_missing(spec, seen, in); !s) return s.propagate();
      return r;
    }
    const std::size_t m = v.size();
    for (std::size_t i = 0; i < n && i < m; ++i) {
      ValueIn element(v[i]);
      if (auto s = spec.fields[i].read(r, element); !s) return s.propagate();
    }
    if (m < n) {
      if (auto s = record_detail::check_short(spec, m, in); !s) return s.propagate();
    } else if (m > n) {
      return err(in.error(invalid_length_message(m, "fewer elements in array")));
    }
    return r;
  } else {
    const BufferedValue& v = in.value();
    if (*k == JsonKind::array) return read_record_elements(spec, std::span<const BufferedValue>(v.elements));
    for (const auto& member : v.members) {
      auto index = spec.find(member.key);
      if (!index) continue;
      if (seen[*index]) return record_detail::duplicate(spec.fields[*index], in).propagate();
      seen[*index] = 1;
      BufferedIn value(member.value);
      if (auto s = spec.fields[*index].read(r, value); !s) return s.propagate();
    }
    if (auto s = record_detail::check_missing(spec, seen, in); !s) return s.propagate();
    return r;
  }
}

// A function object reading the record of a spec (for nested fields and lists).
template <class R>
struct RecordReader {
  const RecordSpec<R>* spec;
  template <class In>
  JsonResult<R> operator()(In& in) const {
    return read_record(*spec, in);
  }
};
template <class R>
RecordReader<R> record_reader(const RecordSpec<R>& spec) {
  return RecordReader<R>{&spec};
}

// Reads one value from a whole text with reader (TextIn) and applies the
// whole-text rule.
template <class Reader>
auto parse_text(std::string_view text, Reader reader) -> decltype(reader(std::declval<TextIn&>())) {
  JsonCursor cursor(text);
  TextIn in(cursor);
  auto value = reader(in);
  if (!value) return value;
  if (auto s = cursor.finish(); !s) return s.propagate();
  return value;
}

// Reads a generic value with reader.
template <class Reader>
auto read_value(const nlohmann::json& value, Reader reader) -> decltype(reader(std::declval<ValueIn&>())) {
  ValueIn in(value);
  return reader(in);
}

}  // namespace vontre
