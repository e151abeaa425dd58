// A button press from a remote client: find the button, plan its action, run
// the steps with their delays on the connection's task, log the press,
// broadcast a brightness change and answer with the result.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "server/lan_server_state.h"
#include "server/ws/ws_connection.h"

namespace vontre {

// Returns once the answer has been handed to the socket.
boost::asio::awaitable<void> run_grid_press(WsSession& session, LanServerState& state, nlohmann::json payload);

// "{layout id}:{index}:{trigger name}"
std::string grid_switch_key(std::string_view layout_id, std::uint64_t index, GridTriggerKind trigger);

}  // namespace vontre
