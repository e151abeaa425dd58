// The connections the LAN server holds, within the descriptors it may give
// them: a reserve is never taken by connections (stores, the action log,
// uploads and launched programs always have room), and the connections that
// have not authenticated (HTTP connections, WebSocket connections before their
// token) have a cap of their own, at which the oldest of them is let go, so a
// host without the token can never lock out one that has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace vontre {

struct ConnectionLimits {
  std::size_t connections = 0;      // every connection held
  std::size_t unauthenticated = 0;  // of them, those not authenticated
};

// The limits for the program's open-file limit, none where there is no such
// limit (then that of kAssumedOpenFiles): a reserve of an eighth of the
// descriptors, at least 128 (but never more than half) and at most 1,024, is
// kept from connections; of the rest, a quarter, at most 256, is kept for
// authenticated connections, and the others, at most 2,048, may be
// unauthenticated.
ConnectionLimits connection_limits_for(std::optional<std::uint64_t> open_files);
inline constexpr std::uint64_t kAssumedOpenFiles = 16384;

class ConnectionSlots;

// One connection's hold on a slot, released with the handle. An empty handle
// (a server without slots, or a refused connection) holds nothing.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ~ConnectionSlot();

  explicit operator bool() const { return entry_ != nullptr; }

  // What lets the connection go when its slot is needed: called once, from
  // the thread that takes a slot, without a lock; it must not block. Called
  // at once when the connection was let go before (between two owners).
  void on_let_go(std::function<void()> let_go);
  // The connection authenticated: it is never let go to make room.
  void authenticated();

 private:
  friend class ConnectionSlots;
  struct Entry;
  ConnectionSlot(std::shared_ptr<ConnectionSlots> slots, std::shared_ptr<Entry> entry)
      : slots_(std::move(slots)), entry_(std::move(entry)) {}
  void release();

  std::shared_ptr<ConnectionSlots> slots_;
  std::shared_ptr<Entry> entry_;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  static std::shared_ptr<ConnectionSlots> create(ConnectionLimits limits);

  // A slot for a connection just accepted, counted as unauthenticated. At the
  // cap of unauthenticated connections the oldest of them is let go to make
  // room. Empty when every slot is held (the caller closes the connection).
  ConnectionSlot take();

  const ConnectionLimits& limits() const { return limits_; }
  // Slots held, of them unauthenticated ones not let go (for tests).
  std::size_t held() const;
  std::size_t unauthenticated() const;

 private:
  friend class ConnectionSlot;
  explicit ConnectionSlots(ConnectionLimits limits) : limits_(limits) {}

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  // Unauthenticated connections not let go, oldest first.
  std::list<std::shared_ptr<ConnectionSlot::Entry>> waiting_;
};

}  // namespace vontre
