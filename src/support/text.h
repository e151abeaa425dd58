// Unicode text rules shared by every module: White_Space trimming, lengths in
// Unicode scalar values, cutting at character boundaries, ASCII-only case
// changes and UTF-8 validation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vontre {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// True when nothing is left after trimming.
bool is_blank(std::string_view text);

// Number of Unicode scalar values (characters) of a UTF-8 text.
std::size_t char_count(std::string_view text);

// The first n characters of a UTF-8 text, never splitting a character.
std::string take_chars(std::string_view text, std::size_t n);

// Change only A-Z / a-z; every other byte stays.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Length in bytes of the valid UTF-8 sequence at text[i], or 0 when the bytes
// there do not form one; the code point goes to *out when given.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i, char32_t* out = nullptr);

// Each ill-formed UTF-8 sequence (maximal subpart) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vontre
