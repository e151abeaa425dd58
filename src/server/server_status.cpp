/*
 * Keeps the server status shared across threads and renders the desktop window's two payloads as
 * compact JSON. The running flag and the client count are atomics read and written one at a time,
 * while the last error sits behind its own mutex. A reader that runs between the two steps of a
 * mark call can therefore see the new flag next to the previous error.
 */
#include "server/server_status.h"

#include <nlohmann/json.hpp>

namespace vontre {

void mark_server_running(ServerStatus& status) {
  status.running.store(true);
  std::lock_guard lock(status.last_error_mutex);
  status.last_error.reset();
}

void mark_server_stopped(ServerStatus& status, std::optional<std::string> error) {
  status.running.store(false);
  std::lock_guard lock(status.last_error_mutex);
  status.last_error = std::move(error);
}

ServerDashboardPayload read_server_status_of(const ServerStatus& status) {
  ServerDashboardPayload copy;
  copy.websocket_server_running = status.running.load();
  copy.websocket_client_count = status.client_count.load();
  std::lock_guard lock(status.last_error_mutex);
  // The optional is copied while the mutex is held, so a concurrent mark call cannot change it
  // halfway through the copy.
  copy.last_server_error = status.last_error;
  return copy;
}

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  // An absent value becomes a JSON null, so the key is always present.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::string compact(const nlohmann::ordered_json& value) {
  // An indent of -1 gives a single line, and the replace handler turns invalid UTF-8 in an error
  // text or URL into replacement characters instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string serialize_server_info(const ServerInfoPayload& payload) {
  nlohmann::ordered_json value;
  value["port"] = payload.port;
  value["token"] = payload.token;
  value["localUrl"] = payload.local_url;
  value["networkUrl"] = optional_text(payload.network_url);
  return compact(value);
}

std::string serialize_server_dashboard(const ServerDashboardPayload& payload) {
  nlohmann::ordered_json value;
  value["websocketServerRunning"] = payload.websocket_server_running;
  value["websocketClientCount"] = payload.websocket_client_count;
  value["lastServerError"] = optional_text(payload.last_server_error);
  value["activeLayoutId"] = optional_text(payload.active_layout_id);
  return compact(value);
}

}  // namespace vontre
