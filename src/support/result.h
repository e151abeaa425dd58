// Result<T, E>: a value or an error, the return type of every fallible operation.
// Status<E> is Result<void, E>. Errors are built with err(...).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vontre {

// Marks a value as an error so Result's constructors can tell it from a value, even when T and E
// are the same type.
template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  // Decaying stores the argument's plain type, so err(name) on a const std::string& yields
  // Err<std::string>.
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
// A string literal would otherwise decay to Err<const char*>; this overload stores a std::string
// instead.
inline Err<std::string> err(const char* e) { return Err<std::string>{std::string(e)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Converting constructor for anything T can be built from; T itself and Result are excluded so
  // they reach the value constructors and the copy or move constructors.
  template <class U,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::decay_t<U>, T> &&
                                     !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the side that is not held throws std::bad_variant_access through std::get, so check
  // ok() first.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  // The error, ready to be returned from a function with another value type.
  Err<E> propagate() && { return Err<E>{std::get<1>(std::move(v_))}; }
  Err<E> propagate() const& { return Err<E>{std::get<1>(v_)}; }

  // Takes the fallback by value and copies the held value when there is one.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // A default-built status is a success, so a function returning Status can end with return {}.
  Result() = default;
  template <class G>
  Result(Err<G> e) : e_(std::move(e.error)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }

  E& error() & { return *e_; }
  const E& error() const& { return *e_; }
  E&& error() && { return std::move(*e_); }

  Err<E> propagate() && { return Err<E>{std::move(*e_)}; }
  Err<E> propagate() const& { return Err<E>{*e_}; }

 private:
  // Empty means success.
  std::optional<E> e_;
};

template <class E = std::string>
using Status = Result<void, E>;

}  // namespace vontre
