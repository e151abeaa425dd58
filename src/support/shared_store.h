// SharedStore<T>: one in-memory store value shared by the desktop commands and
// the LAN server. Readers copy the value under its shared lock. Every writer runs
// its whole copy, change, save and replace under the store's update mutex, so two
// writers never lose each other's changes; the value lock itself is held only for
// the copy and the replacement. Never hold two update mutexes at once, and never
// wait for a child process inside update().
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace vontre {

template <class T>
class SharedStore {
 public:
  explicit SharedStore(T value = T{}) : value_(std::move(value)) {}
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  // A copy of the current value.
  T read() const {
    std::shared_lock lock(value_mutex_);
    return value_;
  }

  // Runs `look` on the current value under its shared lock and returns what it
  // returns: for readers that need only a part of the value (copy that part).
  template <class Look>
  auto visit(Look&& look) const -> std::invoke_result_t<Look, const T&> {
    std::shared_lock lock(value_mutex_);
    return std::forward<Look>(look)(std::as_const(value_));
  }

  // Counts the replacements; read inside visit() it belongs to the value seen.
  std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

  // Replaces the value. Writers that derive the new value from the old one use
  // update() instead.
  void replace(T value) {
    {
      std::unique_lock lock(value_mutex_);
      std::swap(value_, value);
      version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // The old value is dropped here, outside the lock.
  }

  // Runs `change` on a copy of the value while holding the update mutex; the
  // result is a Result<T, E> (ok(), value()) holding the value to store, which
  // replaces the shared one on success. A failure changes nothing. Returns the
  // change's result.
  template <class Change>
  auto update(Change&& change) -> std::invoke_result_t<Change, T> {
    std::lock_guard guard(update_mutex_);
    auto result = std::forward<Change>(change)(read());
    if (result.ok()) replace(result.value());
    return result;
  }

 private:
  mutable std::shared_mutex value_mutex_;
  std::mutex update_mutex_;
  std::atomic<std::uint64_t> version_{0};
  T value_;
};

}  // namespace vontre
