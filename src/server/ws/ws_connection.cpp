#include "server/ws/ws_connection.h"

#include <atomic>
#include <chrono>
#include <random>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "server/socket_watch.h"
#include "server/ws/grid_press.h"
#include "support/json_writer.h"
#include "support/text.h"

namespace vontre {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// A read buffer grown by one large message is given back after it.
constexpr std::size_t kKeptReadBuffer = 64 * 1024;

// One suspension of the connection's task at a time, resumed by whichever
// event comes first. Used on the connection's strand only.
class Wakeup {
 public:
  auto async_wait() {
    return asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) { handler_.emplace(std::move(handler)); }, asio::use_awaitable);
  }
  // Resumes the waiting task, if any, on the calling thread (the strand).
  void wake() {
    if (!handler_) return;
    asio::any_completion_handler<void()> handler(std::move(*handler_));
    handler_.reset();
    std::move(handler)();
  }

 private:
  // Emplaced, never assigned: the move assignment of this Asio's
  // any_completion_handler wraps the handler in itself without end.
  std::optional<asio::any_completion_handler<void()>> handler_;
};

// Decrements the authenticated-client count when the connection ends.
class ClientCount {
 public:
  explicit ClientCount(std::shared_ptr<ServerStatus> status) : status_(std::move(status)) { ++status_->client_count; }
  ~ClientCount() { --status_->client_count; }
  ClientCount(const ClientCount&) = delete;
  ClientCount& operator=(const ClientCount&) = delete;

 private:
  std::shared_ptr<ServerStatus> status_;
};

// Constant-time comparison: every byte is looked at whatever the first mismatch.
bool token_matches(std::string_view given, std::string_view expected) {
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  const std::size_t n = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff |= static_cast<unsigned char>(a ^ b);
  }
  return diff == 0;
}

BroadcastText active_layout_frame(LanServerState& state) {
  if (state.grid_services) return state.grid_services->active_layout_frame();
  return std::make_shared<const std::string>(encode_ws_message("grid/layout", nlohmann::json::object()));
}

std::string normalized(std::string_view text, std::size_t limit) {
  return take_chars(trim_white_space(text), limit);
}

std::string error_text(std::string_view code, std::string_view message) {
  nlohmann::json payload = nlohmann::json::object();
  payload["code"] = std::string(code);
  payload["message"] = std::string(message);
  return encode_ws_message("error", payload);
}

// A server's unmasked text frame followed by a close frame without a status
// code, as bytes for the bare socket once the WebSocket layer has given up on
// a stream whose peer stopped sending.
std::string text_and_close_frames(std::string_view text) {
  std::string bytes;
  bytes.push_back(static_cast<char>(0x81));
  if (text.size() < 126) {
    bytes.push_back(static_cast<char>(text.size()));
  } else {
    bytes.push_back(static_cast<char>(126));
    bytes.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(text.size() & 0xFF));
  }
  bytes.append(text);
  bytes.push_back(static_cast<char>(0x88));
  bytes.push_back(static_cast<char>(0x00));
  return bytes;
}

// The task of one connection on its strand: it reads one frame at a time,
// handles it and writes the answers itself, so a frame passes from the socket
// to the press logic without any hand-over between tasks. Broadcasts and the
// other outside events (deadline, token change, stop) only wake it.
class WsConnection final : public WsSession, public std::enable_shared_from_this<WsConnection> {
 public:
  WsConnection(WsStream ws, std::shared_ptr<LanServerState> state, ConnectionSlot slot)
      : ws_(std::move(ws)),
        state_(std::move(state)),
        slot_(std::move(slot)),
        auth_timer_(ws_.get_executor()),
        delay_timer_(ws_.get_executor()),
        watch_(ws_.get_executor(), beast::get_lowest_layer(ws_).socket()),
        random_(std::random_device{}()) {
    // A message goes out as one frame, written straight from its buffer.
    ws_.auto_fragment(false);
    // Every write, those the WebSocket layer makes by itself included, may
    // wait as long as it moves.
    ws_.next_layer().report_writes(watch_.watch_writes(kWsPeerTimeout));
  }

  asio::awaitable<bool> send_text(std::string text) override {
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), kTuple);
    co_return !ec;
  }
  asio::awaitable<bool> send_shared(BroadcastText text) override {
    auto [ec, n] = co_await ws_.async_write(asio::buffer(*text), kTuple);
    co_return !ec;
  }

  asio::awaitable<bool> step_delay(std::chrono::milliseconds delay) override {
    if (server_stopping_) co_return false;
    delay_timer_.expires_after(delay);
    co_await delay_timer_.async_wait(kTuple);  // cancelled by the stop
    co_return !server_stopping_;
  }
  bool stopping() const override { return server_stopping_; }

  asio::awaitable<void> run() {
    const auto stop_registration = state_->server_stop->on_stop([self = weak_from_this()] {
      if (auto connection = self.lock()) {
        connection->server_stopping_ = true;
        connection->notify();
      }
    });
    // Until it authenticates, the connection is let go when a newer one needs its slot.
    slot_.on_let_go(watch_.closer());
    auth_timer_.expires_after(state_->auth_timeout);
    ws_.read_message_max(kWsAuthMessageLimit);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) { on_control_frame(kind); });
    start_read();
    auth_timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->authenticated_) return;
      self->deadline_passed_ = true;
      self->wakeup_.wake();
    });

    std::optional<std::string> token = co_await authenticate();
    auth_timer_.cancel();
    if (!token) {
      co_await finish(true);
      co_return;
    }
    co_await serve_authenticated(*token);
    co_await finish(false);
  }

 private:
  // Reads the next frame in the background; its completion wakes the task.
  void start_read() {
    frame_ready_ = false;
    ws_.async_read(read_buffer_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      self->frame_ready_ = true;
      self->frame_error_ = ec;
      self->frame_is_text_ = !ec && self->ws_.got_text();
      self->wakeup_.wake();
    });
  }

  std::string_view frame_text() const {
    const auto data = read_buffer_.cdata();
    return std::string_view(static_cast<const char*>(data.data()), data.size());
  }

  void consume_frame() {
    read_buffer_.consume(read_buffer_.size());
    if (read_buffer_.capacity() > kKeptReadBuffer) read_buffer_.shrink_to_fit();
  }

  // Wakes the task from any thread; one wake-up on its way covers many events.
  // After the stop it also ends a press's delay.
  void notify() {
    if (wake_posted_.exchange(true)) return;
    asio::post(ws_.get_executor(), [self = weak_from_this()] {
      if (auto connection = self.lock()) {
        connection->wake_posted_ = false;
        if (connection->server_stopping_) connection->delay_timer_.cancel();
        connection->wakeup_.wake();
      }
    });
  }

  // The closing handshake as a whole has kWsPeerTimeout from its start,
  // however its writes move.
  void closing_starts() {
    if (closing_) return;
    closing_ = true;
    watch_.expire_at(SocketWatch::Clock::now() + kWsPeerTimeout);
  }

  // Called inside a read, on the strand. A close frame starts the closing
  // handshake, which the WebSocket layer completes within the read. Before
  // authentication any control frame refuses the connection: the layer
  // answers a close frame with its own as soon as this returns, so the error
  // goes out now, ahead of it; other frames wake the task, which refuses.
  void on_control_frame(websocket::frame_type kind) {
    if (kind == websocket::frame_type::close) closing_starts();
    if (authenticated_ || control_before_auth_) return;
    control_before_auth_ = true;
    if (kind == websocket::frame_type::close) {
      closed_by_peer_ = true;
      refusal_text_ = error_text(ws_error::unauthorized, ws_error::missing_auth);
      ws_.async_write(asio::buffer(refusal_text_), [self = shared_from_this()](boost::system::error_code, std::size_t) {});
      return;
    }
    notify();
  }

  // The token the client authenticated with, or none after a refusal.
  asio::awaitable<std::optional<std::string>> authenticate() {
    while (!frame_ready_ && !control_before_auth_ && !deadline_passed_ && !server_stopping_) {
      co_await wakeup_.async_wait();
    }
    if (closed_by_peer_) co_return std::nullopt;  // refused while the close frame was read
    if (server_stopping_) co_return std::nullopt;
    if (!frame_ready_ || !frame_is_text_) {
      if (frame_ready_ && frame_error_ == asio::error::eof) {
        // The peer stopped sending: the socket may still take the answer.
        co_await send_bare(text_and_close_frames(error_text(ws_error::unauthorized, ws_error::missing_auth)));
        closed_by_peer_ = true;
      } else {
        co_await send_ws_error(*this, ws_error::unauthorized, ws_error::missing_auth);
      }
      co_return std::nullopt;
    }
    auto auth = parse_ws_client_auth(frame_text());
    consume_frame();
    if (!auth) {
      co_await send_ws_error(*this, ws_error::bad_request, ws_error::invalid_auth_payload);
      co_return std::nullopt;
    }
    if (auth->type != "auth" || !token_matches(auth->token, read_lan_token(*state_))) {
      co_await send_ws_error(*this, ws_error::unauthorized, ws_error::invalid_token);
      co_return std::nullopt;
    }
    co_return std::move(auth->token);
  }

  asio::awaitable<void> send_bare(std::string bytes) {
    co_await asio::async_write(ws_.next_layer(), asio::buffer(bytes), kTuple);
  }

  asio::awaitable<void> serve_authenticated(const std::string& token) {
    authenticated_ = true;
    slot_.authenticated();
    ClientCount count(state_->server_status);
    SessionRegistration registration =
        register_authenticated_session(*state_, token, [self = weak_from_this()] {
          if (auto connection = self.lock()) {
            connection->revoke_requested_ = true;
            connection->notify();
          }
        });
    // A token replaced between the check and the registration.
    if (!token_matches(token, read_lan_token(*state_))) revoke_requested_ = true;
    ws_.read_message_max(kWsMessageLimit);

    if (!co_await send_shared(active_layout_frame(*state_))) co_return;
    if (auto level = brightness()->get_brightness()) {
      if (!co_await send_brightness_state(*this, *level)) co_return;
    }
    auto receiver = state_->broadcast_sender->subscribe([self = weak_from_this()] {
      if (auto connection = self.lock()) connection->notify();
    });
    start_read();

    for (;;) {
      if (server_stopping_) co_return;
      if (revoke_requested_) {
        co_await send_ws_error(*this, ws_error::unauthorized, ws_error::invalid_token);
        revoked_ = true;
        co_return;
      }
      const bool frame_ready = frame_ready_;
      const bool broadcast_ready = receiver->has_pending();
      if (!frame_ready && !broadcast_ready) {
        co_await wakeup_.async_wait();
        continue;
      }
      // Both waiting: either goes first, with even chances, so neither starves.
      const bool take_broadcast = broadcast_ready && (!frame_ready || (random_() & 1U) == 0);
      if (take_broadcast) {
        if (auto text = receiver->try_receive()) {
          if (!co_await send_shared(std::move(*text))) co_return;
        }
        continue;
      }
      if (frame_error_) co_return;
      if (frame_is_text_) co_await handle_client_message(frame_text());
      consume_frame();
      start_read();
    }
  }

  asio::awaitable<void> handle_client_message(std::string_view text) {
    auto message = parse_ws_client_message(text);
    if (!message) {
      co_await send_ws_error(*this, ws_error::bad_request, ws_error::invalid_message_payload);
      co_return;
    }
    const std::string& type = message->type;
    if (type == "grid/get") {
      co_await send_shared(active_layout_frame(*state_));
    } else if (type == "grid/press") {
      co_await run_grid_press(*this, *state_, std::move(message->payload));
    } else if (type == "brightness/get") {
      auto level = brightness()->get_brightness();
      if (level) {
        co_await send_brightness_state(*this, *level);
      } else {
        co_await send_brightness_error(*this, level.error());
      }
    } else if (type == "brightness/set") {
      auto request = decode_ws_payload<SetRequest>(std::move(message->payload));
      if (!request) {
        co_await send_ws_error(*this, ws_error::bad_request, ws_error::invalid_brightness_set_payload);
        co_return;
      }
      const auto wanted = static_cast<std::uint8_t>(std::min<std::uint16_t>(request->value, 100));
      auto level = brightness()->set_brightness(wanted);
      if (level) {
        broadcast_brightness_changed(*state_, *level);
      } else {
        co_await send_brightness_error(*this, level.error());
      }
    } else if (type == "brightness/adjust") {
      auto request = decode_ws_payload<AdjustRequest>(std::move(message->payload));
      if (!request) {
        co_await send_ws_error(*this, ws_error::bad_request, ws_error::invalid_brightness_adjust_payload);
        co_return;
      }
      auto level = brightness()->adjust_brightness(request->delta);
      if (level) {
        broadcast_brightness_changed(*state_, *level);
      } else {
        co_await send_brightness_error(*this, level.error());
      }
    } else if (type == "browser/tab_active") {
      auto report = decode_ws_payload<BrowserTabActivePayload>(std::move(message->payload));
      if (!report) co_return;
      if (auto context = normalize_browser_context(*report)) set_browser_context(*state_, std::move(*context));
    }
  }

  BrightnessController* brightness() {
    static UnsupportedBrightness unsupported;
    return state_->brightness_controller ? state_->brightness_controller.get() : &unsupported;
  }

  // Ends the connection: a refused or revoked one gets a close frame without
  // a status code first, and every one when the server stops a close frame
  // "going away" (unless the peer's own close frame ended it); the peer has
  // kWsPeerTimeout to answer it and end its stream. Then the socket is
  // closed, which also ends a read still waiting.
  asio::awaitable<void> finish(bool refused) {
    auth_timer_.cancel();
    const bool stopping = server_stopping_;
    if ((refused || revoked_ || stopping) && !closed_by_peer_) {
      closing_starts();
      const websocket::close_reason reason =
          stopping ? websocket::close_reason(websocket::close_code::going_away) : websocket::close_reason{};
      co_await ws_.async_close(reason, kTuple);
    }
    watch_.stop();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  class UnsupportedBrightness final : public BrightnessController {
   public:
    BrightnessResult<std::uint8_t> get_brightness() override { return err(unsupported()); }
    BrightnessResult<std::uint8_t> set_brightness(std::uint8_t) override { return err(unsupported()); }
    BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t) override { return err(unsupported()); }

   private:
    static BrightnessError unsupported() { return BrightnessError{BrightnessErrorKind::Unsupported, {}}; }
  };

  WsStream ws_;
  std::shared_ptr<LanServerState> state_;
  ConnectionSlot slot_;
  asio::steady_timer auth_timer_;
  asio::steady_timer delay_timer_;  // a press's step delay
  SocketWatch watch_;
  bool closing_ = false;
  Wakeup wakeup_;
  std::atomic<bool> wake_posted_{false};
  std::minstd_rand random_;
  beast::flat_buffer read_buffer_;
  std::string refusal_text_;
  boost::system::error_code frame_error_;
  bool frame_ready_ = false;
  bool frame_is_text_ = false;
  bool authenticated_ = false;
  bool control_before_auth_ = false;
  bool closed_by_peer_ = false;
  bool deadline_passed_ = false;
  std::atomic<bool> revoke_requested_{false};
  bool revoked_ = false;
  std::atomic<bool> server_stopping_{false};
};

}  // namespace

asio::awaitable<void> handle_ws_connection(WsStream ws, std::shared_ptr<LanServerState> state, ConnectionSlot slot) {
  auto connection = std::make_shared<WsConnection>(std::move(ws), std::move(state), std::move(slot));
  co_await connection->run();
}

asio::awaitable<bool> send_ws_error(WsSession& session, std::string_view code, std::string_view message) {
  co_return co_await session.send_text(error_text(code, message));
}

asio::awaitable<bool> send_grid_layout(WsSession& session, const nlohmann::json& layout) {
  co_return co_await session.send_text(encode_ws_message("grid/layout", layout));
}

asio::awaitable<bool> send_brightness_state(WsSession& session, std::uint8_t level) {
  co_return co_await session.send_text(encode_ws_message("brightness/state", serialize_brightness_state(level, "primary")));
}

asio::awaitable<bool> send_brightness_error(WsSession& session, const BrightnessError& error) {
  switch (error.kind) {
    case BrightnessErrorKind::Unsupported:
      co_return co_await send_ws_error(session, ws_error::unsupported, ws_error::brightness_unsupported);
    case BrightnessErrorKind::PermissionDenied:
      co_return co_await send_ws_error(session, ws_error::permission_denied, ws_error::brightness_permission_denied);
    case BrightnessErrorKind::Backend:
      break;
  }
  co_return co_await send_ws_error(session, ws_error::backend_error, error.backend_text);
}

asio::awaitable<bool> send_grid_action_result(WsSession& session, std::uint64_t index, bool ok,
                                              std::string_view message) {
  // The frame of every press, written directly: the payload's keys are
  // already in byte order.
  std::string text = "{\"payload\":{\"index\":";
  text += std::to_string(index);
  text += ",\"message\":";
  text += dump_json_compact(nlohmann::json(std::string(message)));
  text += ok ? ",\"ok\":true}" : ",\"ok\":false}";
  text += ",\"type\":\"grid/action_result\"}";
  co_return co_await session.send_text(std::move(text));
}

void broadcast_grid_layout(LanServerState& state) { state.broadcast_sender->send(active_layout_frame(state)); }

void broadcast_brightness_changed(LanServerState& state, std::uint8_t level) {
  state.broadcast_sender->send(encode_ws_message("brightness/changed", serialize_brightness_state(level, "primary")));
}

std::optional<BrowserContext> normalize_browser_context(const BrowserTabActivePayload& payload) {
  BrowserContext context;
  context.tab_url = normalized(payload.tab.url, 2048);
  if (context.tab_url.empty()) return std::nullopt;
  context.tab_title = normalized(payload.tab.title, 2048);
  if (context.tab_title.empty()) context.tab_title = "Untitled";
  const bool incognito = payload.tab.incognito;
  context.profile_id = normalized(payload.profile.id, 128);
  if (context.profile_id.empty()) context.profile_id = incognito ? "chrome-incognito" : "chrome-default";
  context.profile_name = normalized(payload.profile.name, 128);
  if (context.profile_name.empty()) context.profile_name = incognito ? "Incognito" : "Default";
  return context;
}

}  // namespace vontre
