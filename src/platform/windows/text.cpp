// Text conversions and OS error texts on Windows.
#include "platform/windows/win.h"

namespace vontre::platform::win {

// Converts in two passes: the first call, with a null buffer, measures the result and the second
// fills a string of that size. An empty input returns early, and a failed measure gives an empty
// string.
std::wstring to_wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

namespace {
// Works in two passes like to_wide. A zero length returns at once, since the API does not accept
// it. A failed measure, such as an unpaired surrogate under WC_ERR_INVALID_CHARS, gives none.
std::optional<std::string> convert(const wchar_t* text, std::size_t length, DWORD flags) {
  if (length == 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, flags, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
  return utf8;
}
}  // namespace

// Without WC_ERR_INVALID_CHARS the conversion replaces unpaired surrogates by U+FFFD.
std::string to_utf8(const wchar_t* text, std::size_t length) { return convert(text, length, 0).value_or(""); }

std::optional<std::string> to_utf8_strict(const wchar_t* text, std::size_t length) {
  return convert(text, length, WC_ERR_INVALID_CHARS);
}

// System messages end in a line break, and the loop trims it along with any trailing spaces. A
// code with no system text gives "Unknown error (os error N)".
std::string os_error_text(DWORD code) {
  wchar_t buffer[2048];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                2048, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  std::string message = length > 0 ? to_utf8(buffer, length) : "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace vontre::platform::win
