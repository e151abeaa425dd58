// The deadline of a connection's socket: once it passes, the socket is closed,
// which ends every operation waiting on it. Used for the waits on a peer that
// must not last (an HTTP request, each write, the close handshake).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace vontre {

// One timer per socket. Setting the deadline only moves it (no timer is armed
// or cancelled per operation while the timer already waits for an earlier
// one); the timer, when it fires before the deadline, waits again for it.
// Every call is made on the socket's strand.
//
// Writes can be watched for progress instead (watch_writes): while one waits,
// the socket is closed only once nothing has moved for the idle time, neither
// a part of a write completing nor, where the system tells it, a byte
// acknowledged by the peer. A deadline set with expire_at rules over that.
class SocketWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How often a write that waits is looked at.
  static constexpr Clock::duration kLookPeriod = std::chrono::seconds(1);

  struct State;
  // The writes of one socket as its stream reports them (on the strand).
  class Writes {
   public:
    explicit Writes(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // A part of a write (one write_some) is handed to the system.
    void starts();
    // It completed, having moved `bytes`.
    void ends(std::size_t bytes);

   private:
    std::shared_ptr<State> state_;
  };

  SocketWatch(const boost::asio::any_io_executor& executor, boost::asio::ip::tcp::socket& socket);
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // The socket is closed at `deadline` unless it is moved again.
  void expire_at(Clock::time_point deadline);
  // No deadline: a wait that may last (an idle connection).
  void expire_never();
  // From now on every write the stream reports through the handle may wait
  // as long as it moves; one that has not moved for `idle` closes the socket.
  Writes watch_writes(Clock::duration idle);
  // Closes the socket now.
  void close_now();
  // A call that closes the socket from any thread (posted to the socket's
  // strand); it does nothing once the watch has stopped.
  std::function<void()> closer() const;
  // Stops watching for good (the socket is handed over or closed).
  void stop();

 private:
  static void wait(std::shared_ptr<State> state, Clock::time_point until);
  static void arm(const std::shared_ptr<State>& state, Clock::time_point until);
  static void on_timer(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace vontre
