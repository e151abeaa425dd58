// A path as UTF-8 text and back, whatever the platform's native path encoding
// (UTF-16 on Windows).
#pragma once

#include <filesystem>
#include <string>

namespace vontre::testing_support {

inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace vontre::testing_support
