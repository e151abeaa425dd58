// The LAN server task: binds every IPv4 interface at the state's port, records
// the outcome in the server status and serves the router until serving fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "server/lan_router.h"
#include "server/lan_server_state.h"

namespace vontre {

// A listening socket on 0.0.0.0 at `port` (0 picks a free port). On Windows
// the address is bound exclusively, so a port in use always fails.
boost::asio::ip::tcp::acceptor open_lan_listener(const boost::asio::any_io_executor& executor,
                                                 std::uint16_t port, boost::system::error_code& ec);

// Accepts connections and serves each on a task of its own (on a strand of
// its own). A failure of one connection never ends serving; returns the error
// that ended accepting.
boost::asio::awaitable<boost::system::error_code> serve_lan_listener(boost::asio::ip::tcp::acceptor acceptor,
                                                                     std::shared_ptr<const LanRouter> router);

// The server task spawned once by the setup step.
boost::asio::awaitable<void> run_lan_server(std::shared_ptr<LanServerState> state,
                                            std::optional<std::filesystem::path> media_dir,
                                            std::optional<std::filesystem::path> web_ui_dir);

}  // namespace vontre
