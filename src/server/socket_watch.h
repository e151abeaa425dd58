// The deadline of a connection's socket: once it passes, the socket is closed,
// which ends every operation waiting on it. Used for the waits on a peer that
// must not last (an HTTP request, each write, the close handshake).
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace vontre {

// One timer per socket. Setting the deadline only moves it (no timer is armed
// or cancelled per operation while the timer already waits for an earlier
// one); the timer, when it fires before the deadline, waits again for it.
// Every call is made on the socket's strand.
class SocketWatch {
 public:
  using Clock = std::chrono::steady_clock;

  SocketWatch(const boost::asio::any_io_executor& executor, boost::asio::ip::tcp::socket& socket);
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // The socket is closed at `deadline` unless it is moved again.
  void expire_at(Clock::time_point deadline);
  // No deadline: a wait that may last (an idle connection).
  void expire_never();
  // Stops watching for good (the socket is handed over or closed).
  void stop();

 private:
  struct State;
  static void wait(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace vontre
