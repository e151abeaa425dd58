// Error and result types of the media library: an error kind with its text,
// and a value-or-error result.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vontre {

enum class MediaIoErrorKind { invalid_input, not_found, other };

struct MediaIoError {
  MediaIoErrorKind kind = MediaIoErrorKind::other;
  std::string message;

  friend bool operator==(const MediaIoError&, const MediaIoError&) = default;
};

template <class T = std::monostate>
class MediaResult {
 public:
  MediaResult(T value) : v_(std::move(value)) {}
  MediaResult(MediaIoError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const MediaIoError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, MediaIoError> v_;
};

}  // namespace vontre
