// The context watcher: every 300 ms it probes the foreground window, notices
// changes of the focused application, the window title, the browser context a
// phone reported and the user variables, keeps the stored foreground context
// current and applies the smart layouts once per cycle that changed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/desktop_state.h"
#include "variables/foreground.h"

namespace vontre {

using ForegroundProbe = std::function<ForegroundContext()>;

inline constexpr std::chrono::milliseconds kContextWatchPeriod{300};

// "{profile_id}|{profile_name}|{tab_title}|{tab_url}", empty without a context.
std::string browser_context_key(const std::optional<BrowserContext>& context);
// "NAME=value" per user variable in map order, joined with "|".
std::string user_variables_key(const UserVariableMap& variables);

// What one watcher remembers between cycles.
class ContextWatch {
 public:
  // One cycle: probes, stores a changed foreground context, updates both keys
  // and applies the smart layouts when anything changed (a failed apply is
  // printed). True when it applied.
  bool cycle(const DesktopState& state, const ForegroundProbe& probe);

 private:
  std::string last_browser_key_;
  std::string last_variables_key_;
};

// The watcher task: a cycle on every tick of an interval timer whose first tick
// is at once; ticks missed while a cycle ran are delivered at once, the
// schedule staying anchored to the first tick. Never returns.
boost::asio::awaitable<void> watch_foreground_context(DesktopState state,
                                                      ForegroundProbe probe = read_foreground_context,
                                                      std::chrono::milliseconds period = kContextWatchPeriod);

}  // namespace vontre
