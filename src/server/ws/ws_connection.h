// One remote client's WebSocket connection: authentication with the LAN token,
// the initial layout and brightness, then broadcasts and client requests
// handled one at a time; the send operations on one connection and the
// broadcasts that reach every authenticated client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include "server/connection_slots.h"
#include "server/lan_server_state.h"
#include "server/ws/ws_messages.h"
#include "server/ws/ws_transport.h"

namespace vontre {

using WsStream = boost::beast::websocket::stream<WsTransport>;

inline constexpr std::size_t kWsAuthMessageLimit = 64 * 1024;
inline constexpr std::size_t kWsMessageLimit = 64 * 1024 * 1024;
// The longest the server waits on a peer for what it cannot do without it:
// the answer to the upgrade taken, a write that moves no byte (a frame of its
// own, a pong, a close frame), the close handshake (the peer's close frame and
// the end of its stream) from its start. Then the socket is closed. An idle
// connection is no such wait, nor is a write that moves.
inline constexpr std::chrono::seconds kWsPeerTimeout{5};

// The sending side of one connection.
class WsSession {
 public:
  virtual ~WsSession() = default;
  // Sends one text frame; false when the send failed.
  virtual boost::asio::awaitable<bool> send_text(std::string text) = 0;
  // The same for a text shared with others (a broadcast, the layout frame).
  virtual boost::asio::awaitable<bool> send_shared(BroadcastText text) = 0;
  // Waits `delay` before a press's next step; false when the server's stop
  // ended the wait, or had come before it.
  virtual boost::asio::awaitable<bool> step_delay(std::chrono::milliseconds delay) = 0;
  // True once the server's stop has reached this connection.
  virtual bool stopping() const = 0;
};

// `slot` is the connection's hold on a descriptor (from the listener).
boost::asio::awaitable<void> handle_ws_connection(WsStream ws, std::shared_ptr<LanServerState> state,
                                                  ConnectionSlot slot = {});

boost::asio::awaitable<bool> send_ws_error(WsSession& session, std::string_view code, std::string_view message);
boost::asio::awaitable<bool> send_grid_layout(WsSession& session, const nlohmann::json& layout);
boost::asio::awaitable<bool> send_brightness_state(WsSession& session, std::uint8_t level);
boost::asio::awaitable<bool> send_brightness_error(WsSession& session, const BrightnessError& error);
boost::asio::awaitable<bool> send_grid_action_result(WsSession& session, std::uint64_t index, bool ok,
                                                     std::string_view message);

// Encodes once and sends on the broadcast channel; callable from any thread,
// never waits; dropped when no connection is subscribed.
void broadcast_grid_layout(LanServerState& state);
void broadcast_brightness_changed(LanServerState& state, std::uint8_t level);

std::optional<BrowserContext> normalize_browser_context(const BrowserTabActivePayload& payload);

}  // namespace vontre
