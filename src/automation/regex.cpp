#include "automation/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

namespace vontre {
namespace {

// One level of the pre-scan: the top level or an open group.
struct Frame {
  bool alternation = false;
  std::size_t items = 0;       // items of the current branch
  std::size_t branch_max = 0;  // deepest item of the current branch
  std::size_t expr_max = 0;    // deepest finished branch
  std::size_t last_item = 0;   // depth of the last item (a repetition wraps it)

  void add_item(std::size_t depth) {
    ++items;
    last_item = depth;
    branch_max = std::max(branch_max, depth);
  }
  void wrap_last_item() {  // a repetition operator around the last item
    ++last_item;
    branch_max = std::max(branch_max, last_item);
  }
  void end_branch() {
    expr_max = std::max(expr_max, branch_max + (items > 1 ? 1 : 0));
    items = 0;
    branch_max = 0;
  }
  std::size_t depth() {
    end_branch();
    return expr_max + (alternation ? 1 : 0);
  }
};

// Length of a counted repetition "{n}", "{n,}" or "{n,m}" at `i`, or 0.
std::size_t counted_repetition_length(std::string_view p, std::size_t i) {
  std::size_t j = i + 1;
  const auto digits = [&] {
    const std::size_t from = j;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
    return j > from;
  };
  if (!digits()) return 0;
  if (j < p.size() && p[j] == ',') {
    ++j;
    digits();
  }
  if (j < p.size() && p[j] == '}') return j + 1 - i;
  return 0;
}

// Index just past the escape sequence that starts with the "\" at `i`.
std::size_t skip_escape(std::string_view p, std::size_t i) {
  if (i + 1 >= p.size()) return p.size();
  const char c = p[i + 1];
  if (c == 'Q') {
    const std::size_t end = p.find("\\E", i + 2);
    return end == std::string_view::npos ? p.size() : end + 2;
  }
  if ((c == 'p' || c == 'P' || c == 'x') && i + 2 < p.size() && p[i + 2] == '{') {
    const std::size_t end = p.find('}', i + 3);
    return end == std::string_view::npos ? p.size() : end + 1;
  }
  return i + 2;
}

// Index just past the class item (a character, an escape or a POSIX class)
// that starts at `j`.
std::size_t skip_class_primitive(std::string_view p, std::size_t j) {
  if (p[j] == '\\') return skip_escape(p, j);
  if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
    const std::size_t end = p.find(":]", j + 2);
    if (end != std::string_view::npos) return end + 2;
  }
  ++j;  // one UTF-8 character
  while (j < p.size() && (static_cast<unsigned char>(p[j]) & 0xC0) == 0x80) ++j;
  return j;
}

// Index just past the bracketed class that starts with the "[" at `i`; its
// depth is 1, or 2 when it holds two or more items (a range is one item),
// which form a union inside the class.
std::size_t skip_class(std::string_view p, std::size_t i, std::size_t& depth) {
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^') ++j;
  std::size_t items = 0;
  while (j < p.size() && (p[j] != ']' || items == 0)) {  // a leading "]" is a member
    j = skip_class_primitive(p, j);
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') j = skip_class_primitive(p, j + 1);
    ++items;
  }
  depth = items > 1 ? 2 : 1;
  return std::min(j + 1, p.size());
}

std::size_t nesting_depth(std::string_view p) {
  std::vector<Frame> stack(1);
  bool after_repetition = false;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    Frame& top = stack.back();
    bool repetition = false;
    switch (c) {
      case '\\':
        top.add_item(0);
        i = skip_escape(p, i);
        break;
      case '[': {
        std::size_t depth = 1;
        i = skip_class(p, i, depth);
        top.add_item(depth);
        break;
      }
      case '(': {
        // "(?flags)" alone is an item, not a group.
        const std::size_t close = p.find_first_of(":)", i);
        if (i + 1 < p.size() && p[i + 1] == '?' && close != std::string_view::npos && p[close] == ')' &&
            p.substr(i + 2, close - i - 2).find_first_of("<>'(") == std::string_view::npos) {
          top.add_item(0);
          i = close + 1;
        } else {
          stack.emplace_back();
          ++i;
        }
        break;
      }
      case ')':
        if (stack.size() > 1) {
          const std::size_t inner = stack.back().depth();
          stack.pop_back();
          stack.back().add_item(inner + 1);
        }
        ++i;
        break;
      case '|':
        top.alternation = true;
        top.end_branch();
        ++i;
        break;
      case '*':
      case '+':
      case '?':
        if (c == '?' && after_repetition) {  // lazy marker
          ++i;
          break;
        }
        top.wrap_last_item();
        repetition = true;
        ++i;
        break;
      case '{':
        if (const std::size_t n = counted_repetition_length(p, i)) {
          top.wrap_last_item();
          repetition = true;
          i += n;
        } else {
          top.add_item(0);
          ++i;
        }
        break;
      default:
        top.add_item(0);
        ++i;
        break;
    }
    after_repetition = repetition;
  }
  while (stack.size() > 1) {
    const std::size_t inner = stack.back().depth();
    stack.pop_back();
    stack.back().add_item(inner + 1);
  }
  return stack.back().depth();
}

}  // namespace

bool Regex::is_match(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::optional<Regex> compile_regex(std::string_view pattern, RegexCase mode, std::string* error) {
  if (nesting_depth(pattern) > kRegexNestLimit) {
    if (error) *error = "exceed the maximum number of nested parentheses/brackets (250)";
    return std::nullopt;
  }
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(mode == RegexCase::sensitive);
  options.set_max_mem(kRegexSizeLimit);
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) {
    if (error) {
      *error = re->error_code() == RE2::ErrorPatternTooLarge
                   ? "compiled regex exceeds size limit of 10485760 bytes"
                   : re->error();
    }
    return std::nullopt;
  }
  return Regex(std::move(re));
}

std::optional<std::string> regex_compile_error(std::string_view pattern, RegexCase mode) {
  std::string error;
  if (compile_regex(pattern, mode, &error)) return std::nullopt;
  return error;
}

bool regex_matches(std::string_view pattern, RegexCase mode, std::string_view text) {
  const auto re = compile_regex(pattern, mode);
  return re && re->is_match(text);
}

}  // namespace vontre
