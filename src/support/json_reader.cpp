/*
 * Reads JSON text strictly through JsonCursor, a pull cursor whose byte position, current depth,
 * deepest depth and after-open flag are shared by every reading method. Scalars are read in place.
 * Containers are read either step by step or whole: step by step is begin_object then next_key
 * until nullopt, or begin_array then next_element until false, with the caller reading each value
 * in between. Whole reading goes through walk, which turns one value into builder events with an
 * explicit heap stack instead of recursion, and its three builders skip, keep text order, or build
 * nlohmann::json. Errors get a line and column computed from a byte offset, and the parse_json_*
 * functions read one value and then call finish.
 */
#include "support/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "support/text.h"

namespace vontre {

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::unsigned_integer:
      return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::negative_integer:
      return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::floating:
      break;
  }
  // This is ample for the fixed form of any finite double, whose integer part has at most about
  // 309 digits; if to_chars still fails, std::to_string is used instead.
  char buffer[1200];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n.f, std::chars_format::fixed);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(n.f);
  // Fixed notation prints 2.0 as "2", so ".0" is added to show it is a float; 'e', 'i' and 'n'
  // leave exponent, inf and nan spellings untouched.
  if (text.find_first_of(".ein") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

BufferedValue to_buffered(const nlohmann::json& value) {
  // Generic values come from parse_json_value, so the recursion is bounded by
  // the nesting limit.
  BufferedValue out;
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      out.kind = JsonKind::boolean;
      out.boolean = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      out.kind = JsonKind::number;
      out.number = JsonNumber::from_unsigned(value.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer: {
      out.kind = JsonKind::number;
      // nlohmann may store non-negative values as number_integer, and those become
      // unsigned_integer so the kind matches what read_number gives for the same text.
      auto v = value.get<std::int64_t>();
      out.number = v >= 0 ? JsonNumber::from_unsigned(static_cast<std::uint64_t>(v))
                          : JsonNumber::from_negative(v);
      break;
    }
    case nlohmann::json::value_t::number_float:
      out.kind = JsonKind::number;
      out.number = JsonNumber::from_float(value.get<double>());
      break;
    case nlohmann::json::value_t::string:
      out.kind = JsonKind::string;
      out.string = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      out.kind = JsonKind::array;
      out.elements.reserve(value.size());
      for (const auto& element : value) out.elements.push_back(to_buffered(element));
      break;
    case nlohmann::json::value_t::object:
      out.kind = JsonKind::object;
      out.members.reserve(value.size());
      // Members come in the object's iteration order, which for nlohmann::json is sorted by key
      // bytes, not the order in the text.
      for (auto it = value.begin(); it != value.end(); ++it)
        out.members.push_back(BufferedMember{it.key(), to_buffered(it.value())});
      break;
    // Null and any remaining value types (such as discarded or binary) become null.
    default:
      out.kind = JsonKind::null;
      break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Positions and errors

JsonError JsonCursor::position_error(std::string message, std::size_t offset) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(message), line, offset - line_start};
}

JsonError JsonCursor::error_here(std::string message) const { return position_error(std::move(message), pos_); }

JsonError JsonCursor::error_at_next(std::string message) {
  // Counting the offending byte makes the column point at it: for "[x" with pos_ 1, the offset is
  // 2 and the column is 2. At the end of the text no byte is added.
  return position_error(std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_);
}

JsonError JsonCursor::fix_position(JsonError e) const {
  // Errors that already have a line keep their position.
  if (e.line != 0) return e;
  return error_here(std::move(e.message));
}

void JsonCursor::skip_white_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // Only the four JSON white-space bytes are skipped; a byte-order mark or any other Unicode
    // space stops the loop and later fails as an unexpected byte.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

JsonStatus JsonCursor::enter() {
  // The check comes before the increment, so depth_ never exceeds json_max_depth: entering a 128th
  // level fails and leaves depth_ at 127.
  if (depth_ + 1 > json_max_depth) return err(error_at_next("recursion limit exceeded"));
  ++depth_;
  // deepest_ only ever grows and records the highest level reached so far.
  deepest_ = std::max(deepest_, depth_);
  return {};
}

// ---------------------------------------------------------------------------
// Scalars

JsonResult<JsonKind> JsonCursor::peek_kind() {
  skip_white_space();
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
  // Only the first byte decides the kind and nothing is consumed, so "tx" reports boolean; the
  // later read reports the error.
  switch (text_[pos_]) {
    case 'n': return JsonKind::null;
    case 't': case 'f': return JsonKind::boolean;
    case '"': return JsonKind::string;
    case '[': return JsonKind::array;
    case '{': return JsonKind::object;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return JsonKind::number;
    default:
      return err(error_at_next("expected value"));
  }
}

JsonStatus JsonCursor::expect_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
    // A mismatch fails on that byte ("nul1" fails at the '1'), and the bytes already matched stay
    // consumed.
    if (text_[pos_] != expected) return err(error_at_next("expected ident"));
    ++pos_;
  }
  return {};
}

JsonStatus JsonCursor::read_null() {
  skip_white_space();
  return expect_literal("null");
}

JsonResult<bool> JsonCursor::read_bool() {
  skip_white_space();
  // Any byte other than 't', including a wrong one, is checked against "false", so a bad first
  // byte fails right there.
  if (pos_ < text_.size() && text_[pos_] == 't') {
    if (auto s = expect_literal("true"); !s) return s.propagate();
    return true;
  }
  if (auto s = expect_literal("false"); !s) return s.propagate();
  return false;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal magnitude class of an out-of-range float token: true when it is too
// large, false when it is too small (it then reads as zero).
bool is_overflow(std::string_view token) {
  // Only read_number calls this, with a token it has already checked against the number grammar,
  // so token[0] exists and the scan below cannot go wrong.
  std::size_t i = token[0] == '-' ? 1 : 0;
  long long magnitude = 0;
  std::size_t int_start = i;
  while (i < token.size() && is_digit(token[i])) ++i;
  std::string_view int_part = token.substr(int_start, i - int_start);
  std::size_t first_nonzero = int_part.find_first_not_of('0');
  if (first_nonzero != std::string_view::npos) {
    // With a nonzero integer part, the class is its digit count without leading zeros: "12.5e400"
    // gives 2, and the exponent then makes it 402.
    magnitude = static_cast<long long>(int_part.size() - first_nonzero);
    if (i < token.size() && token[i] == '.') {
      ++i;
      while (i < token.size() && is_digit(token[i])) ++i;
    }
  } else if (i < token.size() && token[i] == '.') {
    ++i;
    long long zeros = 0;
    while (i < token.size() && token[i] == '0') ++i, ++zeros;
    // With no integer part, the class is minus the zeros after the point: "0.001e-400" gives -2,
    // and the exponent then makes it -402.
    magnitude = -zeros;
    while (i < token.size() && is_digit(token[i])) ++i;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    long long exponent = 0;
    while (i < token.size() && is_digit(token[i])) {
      // The exponent stops growing once it reaches 1e8, which keeps the sum from overflowing; an
      // exponent that large already decides the sign of the result.
      if (exponent < 100000000) exponent = exponent * 10 + (token[i] - '0');
      ++i;
    }
    magnitude += negative ? -exponent : exponent;
  }
  // Tokens that reach this point are far outside the double range, so the sign of the class alone
  // separates overflow from underflow.
  return magnitude > 0;
}

}  // namespace

JsonResult<JsonNumber> JsonCursor::read_number() {
  skip_white_space();
  const std::size_t start = pos_;
  bool negative = false;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
  // A leading 0 must stand alone, so "01" fails at the '1'.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) return err(error_at_next("invalid number"));
  } else if (is_digit(text_[pos_])) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    return err(error_at_next("invalid number"));
  }
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    is_float = true;
    // A point needs at least one digit after it: "1." at the end of the text is an EOF error, and
    // "1.x" is an invalid number.
    if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return err(error_at_next("invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    is_float = true;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return err(error_at_next("invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  std::string_view token = text_.substr(start, pos_ - start);
  if (!is_float) {
    // The sign is removed before parsing, so negative magnitudes up to 2^63 fit the unsigned
    // parse.
    std::string_view digits = negative ? token.substr(1) : token;
    std::uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void)p;
    // Magnitudes above 2^64-1 give result_out_of_range and fall through to the float parse:
    // "18446744073709551616" becomes a floating 1.8446744073709552e19.
    if (ec == std::errc()) {
      if (!negative) return JsonNumber::from_unsigned(magnitude);
      constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
      // 2^63 is handled separately because it cannot be negated as an int64:
      // "-9223372036854775808" gives the int64 minimum, while "-9223372036854775809" becomes a
      // float. "-0" also goes on to the float parse and gives -0.0.
      if (magnitude != 0 && magnitude <= min_magnitude) {
        return JsonNumber::from_negative(magnitude == min_magnitude
                                             ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude));
      }
    }
    // "-0" and integers beyond the 64-bit ranges are held as floats.
  }
  double value = 0.0;
  auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  (void)p;
  // is_overflow splits out-of-range tokens: too-large ones like 1e400 fail, and too-small ones
  // like -1e-400 read as a zero with the token's sign.
  if (ec == std::errc::result_out_of_range) {
    if (is_overflow(token)) return err(error_here("number out of range"));
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || std::isinf(value)) {
    return err(error_here("number out of range"));
  }
  return JsonNumber::from_float(value);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// cp is at most 0x10FFFF after surrogate pairing, and lone surrogates never arrive here; for
// example, U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Callers have already checked that pos_ is on the opening quote. Runs of plain bytes are copied
// in one append, multi-byte sequences are checked with utf8_sequence_length (0 means invalid), and
// keep=false lets skip_value check a string without building it.
JsonResult<std::string> JsonCursor::scan_string(bool keep) {
  std::string out;
  ++pos_;  // opening quote
  auto read_hex4 = [&]() -> JsonResult<char32_t> {
    char32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= text_.size()) return err(error_here("EOF while parsing a string"));
      int h = hex_value(text_[pos_]);
      if (h < 0) return err(error_at_next("invalid escape"));
      value = value * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return value;
  };
  while (true) {
    std::size_t run = pos_;
    while (pos_ < text_.size()) {
      auto b = static_cast<unsigned char>(text_[pos_]);
      // Bytes below 0x20 end the run so they can be rejected as raw control characters.
      if (b == '"' || b == '\\' || b < 0x20) break;
      if (b < 0x80) {
        ++pos_;
        continue;
      }
      std::size_t n = utf8_sequence_length(text_, pos_);
      if (n == 0) return err(error_at_next("invalid UTF-8"));
      pos_ += n;
    }
    if (keep) out.append(text_.substr(run, pos_ - run));
    if (pos_ >= text_.size()) return err(error_here("EOF while parsing a string"));
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c != '\\') return err(error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    if (pos_ >= text_.size()) return err(error_here("EOF while parsing a string"));
    char e = text_[pos_];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return err(error_at_next("invalid escape"));
    }
    ++pos_;
    if (e != 'u') {
      if (keep) out += plain;
      continue;
    }
    auto first = read_hex4();
    if (!first) return first.propagate();
    char32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return err(error_here("lone trailing surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (pos_ >= text_.size()) return err(error_here("EOF while parsing a string"));
        return err(error_at_next("lone leading surrogate in hex escape"));
      }
      pos_ += 2;
      auto second = read_hex4();
      if (!second) return second.propagate();
      if (*second < 0xDC00 || *second > 0xDFFF) return err(error_here("lone leading surrogate in hex escape"));
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    if (keep) append_utf8(out, cp);
  }
}

JsonResult<std::string> JsonCursor::read_string() {
  skip_white_space();
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
  // Any other value is reported by invalid_type, which reads that value in order to describe it.
  if (text_[pos_] != '"') return err(invalid_type("a string"));
  return scan_string(true);
}

// ---------------------------------------------------------------------------
// Containers, one level at a time

JsonStatus JsonCursor::begin_object() {
  skip_white_space();
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
  if (text_[pos_] != '{') return err(invalid_type("a map"));
  // The depth check runs before '{' is consumed, so a failed entry leaves the cursor on the
  // bracket.
  if (auto s = enter(); !s) return s;
  ++pos_;
  // This flag tells the next next_key or next_element that no comma comes before the first entry.
  after_open_ = true;
  return {};
}

JsonStatus JsonCursor::begin_array() {
  skip_white_space();
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
  if (text_[pos_] != '[') return err(invalid_type("a sequence"));
  if (auto s = enter(); !s) return s;
  ++pos_;
  after_open_ = true;
  return {};
}

JsonResult<std::string> JsonCursor::read_key_and_colon() {
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
  if (text_[pos_] != '"') return err(error_at_next("key must be a string"));
  auto key = scan_string(true);
  if (!key) return key;
  skip_white_space();
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing an object"));
  if (text_[pos_] != ':') return err(error_at_next("expected `:`"));
  ++pos_;
  return key;
}

JsonResult<std::optional<std::string>> JsonCursor::next_key() {
  skip_white_space();
  // The flag is cleared on every call, so only the first call after begin_object reads an entry
  // without a leading comma.
  const bool first = after_open_;
  after_open_ = false;
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing an object"));
  char c = text_[pos_];
  // The closing '}' undoes the enter() made in begin_object; for "{}" the first call returns
  // nullopt.
  if (c == '}') {
    ++pos_;
    --depth_;
    return std::optional<std::string>{};
  }
  if (!first) {
    if (c != ',') return err(error_at_next("expected `,` or `}`"));
    ++pos_;
    skip_white_space();
    // A comma right before '}' is rejected, as in {"a":1,}.
    if (pos_ < text_.size() && text_[pos_] == '}') return err(error_at_next("trailing comma"));
  }
  auto key = read_key_and_colon();
  if (!key) return key.propagate();
  return std::optional<std::string>{std::move(key).value()};
}

JsonResult<bool> JsonCursor::next_element() {
  skip_white_space();
  const bool first = after_open_;
  after_open_ = false;
  if (pos_ >= text_.size()) return err(error_here("EOF while parsing a list"));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return err(error_at_next("expected `,` or `]`"));
    ++pos_;
    skip_white_space();
    if (pos_ < text_.size() && text_[pos_] == ']') return err(error_at_next("trailing comma"));
  }
  // The element is not consumed: the caller reads it with a read_ call or skip_value before
  // calling next_element again.
  return true;
}

// ---------------------------------------------------------------------------
// Whole values, iteratively

namespace {

// Discards every event; keep=false also stops scan_string from copying string text.
struct SkipBuilder {
  static constexpr bool keep = false;
  void null() {}
  void boolean(bool) {}
  void number(const JsonNumber&) {}
  void string(std::string&&) {}
  void key(std::string&&) {}
  void begin_object() {}
  void begin_array() {}
  void end() {}
};

// Builds a nlohmann::json in which a repeated key overwrites the earlier value.
struct GenericBuilder {
  static constexpr bool keep = true;
  nlohmann::json root;
  std::vector<nlohmann::json*> stack;
  std::string pending_key;

  // Each event goes to the top open container, so a parent gets no new entries while a child is
  // open, and the child's stacked pointer stays valid until end() pops it.
  nlohmann::json& slot() {
    if (stack.empty()) return root;
    nlohmann::json* top = stack.back();
    if (top->is_object()) return (*top)[pending_key];  // a repeated key is replaced
    // Arrays get a null placeholder, which the caller's assignment then overwrites.
    top->push_back(nullptr);
    return top->back();
  }
  void null() { slot() = nullptr; }
  void boolean(bool b) { slot() = b; }
  void number(const JsonNumber& n) {
    switch (n.kind) {
      case JsonNumber::Kind::unsigned_integer: slot() = n.u; break;
      case JsonNumber::Kind::negative_integer: slot() = n.i; break;
      case JsonNumber::Kind::floating: slot() = n.f; break;
    }
  }
  void string(std::string&& s) { slot() = std::move(s); }
  void key(std::string&& k) { pending_key = std::move(k); }
  void begin_object() {
    nlohmann::json& s = slot();
    s = nlohmann::json::object();
    stack.push_back(&s);
  }
  void begin_array() {
    nlohmann::json& s = slot();
    s = nlohmann::json::array();
    stack.push_back(&s);
  }
  void end() { stack.pop_back(); }
};

// Builds a BufferedValue in which each key appends a new member, so repeated keys stay separate
// entries in text order.
struct BufferBuilder {
  static constexpr bool keep = true;
  BufferedValue root;
  std::vector<BufferedValue*> stack;
  std::string pending_key;

  BufferedValue& slot() {
    if (stack.empty()) return root;
    BufferedValue* top = stack.back();
    if (top->kind == JsonKind::object) {
      // pending_key is moved out here, and key() sets it again before the next member.
      top->members.push_back(BufferedMember{std::move(pending_key), {}});
      return top->members.back().value;
    }
    return top->elements.emplace_back();
  }
  void null() { slot().kind = JsonKind::null; }
  void boolean(bool b) {
    auto& s = slot();
    s.kind = JsonKind::boolean;
    s.boolean = b;
  }
  void number(const JsonNumber& n) {
    auto& s = slot();
    s.kind = JsonKind::number;
    s.number = n;
  }
  void string(std::string&& text) {
    auto& s = slot();
    s.kind = JsonKind::string;
    s.string = std::move(text);
  }
  void key(std::string&& k) { pending_key = std::move(k); }
  void begin_object() {
    auto& s = slot();
    s.kind = JsonKind::object;
    stack.push_back(&s);
  }
  void begin_array() {
    auto& s = slot();
    s.kind = JsonKind::array;
    stack.push_back(&s);
  }
  void end() { stack.pop_back(); }
};

}  // namespace

// Reads one complete value as builder events without recursion. open holds the kind of each open
// container, and want_value switches between reading a value and reading the separator or closer
// that follows it. With count_depth, each container goes through enter() and close() undoes it;
// without it, only deepest_ is raised, from depth_ plus the local stack height.
template <class Builder>
JsonStatus JsonCursor::walk(Builder& builder, bool count_depth) {
  std::vector<bool> open;  // true: object, false: array
  bool want_value = true;
  auto close = [&] {
    open.pop_back();
    builder.end();
    if (count_depth) --depth_;
    // close runs with pos_ on the closing bracket, which it consumes after popping the level.
    ++pos_;
  };
  auto read_key = [&]() -> JsonStatus {
    auto key = read_key_and_colon();
    if (!key) return key.propagate();
    builder.key(std::move(key).value());
    return {};
  };
  while (true) {
    if (want_value) {
      skip_white_space();
      if (pos_ >= text_.size()) return err(error_here("EOF while parsing a value"));
      char c = text_[pos_];
      if (c == '{' || c == '[') {
        if (count_depth)
          if (auto s = enter(); !s) return s;
        ++pos_;
        const bool object = c == '{';
        open.push_back(object);
        // A skipped value still records how deep it went, measured from the cursor's current
        // depth.
        if (!count_depth) deepest_ = std::max(deepest_, depth_ + open.size());
        if (object) builder.begin_object(); else builder.begin_array();
        skip_white_space();
        if (pos_ >= text_.size())
          return err(error_here(object ? "EOF while parsing an object" : "EOF while parsing a list"));
        if (text_[pos_] == (object ? '}' : ']')) {
          close();
          want_value = false;
          continue;
        }
        // Inside an object, the first key and its ':' are read before the loop comes back for the
        // value.
        if (object)
          if (auto s = read_key(); !s) return s;
        continue;  // the first value
      }
      switch (c) {
        case 'n':
          if (auto s = expect_literal("null"); !s) return s;
          builder.null();
          break;
        case 't':
        case 'f': {
          auto b = read_bool();
          if (!b) return b.propagate();
          builder.boolean(*b);
          break;
        }
        case '"': {
          auto s = scan_string(Builder::keep);
          if (!s) return s.propagate();
          builder.string(std::move(s).value());
          break;
        }
        default: {
          // Only '-' or a digit can start a number; any other byte, such as 'x', fails here.
          if (c != '-' && !is_digit(c)) return err(error_at_next("expected value"));
          auto n = read_number();
          if (!n) return n.propagate();
          builder.number(*n);
          break;
        }
      }
      want_value = false;
      continue;
    }
    // Once the outermost container closes, or a top-level scalar has been read, the value is
    // complete; any text after it is left for finish().
    if (open.empty()) return {};
    skip_white_space();
    const bool object = open.back();
    if (pos_ >= text_.size())
      return err(error_here(object ? "EOF while parsing an object" : "EOF while parsing a list"));
    char c = text_[pos_];
    if (c == (object ? '}' : ']')) {
      close();
      continue;
    }
    if (c != ',') return err(error_at_next(object ? "expected `,` or `}`" : "expected `,` or `]`"));
    ++pos_;
    skip_white_space();
    // Rejects a comma directly before the closer, as in [1,].
    if (pos_ < text_.size() && text_[pos_] == (object ? '}' : ']')) return err(error_at_next("trailing comma"));
    if (object)
      if (auto s = read_key(); !s) return s;
    want_value = true;
  }
}

JsonStatus JsonCursor::skip_value() {
  SkipBuilder builder;
  return walk(builder, false);
}

JsonResult<BufferedValue> JsonCursor::read_buffered() {
  BufferBuilder builder;
  if (auto s = walk(builder, true); !s) return s.propagate();
  // On error the partly built value is dropped and only the error is returned.
  return std::move(builder.root);
}

JsonResult<nlohmann::json> JsonCursor::read_json() {
  GenericBuilder builder;
  if (auto s = walk(builder, true); !s) return s.propagate();
  return std::move(builder.root);
}

JsonStatus JsonCursor::finish() {
  skip_white_space();
  // For example, "1 2" fails at the '2'.
  if (pos_ < text_.size()) return err(error_at_next("trailing characters"));
  return {};
}

// The error position is taken before reading, so it points at the value's first byte; reading then
// moves pos_ past a scalar, but not past a '[' or '{'. If the value itself is malformed, that
// reading error is returned instead.
JsonError JsonCursor::invalid_type(std::string_view expected) {
  skip_white_space();
  JsonError at = error_at_next("");
  auto with = [&](std::string unexpected) {
    at.message = "invalid type: " + unexpected + ", expected " + std::string(expected);
    return at;
  };
  if (pos_ >= text_.size()) return error_here("EOF while parsing a value");
  switch (text_[pos_]) {
    case 'n':
    case 't':
    case 'f': {
      const char first = text_[pos_];
      const std::string_view word = first == 'n' ? "null" : first == 't' ? "true" : "false";
      if (auto s = expect_literal(word); !s) return s.error();
      return with(first == 'n' ? "null" : first == 't' ? "boolean `true`" : "boolean `false`");
    }
    case '[': return with("sequence");
    case '{': return with("map");
    case '"': {
      auto s = scan_string(true);
      if (!s) return s.error();
      // The text is shown as a JSON string literal, for example string "a\"b";
      // error_handler_t::replace makes dump replace bytes it cannot encode instead of throwing.
      return with("string " + nlohmann::json(*s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    default: {
      if (text_[pos_] != '-' && !is_digit(text_[pos_])) return error_at_next("expected value");
      auto n = read_number();
      if (!n) return n.error();
      return with(describe_number(*n));
    }
  }
}

JsonResult<nlohmann::json> parse_json_value(std::string_view text) {
  JsonCursor cursor(text);
  auto value = cursor.read_json();
  if (!value) return value;
  // finish applies the whole-text rule: "{} x" fails with trailing characters even though the
  // value itself read correctly.
  if (auto s = cursor.finish(); !s) return s.propagate();
  return value;
}

JsonResult<BufferedValue> parse_json_buffered(std::string_view text) {
  JsonCursor cursor(text);
  auto value = cursor.read_buffered();
  if (!value) return value;
  if (auto s = cursor.finish(); !s) return s.propagate();
  return value;
}

}  // namespace vontre
