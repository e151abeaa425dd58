#include "server/socket_watch.h"

namespace vontre {
namespace asio = boost::asio;

struct SocketWatch::State {
  explicit State(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  Clock::time_point deadline = Clock::time_point::max();
  asio::ip::tcp::socket* socket = nullptr;  // none once stopped
  bool waiting = false;
};

SocketWatch::SocketWatch(const asio::any_io_executor& executor, asio::ip::tcp::socket& socket)
    : state_(std::make_shared<State>(executor)) {
  state_->socket = &socket;
}

SocketWatch::~SocketWatch() { stop(); }

void SocketWatch::expire_at(Clock::time_point deadline) {
  state_->deadline = deadline;
  if (!state_->waiting) {
    wait(state_);
  } else if (deadline < state_->timer.expiry()) {
    state_->timer.cancel();  // the handler waits again, for the earlier deadline
  }
}

void SocketWatch::expire_never() { state_->deadline = Clock::time_point::max(); }

void SocketWatch::stop() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

void SocketWatch::wait(std::shared_ptr<State> state) {
  state->waiting = true;
  state->timer.expires_at(state->deadline);
  state->timer.async_wait([state](boost::system::error_code) mutable {
    state->waiting = false;
    // Stopped, or no deadline now: the next expire_at waits anew.
    if (state->socket == nullptr || state->deadline == Clock::time_point::max()) return;
    if (Clock::now() < state->deadline) {
      wait(std::move(state));
      return;
    }
    // Cancelled first: Wine's closesocket leaves a pending overlapped send waiting.
    boost::system::error_code ignored;
    state->socket->cancel(ignored);
    state->socket->close(ignored);
  });
}

}  // namespace vontre
