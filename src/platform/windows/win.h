// Windows headers with the project's settings, and the text helpers every
// Windows implementation shares: UTF-8 <-> UTF-16 and OS error texts.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>

namespace vontre::platform::win {

std::wstring to_wide(const std::string& utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(const wchar_t* text, std::size_t length);
inline std::string to_utf8(const std::wstring& text) { return to_utf8(text.data(), text.size()); }
// UTF-16 to UTF-8; none when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(const wchar_t* text, std::size_t length);
// "message (os error N)" for a Win32 error code.
std::string os_error_text(DWORD code);

}  // namespace vontre::platform::win
