// One remote client's WebSocket connection: authentication with the LAN token,
// the initial layout and brightness, then broadcasts and client requests
// handled one at a time. Also the broadcasts that reach every client.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/lan_server_state.h"

namespace vontre {

using WsStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

boost::asio::awaitable<void> handle_ws_connection(WsStream ws, std::shared_ptr<LanServerState> state);

}  // namespace vontre
