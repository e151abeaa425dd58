// HTTP routes of the LAN server: "/ws" (WebSocket upgrade, cross-origin
// headers), "/media" (the media directory) and every other path (the web-UI
// directory, or the fixed 503 answer without one).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/connection_slots.h"
#include "server/lan_server_state.h"
#include "server/static_files.h"

namespace vontre {

struct LanRouter {
  std::shared_ptr<LanServerState> state;
  // The web UI's small files are kept in memory; media files are always streamed.
  std::shared_ptr<StaticDirectory> web_ui_dir;
  std::shared_ptr<StaticDirectory> media_dir;
};

std::shared_ptr<const LanRouter> build_lan_router(std::shared_ptr<LanServerState> state,
                                                  std::optional<std::filesystem::path> web_ui_dir,
                                                  std::optional<std::filesystem::path> media_dir);

// The refusal of a WebSocket upgrade request (status and plain text), or none
// when the request may be upgraded.
struct UpgradeRefusal {
  boost::beast::http::status status;
  std::string body;
};
std::optional<UpgradeRefusal> check_ws_upgrade(
    const boost::beast::http::request<boost::beast::http::string_body>& request);

// Serves one accepted HTTP connection until it closes; a "/ws" upgrade turns
// it into a WebSocket connection served on the same task, which keeps `slot`.
boost::asio::awaitable<void> serve_http_connection(std::shared_ptr<const LanRouter> router,
                                                   boost::asio::ip::tcp::socket socket, ConnectionSlot slot = {});

}  // namespace vontre
