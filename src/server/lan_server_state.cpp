/*
 * Holds the shared state of the LAN server and its locked accessors. A registry of authenticated
 * sessions stores each session's token and revoke callback, so replacing the token can revoke
 * every session that holds another token. ServerStop runs each registered end callback once when
 * the server stops, and counts registration handles so that a shutdown can wait until all of them
 * are dropped. Other helpers read or replace the token, the browser context and the layout store,
 * each under its own lock.
 */
#include "server/lan_server_state.h"

#include <atomic>

#include "grid/grid_validation.h"

namespace vontre {

// Each add gets a new id from a counter starting at 1; all access goes through the mutex.
class AuthenticatedSessions {
 public:
  std::uint64_t add(std::string token, std::function<void()> revoke) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_id_;
    entries_.emplace(id, Entry{std::move(token), std::move(revoke)});
    return id;
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }

  // The revoke calls of every session whose token differs from `token`.
  std::vector<std::function<void()>> take_other_than(const std::string& token) {
    // Revoke calls are collected and returned rather than called, so they run after the mutex is
    // released; a later remove of those ids finds nothing.
    std::vector<std::function<void()>> revokes;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.token != token) {
        revokes.push_back(std::move(it->second.revoke));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return revokes;
  }

 private:
  struct Entry {
    std::string token;
    std::function<void()> revoke;
  };
  std::mutex mutex_;
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, Entry> entries_;
};

std::shared_ptr<AuthenticatedSessions> make_authenticated_sessions() {
  return std::make_shared<AuthenticatedSessions>();
}

// The handle is counted as held even after a stop. In that case the end runs at once, outside the
// lock. Dropping the handle erases the end, lowers the count and wakes wait_until_ended. The
// captured shared_ptr keeps the ServerStop alive until every handle is dropped.
ServerStop::Registration ServerStop::on_stop(std::function<void()> end) {
  std::unique_lock lock(mutex_);
  ++held_;
  const std::uint64_t id = ++last_id_;
  if (stopped_) {
    lock.unlock();
    end();
  } else {
    ends_.emplace(id, std::move(end));
  }
  // The handle owns nothing; its deleter ends the registration.
  return Registration(this, [self = shared_from_this(), id](void*) {
    {
      std::lock_guard lock(self->mutex_);
      self->ends_.erase(id);
      --self->held_;
    }
    self->ended_.notify_all();
  });
}

// A second call returns early, so each end runs at most once. Ends are swapped out and run in id
// order outside the lock, which lets an end register or drop handles without deadlock.
void ServerStop::stop() {
  std::map<std::uint64_t, std::function<void()>> ends;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    ends.swap(ends_);
  }
  for (auto& [id, end] : ends) end();
}

bool ServerStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// Returns false if the timeout passes while any handle is still held.
bool ServerStop::wait_until_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return held_ == 0; });
}

void stop_lan_server(LanServerState& state) { state.server_stop->stop(); }

std::shared_ptr<LanServerState> start_lan_server(std::string lan_token,
                                                 std::shared_ptr<BrightnessController> brightness_controller,
                                                 std::uint16_t port, GridLayoutStore grid_layouts,
                                                 std::shared_ptr<SharedUserScripts> user_scripts,
                                                 std::shared_ptr<SharedUserVariables> user_variables,
                                                 std::filesystem::path variables_path,
                                                 const std::filesystem::path& action_log_path) {
  auto state = std::make_shared<LanServerState>();
  state->variables_path = std::move(variables_path);
  state->lan_token = std::move(lan_token);
  state->grid_layouts->replace(std::move(grid_layouts));
  state->user_scripts = std::move(user_scripts);
  state->user_variables = std::move(user_variables);
  state->grid_services = std::make_shared<AutomationGridServices>(*state);
  state->brightness_controller = std::move(brightness_controller);
  state->action_log = std::make_shared<ActionLogMutex>(open_action_log_store(action_log_path));
  state->listen_port = port;
  return state;
}

ServerDashboardPayload read_server_status(const LanServerState& state) {
  ServerDashboardPayload payload = read_server_status_of(*state.server_status);
  payload.active_layout_id = state.grid_layouts->visit([](const GridLayoutStore& store) { return store.active_layout_id; });
  return payload;
}

std::string read_lan_token(const LanServerState& state) {
  std::shared_lock lock(state.lan_token_mutex);
  return state.lan_token;
}

void replace_lan_token(LanServerState& state, std::string token) {
  // A copy is kept because the token is moved into the state. Sessions that hold the new token
  // stay, and every other session is revoked after the token lock is released.
  const std::string current = token;
  {
    std::unique_lock lock(state.lan_token_mutex);
    state.lan_token = std::move(token);
  }
  for (auto& revoke : state.sessions->take_other_than(current)) revoke();
}

GridLayoutStore read_grid_layout_store(const LanServerState& state) { return state.grid_layouts->read(); }

const SavedGridLayout* find_saved_layout_by_id(const std::vector<SavedGridLayout>& layouts, std::string_view id) {
  for (const auto& layout : layouts) {
    if (layout.id == id) return &layout;
  }
  return nullptr;
}

GridLayout read_active_grid_layout(const LanServerState& state) {
  GridLayoutStore store = read_grid_layout_store(state);
  // With no saved layout carrying the active id, the built-in default is returned.
  if (const auto* saved = find_saved_layout_by_id(store.layouts, store.active_layout_id)) return saved->layout;
  return default_grid_layout();
}

std::optional<BrowserContext> read_browser_context(const LanServerState& state) {
  std::shared_lock lock(state.browser_context_mutex);
  return state.browser_context;
}

void set_browser_context(LanServerState& state, BrowserContext context) {
  std::unique_lock lock(state.browser_context_mutex);
  state.browser_context = std::move(context);
}

SessionRegistration::SessionRegistration(std::shared_ptr<AuthenticatedSessions> sessions, std::uint64_t id)
    : sessions_(std::move(sessions)), id_(id) {}

// The moved-from registration keeps a null pointer, so its destructor removes nothing.
SessionRegistration::SessionRegistration(SessionRegistration&& other) noexcept
    : sessions_(std::move(other.sessions_)), id_(other.id_) {}

SessionRegistration& SessionRegistration::operator=(SessionRegistration&& other) noexcept {
  if (this != &other) {
    // The current registration is dropped before the other one's is taken over.
    release();
    sessions_ = std::move(other.sessions_);
    id_ = other.id_;
  }
  return *this;
}

SessionRegistration::~SessionRegistration() { release(); }

void SessionRegistration::release() {
  // Resetting afterwards makes a second release, or the destructor after a release, do nothing.
  if (sessions_) sessions_->remove(id_);
  sessions_.reset();
}

SessionRegistration register_authenticated_session(LanServerState& state, std::string token,
                                                   std::function<void()> revoke) {
  const std::uint64_t id = state.sessions->add(std::move(token), std::move(revoke));
  return SessionRegistration(state.sessions, id);
}

}  // namespace vontre
