#include "server/ws/ws_connection.h"

#include <chrono>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "server/ws/grid_press.h"
#include "support/text.h"

namespace vontre {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kCloseTimeout = std::chrono::seconds(5);

using WakeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
using GateChannel = asio::experimental::channel<void(boost::system::error_code)>;

// Wakes the connection's task from any thread; a wake already pending absorbs
// further ones.
struct Signals {
  explicit Signals(const asio::any_io_executor& executor) : wake(executor, 1) {}
  void notify() { wake.try_send(boost::system::error_code{}); }
  WakeChannel wake;
  std::atomic<bool> revoked{false};
};

struct Frame {
  enum class Kind { text, binary, ended } kind = Kind::ended;
  std::string data;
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

nlohmann::json active_layout_json(LanServerState& state) {
  return state.grid_services ? state.grid_services->active_layout_json() : nlohmann::json::object();
}

std::string normalized(std::string_view text, std::size_t limit) {
  return take_chars(trim_white_space(text), limit);
}

class WsConnection final : public WsSession, public std::enable_shared_from_this<WsConnection> {
 public:
  WsConnection(WsStream ws, std::shared_ptr<LanServerState> state)
      : ws_(std::move(ws)),
        state_(std::move(state)),
        signals_(std::make_shared<Signals>(ws_.get_executor())),
        gate_(ws_.get_executor(), 1),
        random_(std::random_device{}()) {}

  asio::awaitable<bool> send_text(std::string text) override {
    ws_.text(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), kTuple);
    co_return !ec;
  }

  asio::awaitable<void> run() {
    const auto deadline = std::chrono::steady_clock::now() + state_->auth_timeout;
    ws_.read_message_max(kWsAuthMessageLimit);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) {
      if (!authenticated_) {
        control_before_auth_ = true;
        signals_->notify();
      }
    });
    asio::co_spawn(ws_.get_executor(), read_frames(shared_from_this()), [](std::exception_ptr) {});

    asio::steady_timer auth_timer(ws_.get_executor());
    auth_timer.expires_at(deadline);
    auth_timer.async_wait([signals = signals_, self = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto connection = self.lock()) connection->deadline_passed_ = true;
      signals->notify();
    });

    std::optional<std::string> token = co_await authenticate();
    auth_timer.cancel();
    if (!token) {
      co_await finish(true);
      co_return;
    }
    co_await serve_authenticated(*token);
    co_await finish(false);
  }

 private:
  // Reads one frame at a time and waits until the task has handled it before
  // reading the next, so nothing is read while a message is being handled.
  static asio::awaitable<void> read_frames(std::shared_ptr<WsConnection> self) {
    for (;;) {
      beast::flat_buffer buffer;
      auto [ec, n] = co_await self->ws_.async_read(buffer, kTuple);
      Frame frame;
      if (ec) {
        frame.kind = Frame::Kind::ended;
      } else {
        frame.kind = self->ws_.got_text() ? Frame::Kind::text : Frame::Kind::binary;
        frame.data = beast::buffers_to_string(buffer.data());
      }
      self->pending_ = std::move(frame);
      self->signals_->notify();
      if (ec || self->stopping_) co_return;
      co_await self->gate_.async_receive(kTuple);
      if (self->stopping_) co_return;
    }
  }

  // Lets the reader go on to the next frame.
  void release_reader() { gate_.try_send(boost::system::error_code{}); }

  std::optional<Frame> take_frame() {
    std::optional<Frame> frame = std::move(pending_);
    pending_.reset();
    return frame;
  }

  asio::awaitable<void> wait_for_wake() { co_await signals_->wake.async_receive(kTuple); }

  // The token the client authenticated with, or none after a refusal.
  asio::awaitable<std::optional<std::string>> authenticate() {
    while (!pending_ && !control_before_auth_ && !deadline_passed_) co_await wait_for_wake();
    std::optional<Frame> frame = take_frame();
    if (!frame || frame->kind != Frame::Kind::text) {
      co_await send_ws_error(*this, ws_error::unauthorized, ws_error::missing_auth);
      co_return std::nullopt;
    }
    auto auth = parse_ws_client_auth(frame->data);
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

  asio::awaitable<void> serve_authenticated(const std::string& token) {
    authenticated_ = true;
    ClientCount count(state_->server_status);
    SessionRegistration registration =
        register_authenticated_session(*state_, token, [signals = signals_] {
          signals->revoked = true;
          signals->notify();
        });
    // A token replaced between the check and the registration.
    if (!token_matches(token, read_lan_token(*state_))) signals_->revoked = true;
    ws_.read_message_max(kWsMessageLimit);

    if (!co_await send_grid_layout(*this, active_layout_json(*state_))) co_return;
    if (auto level = brightness()->get_brightness()) {
      if (!co_await send_brightness_state(*this, *level)) co_return;
    }
    auto receiver = state_->broadcast_sender->subscribe([signals = signals_] { signals->notify(); });
    release_reader();

    for (;;) {
      if (signals_->revoked) {
        co_await send_ws_error(*this, ws_error::unauthorized, ws_error::invalid_token);
        revoked_ = true;
        co_return;
      }
      const bool frame_ready = pending_.has_value();
      const bool broadcast_ready = receiver->has_pending();
      if (!frame_ready && !broadcast_ready) {
        co_await wait_for_wake();
        continue;
      }
      const bool take_broadcast = broadcast_ready && (!frame_ready || (random_() & 1U) == 0);
      if (take_broadcast) {
        if (auto text = receiver->try_receive()) {
          if (!co_await send_text(**text)) co_return;
        }
        continue;
      }
      Frame frame = *take_frame();
      if (frame.kind == Frame::Kind::ended) co_return;
      if (frame.kind == Frame::Kind::text) co_await handle_client_message(frame.data);
      release_reader();
    }
  }

  asio::awaitable<void> handle_client_message(const std::string& text) {
    auto message = parse_ws_client_message(text);
    if (!message) {
      co_await send_ws_error(*this, ws_error::bad_request, ws_error::invalid_message_payload);
      co_return;
    }
    const std::string& type = message->type;
    if (type == "grid/get") {
      co_await send_grid_layout(*this, active_layout_json(*state_));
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
  // a status code first. The reader is released and the socket closed.
  asio::awaitable<void> finish(bool refused) {
    stopping_ = true;
    if (refused || revoked_) {
      beast::get_lowest_layer(ws_).expires_after(kCloseTimeout);
      co_await ws_.async_close(websocket::close_reason{}, kTuple);
    }
    release_reader();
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
  std::shared_ptr<Signals> signals_;
  GateChannel gate_;
  std::minstd_rand random_;
  std::optional<Frame> pending_;
  bool authenticated_ = false;
  bool control_before_auth_ = false;
  bool deadline_passed_ = false;
  bool stopping_ = false;
  bool revoked_ = false;
};

}  // namespace

asio::awaitable<void> handle_ws_connection(WsStream ws, std::shared_ptr<LanServerState> state) {
  auto connection = std::make_shared<WsConnection>(std::move(ws), std::move(state));
  co_await connection->run();
}

asio::awaitable<bool> send_ws_error(WsSession& session, std::string_view code, std::string_view message) {
  nlohmann::json payload = nlohmann::json::object();
  payload["code"] = std::string(code);
  payload["message"] = std::string(message);
  co_return co_await session.send_text(encode_ws_message("error", payload));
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
  nlohmann::json payload = nlohmann::json::object();
  payload["index"] = index;
  payload["message"] = std::string(message);
  payload["ok"] = ok;
  co_return co_await session.send_text(encode_ws_message("grid/action_result", payload));
}

void broadcast_grid_layout(LanServerState& state) {
  state.broadcast_sender->send(encode_ws_message("grid/layout", active_layout_json(state)));
}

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
