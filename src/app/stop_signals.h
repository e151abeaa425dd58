// The program's stop on SIGTERM and SIGINT (Ctrl-C). The first signal stops it
// in order: the window's page stores its pending edits (bounded), the LAN server
// stops accepting and closes its WebSocket connections with a close frame, the
// file writes under way finish, and the process exits with status 0. A second
// signal meanwhile ends it at once (the signal's own default action).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "server/lan_server_state.h"

namespace vontre {

// How long the stop waits for the WebSocket connections to finish their close.
inline constexpr std::chrono::seconds kStopCloseTimeout{5};

// Handles the two signals on `io` from now on. `before_stop` runs first, on the
// stop's own thread (the flush of the window's page; it bounds its own wait).
void stop_on_signals(boost::asio::io_context& io, std::shared_ptr<LanServerState> server,
                     std::function<void()> before_stop = {});

}  // namespace vontre
