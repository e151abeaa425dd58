// Value-or-error result used by the OS layer. The error is a text by default;
// OS failures read "message (os error N)".
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vontre::platform {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure(E) -> Failure<E>;
inline Failure<std::string> fail(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Done {};

}  // namespace vontre::platform
