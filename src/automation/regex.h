// Regular expressions of the smart-layout rules: RE2 with Unicode, an optional
// case-insensitive mode, a compiled-size limit of 10 MiB and a nesting limit
// of 250 checked by a pre-scan of our own. Matching searches anywhere in the
// text. Nothing is written to standard error. Dialect notes: docs/regex.md.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace vontre {

inline constexpr std::size_t kRegexNestLimit = 250;
inline constexpr long long kRegexSizeLimit = 10LL * 1024 * 1024;

enum class RegexCase { sensitive, insensitive };

// A compiled pattern; cheap to copy (shares the compiled program).
class Regex {
 public:
  // True when the pattern matches somewhere in `text` (not anchored).
  bool is_match(std::string_view text) const;

 private:
  friend std::optional<Regex> compile_regex(std::string_view, RegexCase, std::string*);
  explicit Regex(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}
  std::shared_ptr<const re2::RE2> re_;
};

// Compiles `pattern`. On failure returns nothing and, when `error` is given,
// stores the description of the failure in it.
std::optional<Regex> compile_regex(std::string_view pattern, RegexCase mode,
                                   std::string* error = nullptr);

// The compile error of `pattern`, or nothing when it compiles.
std::optional<std::string> regex_compile_error(std::string_view pattern, RegexCase mode);

// Compiles `pattern` and searches `text`; a pattern that does not compile
// never matches.
bool regex_matches(std::string_view pattern, RegexCase mode, std::string_view text);

}  // namespace vontre
