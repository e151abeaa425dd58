#include "automation/lower_case.h"

#include <utf8proc.h>

#include <vector>

namespace vontre {

namespace {

// A character counts as cased when it has a different lower or upper form, or when it is a
// titlecase letter.
bool is_cased(char32_t c) {
  const auto cp = static_cast<utf8proc_int32_t>(c);
  return utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp ||
         utf8proc_category(cp) == UTF8PROC_CATEGORY_LT;
}

// Marks, format characters and modifier letters or symbols are skipped in the sigma test, along
// with a few punctuation characters such as the apostrophe, the period and the right single
// quotation mark.
bool is_case_ignorable(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return c == U'\'' || c == U'.' || c == U':' || c == U'^' || c == U'`' || c == 0x00B7 || c == 0x2019;
  }
}

void append_utf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buffer[4];
  // The encoder writes one to four bytes and returns how many it wrote.
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Capital sigma at the end of a word: a cased letter before it and none after,
// case-ignorable characters skipped on both sides.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
  bool cased_before = false;
  // The "i-- > 0" form lets the loop start at the character before `at` without unsigned
  // underflow; when `at` is 0 it never runs, so cased_before stays false.
  for (std::size_t i = at; i-- > 0;) {
    if (is_case_ignorable(text[i])) continue;
    cased_before = is_cased(text[i]);
    break;
  }
  // For example, the last sigma of "ΟΔΟΣ" has a cased letter before it and nothing after it, so it
  // becomes ς; a lone "Σ" has nothing before it, so it becomes σ.
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  // Reaching the end of the text after skipping ignorable characters counts as the end of a word.
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Decode once; bytes that are not UTF-8 are kept as raw units above U+10FFFF.
  constexpr char32_t kRawByte = 0x110000;
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // A failed decode consumes only one byte, so decoding resumes at the very next byte.
    if (n <= 0) {
      chars.push_back(kRawByte + bytes[i]);
      ++i;
      continue;
    }
    chars.push_back(static_cast<char32_t>(cp));
    i += static_cast<std::size_t>(n);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c >= kRawByte) {
      // Undecodable bytes are written back unchanged.
      out.push_back(static_cast<char>(c - kRawByte));
    } else if (c == 0x0130) {
      // U+0130 lower-cases to two code points: "i" followed by U+0307, whose UTF-8 bytes are CC
      // 87.
      out += "i\xCC\x87";
    } else if (c == 0x03A3) {
      append_utf8(out, is_final_sigma(chars, i) ? 0x03C2 : 0x03C3);
    } else {
      // Every other code point takes utf8proc's single-character lower-case mapping.
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

}  // namespace vontre
