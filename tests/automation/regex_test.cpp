/*
 * Tests the regex wrapper's limits, error texts and matching rules. The nesting test builds
 * patterns at and just past a depth of 250 to show which constructs add a level. The other tests
 * cover the compiled size limit, the engine messages returned by regex_compile_error, and case and
 * Unicode matching through regex_matches.
 */
#include "automation/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace vontre {
namespace {

// For example, depth 2 gives "((a))".
std::string nested_groups(int depth) {
  return std::string(depth, '(') + "a" + std::string(depth, ')');
}

TEST(Regex, NestingLimitIs250) {
  // 250 groups compile, while 251 fail and fill the optional error out-parameter.
  EXPECT_TRUE(compile_regex(nested_groups(250), RegexCase::sensitive));
  std::string error;
  EXPECT_FALSE(compile_regex(nested_groups(251), RegexCase::sensitive, &error));
  EXPECT_EQ(error, "exceed the maximum number of nested parentheses/brackets (250)");
  // A repetition, an alternation and a concatenation each add a level.
  EXPECT_TRUE(compile_regex(std::string(249, '(') + "a" + std::string(249, ')') + "*", RegexCase::sensitive));
  // The star adds a level: 249 groups plus a repetition fit, and 250 plus one do not.
  EXPECT_FALSE(compile_regex(std::string(250, '(') + "a" + std::string(250, ')') + "*", RegexCase::sensitive));
  // An alternation or a two-item concatenation inside 250 groups likewise goes over.
  EXPECT_FALSE(compile_regex(std::string(250, '(') + "a|b" + std::string(250, ')'), RegexCase::sensitive));
  EXPECT_FALSE(compile_regex(std::string(250, '(') + "ab" + std::string(250, ')'), RegexCase::sensitive));
  // A bracketed class is a level; two or more items in it (a range is one) form a union, one more.
  for (const char* cls : {"[a]", "[a-z]", "[[:alpha:]]", "[\\d]", "[]]", "[^-]"}) {
    EXPECT_TRUE(compile_regex(std::string(249, '(') + cls + std::string(249, ')'), RegexCase::sensitive)) << cls;
  }
  for (const char* cls : {"[ab]", "[a-z0-9]", "[\\da]", "[]a]", "[^-a]", "[a-]", "[éü]"}) {
    // Two or more items cost two levels, so 248 groups fit and 249 fail; "[a-]" counts a and a
    // literal dash, and "[éü]" counts two multi-byte characters.
    EXPECT_TRUE(compile_regex(std::string(248, '(') + cls + std::string(248, ')'), RegexCase::sensitive)) << cls;
    EXPECT_FALSE(compile_regex(std::string(249, '(') + cls + std::string(249, ')'), RegexCase::sensitive)) << cls;
  }
  // Escaped and class-internal parentheses are literals.
  std::string escaped;
  // Each copy holds two literal parentheses, 600 in all, yet the pattern compiles because none of
  // them opens a group.
  for (int i = 0; i < 300; ++i) escaped += "\\([(]";
  EXPECT_TRUE(compile_regex(escaped, RegexCase::sensitive));
}

TEST(Regex, PatternTooLarge) {
  std::string error;
  // Repeating a Unicode letter class 1000 times compiles past the stated byte limit, while 10
  // repetitions fit.
  EXPECT_FALSE(compile_regex("\\pL{1000}", RegexCase::sensitive, &error));
  EXPECT_EQ(error, "compiled regex exceeds size limit of 10485760 bytes");
  EXPECT_TRUE(compile_regex("\\pL{10}", RegexCase::sensitive));
}

TEST(Regex, InvalidPatternsCarryTheEngineText) {
  // regex_compile_error returns the engine message for a bad pattern and nullopt for a valid one;
  // backreferences and lookahead are refused.
  EXPECT_EQ(regex_compile_error("(", RegexCase::sensitive), "missing ): (");
  EXPECT_EQ(regex_compile_error("(a)\\1", RegexCase::sensitive), "invalid escape sequence: \\1");
  EXPECT_EQ(regex_compile_error("(?=a)", RegexCase::insensitive), "invalid perl operator: (?=");
  EXPECT_EQ(regex_compile_error("chrome\\.exe$", RegexCase::insensitive), std::nullopt);
  // A pattern that fails to compile matches nothing, not even its own text.
  EXPECT_FALSE(regex_matches("(", RegexCase::sensitive, "("));
}

TEST(Regex, CaseAndUnicodeMatching) {
  struct Case {
    const char* pattern;
    RegexCase mode;
    const char* text;
    bool match;
  };
  // Matching searches anywhere unless anchored. Insensitive mode also folds non-ASCII letters (ä
  // against Ä), and "." takes a whole multi-byte character.
  const Case cases[] = {
      {"chrome", RegexCase::insensitive, "C:/Apps/CHROME.EXE", true},
      {"chrome", RegexCase::sensitive, "CHROME.EXE", false},
      {"^chrome\\.exe$", RegexCase::insensitive, "xchrome.exe", false},
      {"ärger", RegexCase::insensitive, "GROSSER ÄRGER", true},
      {"^.$", RegexCase::sensitive, "é", true},
      {"^\\pL+$", RegexCase::sensitive, "Ünïcode", true},
      {"^\\d$", RegexCase::sensitive, "٣", false},  // ASCII-only class
      {"youtube\\.com/watch", RegexCase::sensitive, "https://www.youtube.com/watch?v=1", true},
      {"YOUTUBE", RegexCase::sensitive, "https://www.youtube.com/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(regex_matches(c.pattern, c.mode, c.text), c.match) << c.pattern << " / " << c.text;
  }
}

}  // namespace
}  // namespace vontre
