// The connections the LAN server holds, within the descriptors it may give
// them: a reserve is never taken by connections (stores, the action log,
// uploads and launched programs always have room), and the connections that
// have not authenticated (HTTP connections, WebSocket connections before their
// token) have a cap of their own. That room is shared out by peer address, as
// servers facing untrusted networks do: one address may hold only a part of
// it and open new connections only so fast (beyond that its newcomers are
// refused), and when room is needed, the address that holds the most gives up
// its oldest connection. So a host that floods pushes out its own connections,
// never those of a phone that loads the page beside it; an authenticated
// connection is never let go for room.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vontre {

struct ConnectionLimits {
  std::size_t connections = 0;      // every connection held
  std::size_t unauthenticated = 0;  // of them, those not authenticated
  std::size_t per_address = 0;      // unauthenticated ones of one peer address
  // New connections of one address: a burst of `burst`, then `per_second`.
  double burst = 0;
  double per_second = 0;
};

// The limits for the program's open-file limit, none where there is no such
// limit (then that of kAssumedOpenFiles): a reserve of an eighth of the
// descriptors, at least 128 (but never more than half) and at most 1,024, is
// kept from connections; of the rest, a quarter, at most 256, is kept for
// authenticated connections, and the others, at most 2,048, may be
// unauthenticated, at most 64 of them of one address, which may open 64 at
// once and then 32 a second.
ConnectionLimits connection_limits_for(std::optional<std::uint64_t> open_files);
inline constexpr std::uint64_t kAssumedOpenFiles = 16384;

// Connections let go that have not closed yet still hold their descriptors
// and count against the caps; at most this many more than the cap may be
// closing at once (a newcomer then waits for them: it is refused).
inline constexpr std::size_t kClosingAllowance = 64;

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
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<ConnectionSlots> create(ConnectionLimits limits);

  // A slot for a connection just accepted from `address` (the peer address's
  // bytes), counted as unauthenticated. Empty when the connection is refused
  // (the caller closes it at once): its address opens connections faster
  // than it may or holds its share, or no room can be made. At the cap of
  // unauthenticated connections room is made by letting go the oldest of the
  // address that holds the most, when that holds at least two more than the
  // newcomer's address (so addresses level each other, and the newcomer's
  // cannot become the one that holds the most).
  ConnectionSlot take(std::string_view address, Clock::time_point now = Clock::now());

  const ConnectionLimits& limits() const { return limits_; }
  // Slots held; of them the unauthenticated ones (those let go but not yet
  // closed included), and those let go (for tests and the server's upkeep).
  std::size_t held() const;
  std::size_t unauthenticated() const;
  std::size_t closing() const;
  // The most slots held at once since the last call, which starts a new count.
  std::size_t take_peak();

 private:
  friend class ConnectionSlot;
  struct Host {
    explicit Host(std::string address) : address(std::move(address)) {}
    const std::string address;
    std::list<std::shared_ptr<ConnectionSlot::Entry>> waiting;  // not let go, oldest first
    std::size_t held = 0;  // unauthenticated, let go ones not yet closed included
    double tokens = 0;
    Clock::time_point refilled;
  };
  using HostOrder = std::set<std::pair<std::size_t, Host*>>;

  explicit ConnectionSlots(ConnectionLimits limits) : limits_(limits) {}

  // Each under the mutex.
  Host& host_of(std::string_view address, Clock::time_point now);
  void refill(Host& host, Clock::time_point now) const;
  void count(Host& host, std::ptrdiff_t change);
  std::function<void()> let_go_oldest(Host& host);
  bool idle(const Host& host) const;
  void forget_if_idle(Host& host);
  void forget_idle_hosts(Clock::time_point now);

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  std::size_t unauthenticated_ = 0;
  std::size_t closing_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Host>> hosts_;
  HostOrder by_waiting_;  // hosts with connections that can be let go, fewest first
  Clock::time_point swept_;
};

}  // namespace vontre
