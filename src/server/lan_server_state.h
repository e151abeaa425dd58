// The state the LAN server shares with the rest of the program: token, layouts,
// stores, browser context, switch states, brightness, broadcast channel,
// status and action log, with the accessors that each take one lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "automation/brightness.h"
#include "automation/user_scripts.h"
#include "grid/grid_layout.h"
#include "support/shared_store.h"
#include "platform/open_files.h"
#include "server/broadcast_channel.h"
#include "server/connection_slots.h"
#include "server/action_logs/action_log.h"
#include "server/action_planner/action_planner.h"
#include "server/grid_services.h"
#include "server/press_log.h"
#include "variables/user_variables.h"
#include "server/server_status.h"

namespace vontre {

// The browser tab last reported by a remote client, normalised.
struct BrowserContext {
  std::string profile_id;
  std::string profile_name;
  std::string tab_title;
  std::string tab_url;
  bool operator==(const BrowserContext&) const = default;
};

class AuthenticatedSessions;
std::shared_ptr<AuthenticatedSessions> make_authenticated_sessions();

// The stop of serving when the program stops: the listener and every WebSocket
// connection register what ends them; stop() calls each once, and
// wait_until_ended() waits until every registration is released.
class ServerStop : public std::enable_shared_from_this<ServerStop> {
 public:
  using Registration = std::shared_ptr<void>;
  // `end` is called once, from the thread that calls stop() (at once when the
  // server has stopped already); it must not block. The registration lasts as
  // long as the handle.
  [[nodiscard]] Registration on_stop(std::function<void()> end);
  void stop();
  bool stopped() const;
  // False when registrations are still held after `timeout`.
  bool wait_until_ended(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool stopped_ = false;
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, std::function<void()>> ends_;
  std::size_t held_ = 0;
};

struct LanServerState {
  std::filesystem::path variables_path;

  mutable std::shared_mutex lan_token_mutex;
  std::string lan_token;

  std::shared_ptr<SharedStore<GridLayoutStore>> grid_layouts = std::make_shared<SharedStore<GridLayoutStore>>();
  std::shared_ptr<SharedUserScripts> user_scripts;
  std::shared_ptr<SharedUserVariables> user_variables;

  mutable std::shared_mutex browser_context_mutex;
  std::optional<BrowserContext> browser_context;

  std::shared_ptr<SwitchStates> switch_states = std::make_shared<SwitchStates>();

  std::shared_ptr<BrightnessController> brightness_controller;
  std::shared_ptr<GridServices> grid_services;

  std::shared_ptr<BroadcastChannel> broadcast_sender = BroadcastChannel::create();
  std::shared_ptr<ServerStatus> server_status = std::make_shared<ServerStatus>();

  std::shared_ptr<ActionLogMutex> action_log;
  // The presses' way into the action log.
  std::shared_ptr<PressLog> press_log = std::make_shared<PressLog>();
  std::shared_ptr<std::atomic<std::uint64_t>> action_log_seq =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint16_t listen_port = 0;

  // Time a new connection has to authenticate.
  std::chrono::milliseconds auth_timeout{std::chrono::seconds(10)};
  // Time an HTTP request has to arrive, and each write of an answer has to
  // make progress (a long download is never cut while it moves).
  std::chrono::milliseconds http_timeout{std::chrono::seconds(30)};

  // Connections that passed authentication, with the token each used.
  std::shared_ptr<AuthenticatedSessions> sessions = make_authenticated_sessions();

  std::shared_ptr<ServerStop> server_stop = std::make_shared<ServerStop>();

  // The connections' share of the descriptors, from the open-file limit in
  // force when the state is built.
  std::shared_ptr<ConnectionSlots> connection_slots =
      ConnectionSlots::create(connection_limits_for(platform::open_file_limit()));
};

// Builds the state once at start-up, with presses planned and run by the
// automation engine (AutomationGridServices); opening the action log never fails (its
// failures are printed and the log starts empty).
std::shared_ptr<LanServerState> start_lan_server(std::string lan_token,
                                                 std::shared_ptr<BrightnessController> brightness_controller,
                                                 std::uint16_t port, GridLayoutStore grid_layouts,
                                                 std::shared_ptr<SharedUserScripts> user_scripts,
                                                 std::shared_ptr<SharedUserVariables> user_variables,
                                                 std::filesystem::path variables_path,
                                                 const std::filesystem::path& action_log_path);

// The server's status with the active layout's id (read under the layout
// store's value lock, without copying the store).
ServerDashboardPayload read_server_status(const LanServerState& state);

// Stops serving: the listener accepts no more connections and every WebSocket
// connection is closed with a close frame ("going away"). Returns at once; the
// state's server_stop tells when they have ended.
void stop_lan_server(LanServerState& state);

std::string read_lan_token(const LanServerState& state);

GridLayoutStore read_grid_layout_store(const LanServerState& state);
// The saved layout whose id equals the active id byte for byte, else the
// built-in default layout.
GridLayout read_active_grid_layout(const LanServerState& state);
// The first layout with exactly this id, or none.
const SavedGridLayout* find_saved_layout_by_id(const std::vector<SavedGridLayout>& layouts, std::string_view id);

// Replaces the LAN token. Every connection that authenticated with another
// token is told "Invalid token" and closed, so a revoked device loses control.
void replace_lan_token(LanServerState& state, std::string token);

std::optional<BrowserContext> read_browser_context(const LanServerState& state);
void set_browser_context(LanServerState& state, BrowserContext context);

// Registration of an authenticated connection. `revoke` is called (from the
// thread that changes the token, no lock held) when the token it used is
// replaced; it must not block. The registration ends with the handle.
class SessionRegistration {
 public:
  SessionRegistration() = default;
  SessionRegistration(std::shared_ptr<AuthenticatedSessions> sessions, std::uint64_t id);
  SessionRegistration(SessionRegistration&& other) noexcept;
  SessionRegistration& operator=(SessionRegistration&& other) noexcept;
  ~SessionRegistration();

 private:
  void release();
  std::shared_ptr<AuthenticatedSessions> sessions_;
  std::uint64_t id_ = 0;
};

SessionRegistration register_authenticated_session(LanServerState& state, std::string token,
                                                   std::function<void()> revoke);

}  // namespace vontre
