// Status of the LAN server task (running flag, authenticated client count,
// last bind or serve failure) and the two payloads the desktop window reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vontre {

struct ServerStatus {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> client_count{0};
  mutable std::mutex last_error_mutex;
  std::optional<std::string> last_error;
};

// Sets `running`, then clears the last error.
void mark_server_running(ServerStatus& status);
// Clears `running`, then replaces the last error with `error`.
void mark_server_stopped(ServerStatus& status, std::optional<std::string> error);

struct ServerInfoPayload {
  std::uint16_t port = 0;
  std::string token;
  std::string local_url;
  std::optional<std::string> network_url;
};

struct ServerDashboardPayload {
  bool websocket_server_running = false;
  std::uint64_t websocket_client_count = 0;
  std::optional<std::string> last_server_error;
  // The active layout's id, so the window follows a switch made by the program
  // (a smart-layout rule) without reading the whole layout store.
  std::optional<std::string> active_layout_id;
};

// A copy of the status: each atomic read on its own, the error under its mutex;
// no active layout id (read_server_status of the LAN server state adds it).
ServerDashboardPayload read_server_status_of(const ServerStatus& status);

// Compact JSON, keys in declaration order; null for an absent optional.
std::string serialize_server_info(const ServerInfoPayload& payload);
std::string serialize_server_dashboard(const ServerDashboardPayload& payload);

}  // namespace vontre
