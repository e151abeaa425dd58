/*
 * Tests the UTF-8 text helpers: trimming and blank checks by the Unicode White_Space property
 * rather than ASCII space alone, counting and cutting by character rather than byte, case changes
 * limited to ASCII, and UTF-8 validation.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace vontre {
namespace {

TEST(Text, TrimsTheWhiteSpaceProperty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                      // U+0085 U+00A0 .. U+1680
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},  // U+2000 U+200A U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9Fx\xE3\x80\x80", "x"},              // U+202F U+205F U+3000
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                          // nor is U+FEFF
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank("\xE3\x80\x80 \t"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(Text, CountsAndCutsCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  // Five characters in eleven bytes. take_chars never splits a multi-byte sequence, and a count
  // past the end returns the whole text.
  EXPECT_EQ(char_count(text), 5u);
  EXPECT_EQ(take_chars(text, 0), "");
  EXPECT_EQ(take_chars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(take_chars(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(take_chars(text, 99), text);
}

TEST(Text, AsciiCaseChangesOnlyAsciiLetters) {
  // Non-ASCII bytes pass through untouched, whatever their letters would map to.
  EXPECT_EQ(ascii_upper("my_var-\xC3\xA9z"), "MY_VAR-\xC3\xA9Z");
  EXPECT_EQ(ascii_lower("ABC\xC3\x89"), "abc\xC3\x89");
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xF0\x9F\x98\x80"));
  // Each of these byte sequences is invalid UTF-8 and must be refused on its own.
  for (const char* bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xC3", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace vontre
