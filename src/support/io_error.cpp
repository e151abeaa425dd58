/*
 * Builds IoError values: the named constructors pair a kind with a message the caller gives. Errno
 * values and std::error_code values are sorted into an IoErrorKind by comparing them with portable
 * std::errc conditions, and their message is the operating system's text with the numeric code
 * appended.
 */
#include "support/io_error.h"

#include <cerrno>

namespace vontre {

namespace {

// Comparison with std::errc goes through error conditions, so a code from any category that is
// equivalent to, for example, no_such_file_or_directory still maps to not_found; anything
// unmatched becomes other.
IoErrorKind kind_of(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory) return IoErrorKind::not_found;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return IoErrorKind::permission_denied;
  if (ec == std::errc::file_exists) return IoErrorKind::already_exists;
  if (ec == std::errc::invalid_argument) return IoErrorKind::invalid_input;
  return IoErrorKind::other;
}

}  // namespace

IoError IoError::invalid_input(std::string message) {
  return IoError{IoErrorKind::invalid_input, std::move(message)};
}
IoError IoError::not_found(std::string message) {
  return IoError{IoErrorKind::not_found, std::move(message)};
}
IoError IoError::other(std::string message) { return IoError{IoErrorKind::other, std::move(message)}; }

// errno values are read in the generic category: on Windows the system
// category holds the Windows error codes, whose numbers mean other errors.
IoError IoError::from_errno(int code) {
  return from_error_code(std::error_code(code, std::generic_category()));
}

IoError IoError::from_error_code(const std::error_code& ec) {
  return IoError{kind_of(ec), os_error_text(ec)};
}

std::string os_error_text(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

std::string os_error_text(const std::error_code& ec) {
  // For errno 2 this gives "No such file or directory (os error 2)"; the number is the code's own
  // value in its category.
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace vontre
