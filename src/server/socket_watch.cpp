#include "server/socket_watch.h"

#include <cstdint>
#include <optional>

#include <boost/asio/post.hpp>

#include "platform/socket_progress.h"

namespace vontre {
namespace asio = boost::asio;

struct SocketWatch::State {
  explicit State(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  Clock::time_point deadline = Clock::time_point::max();
  asio::ip::tcp::socket* socket = nullptr;  // none once stopped
  bool waiting = false;

  // Writes watched for progress (idle zero: not watched).
  Clock::duration idle{0};
  int writes = 0;       // parts handed to the system and not completed
  bool moved = false;   // a part completed with bytes since the last look
  bool looked = false;  // looked at since the parts began to wait
  Clock::time_point last_move;
  Clock::time_point next_look;
  std::optional<std::uint64_t> acknowledged;  // at the last look
};

namespace {

void close_socket(asio::ip::tcp::socket& socket) {
  // Cancelled first: Wine's closesocket leaves a pending overlapped send waiting.
  boost::system::error_code ignored;
  socket.cancel(ignored);
  socket.close(ignored);
}

}  // namespace

void SocketWatch::Writes::starts() {
  State& s = *state_;
  if (s.socket == nullptr || s.writes++ > 0) return;
  const auto now = Clock::now();
  s.last_move = now;
  s.moved = false;
  s.looked = false;
  s.next_look = now + kLookPeriod;
  if (s.deadline == Clock::time_point::max()) arm(state_, s.next_look);
}

void SocketWatch::Writes::ends(std::size_t bytes) {
  State& s = *state_;
  if (s.writes > 0) --s.writes;
  if (bytes > 0) s.moved = true;
}

SocketWatch::SocketWatch(const asio::any_io_executor& executor, asio::ip::tcp::socket& socket)
    : state_(std::make_shared<State>(executor)) {
  state_->socket = &socket;
}

SocketWatch::~SocketWatch() { stop(); }

void SocketWatch::expire_at(Clock::time_point deadline) {
  state_->deadline = deadline;
  arm(state_, deadline);
}

void SocketWatch::expire_never() { state_->deadline = Clock::time_point::max(); }

SocketWatch::Writes SocketWatch::watch_writes(Clock::duration idle) {
  state_->idle = idle;
  return Writes(state_);
}

void SocketWatch::close_now() {
  if (state_->socket != nullptr) close_socket(*state_->socket);
}

std::function<void()> SocketWatch::closer() const {
  std::weak_ptr<State> weak = state_;
  asio::any_io_executor executor = state_->timer.get_executor();
  return [weak, executor] {
    asio::post(executor, [weak] {
      if (auto state = weak.lock(); state && state->socket != nullptr) close_socket(*state->socket);
    });
  };
}

void SocketWatch::stop() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

void SocketWatch::arm(const std::shared_ptr<State>& state, Clock::time_point until) {
  if (!state->waiting) {
    wait(state, until);
  } else if (until < state->timer.expiry()) {
    state->timer.cancel();  // the handler waits again, for the earlier time
  }
}

void SocketWatch::wait(std::shared_ptr<State> state, Clock::time_point until) {
  state->waiting = true;
  state->timer.expires_at(until);
  state->timer.async_wait([state](boost::system::error_code) mutable { on_timer(std::move(state)); });
}

void SocketWatch::on_timer(std::shared_ptr<State> state) {
  state->waiting = false;
  if (state->socket == nullptr) return;  // stopped
  const auto now = Clock::now();
  if (state->deadline != Clock::time_point::max()) {
    if (const auto deadline = state->deadline; now < deadline) {
      wait(std::move(state), deadline);
    } else {
      close_socket(*state->socket);
    }
    return;
  }
  // No deadline and no write waiting: the next deadline or write waits anew.
  if (state->idle == Clock::duration::zero() || state->writes == 0) return;
  if (const auto next_look = state->next_look; now < next_look) {
    wait(std::move(state), next_look);
    return;
  }
  // A write waits: did anything move since the last look? At the first look
  // the peer's count has nothing to be compared with, so it counts as moving.
  const auto acknowledged = platform::tcp_bytes_acknowledged(state->socket->native_handle());
  const bool first = !state->looked;
  const bool acknowledged_more =
      acknowledged && (first || (state->acknowledged && *acknowledged != *state->acknowledged));
  if (state->moved || acknowledged_more) state->last_move = now;
  state->looked = true;
  state->moved = false;
  state->acknowledged = acknowledged;
  if (now - state->last_move >= state->idle) {
    close_socket(*state->socket);
    return;
  }
  state->next_look = now + kLookPeriod;
  wait(std::move(state), now + kLookPeriod);
}

}  // namespace vontre
