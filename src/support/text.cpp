/*
 * UTF-8 helpers built on one decoder: utf8_sequence_length reads a single character, and the
 * trimming, counting, cutting and validation functions walk the text with it. While walking, each
 * invalid byte counts as one U+FFFD character, whereas utf8_lossy replaces each ill-formed
 * sequence with a single U+FFFD.
 */
#include "support/text.h"

#include <utf8proc.h>

namespace vontre {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // 2000 to 200A form a range, so they are tested here instead of listed as cases.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i, char32_t* out) {
  if (i >= text.size()) return 0;
  auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    if (out) *out = byte;
    return 1;
  }
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  // A negative count from utf8proc_iterate marks an invalid sequence.
  if (n <= 0 || cp < 0) return 0;
  if (out) *out = static_cast<char32_t>(cp);
  return static_cast<std::size_t>(n);
}

namespace {

// Decodes the character at i (advancing i); invalid bytes count as one character.
char32_t next_char(std::string_view text, std::size_t& i) {
  char32_t c = 0xFFFD;
  auto n = utf8_sequence_length(text, i, &c);
  // Invalid input advances by one byte, so each bad byte counts as a character: char_count of
  // "a\xFFb" is 3.
  i += n == 0 ? 1 : n;
  return n == 0 ? 0xFFFD : c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_white_space(next_char(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    char32_t c = next_char(text, probe);
    // The loop above backs up over continuation bytes (10xxxxxx) to the last lead byte; the
    // character decoded from there must end exactly at end, otherwise the bytes are invalid and
    // trimming stops. E.g. a trailing C2 A0 decodes to one white-space character ending at end, so
    // it is removed.
    if (probe != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) next_char(text, i);
  return count;
}

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // Stops at n characters or at the end of the text, so a short text is returned whole.
  for (std::size_t taken = 0; taken < n && i < text.size(); ++taken) next_char(text, i);
  return std::string(text.substr(0, i));
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// Bytes of the ill-formed sequence at i: the lead byte and the continuation
// bytes that still form the start of a well-formed character (at least 1).
std::size_t ill_formed_sequence_length(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t continuations = 0;
  unsigned char second_min = 0x80, second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    // After E0 the second byte must be A0-BF, which excludes overlong forms; after ED it must be
    // 80-9F, which excludes surrogates.
    second_min = lead == 0xE0 ? 0xA0 : 0x80;
    second_max = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    second_min = lead == 0xF0 ? 0x90 : 0x80;
    second_max = lead == 0xF4 ? 0x8F : 0xBF;
  }
  std::size_t n = 1;
  while (n <= continuations && i + n < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i + n]);
    // E.g. E2 82 41: 82 fits and 41 does not, so n is 2 and both bytes become one U+FFFD; E0 80
    // gives n 1 because 80 is below A0.
    if (n == 1 ? (c < second_min || c > second_max) : (c < 0x80 || c > 0xBF)) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += ill_formed_sequence_length(bytes, i);
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace vontre
