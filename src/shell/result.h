// A value or an error text: what the shell's fallible operations return.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vontre::shell {

// The error half of a ShellResult, so that `return ShellError{"text"};` reads plainly.
struct ShellError {
  std::string message;
};

template <class T>
class ShellResult {
 public:
  ShellResult(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  ShellResult(ShellError error) : value_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(value_); }
  const T& value() const& { return std::get<0>(value_); }
  T&& value() && { return std::get<0>(std::move(value_)); }
  const std::string& error() const { return std::get<1>(value_).message; }

 private:
  std::variant<T, ShellError> value_;
};

template <>
class ShellResult<void> {
 public:
  ShellResult() = default;
  ShellResult(ShellError error) : error_(std::move(error.message)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

}  // namespace vontre::shell
