// IoError: the error of file-system and process operations, with the
// operating system's text "message (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace vontre {

enum class IoErrorKind : unsigned char {
  invalid_input,
  not_found,
  permission_denied,
  already_exists,
  other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string message;

  static IoError invalid_input(std::string message);
  static IoError not_found(std::string message);
  static IoError other(std::string message);
  // From an errno value: "No such file or directory (os error 2)".
  static IoError from_errno(int code);
  static IoError from_error_code(const std::error_code& ec);

  const std::string& text() const { return message; }
  bool operator==(const IoError&) const = default;
};

// "message (os error N)" for an errno value / an error code of any category
// (on Windows, the system category's codes are Windows error codes).
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

}  // namespace vontre
