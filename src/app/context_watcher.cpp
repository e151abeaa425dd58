/*
 * Runs the context watcher's loop. Each tick probes the foreground window, compares it and two
 * string keys with what was stored or remembered, and reapplies the smart layouts once if any
 * differ. ContextWatch keeps the last browser and variable keys between cycles, while the
 * foreground context itself lives in DesktopState.
 */
#include "app/context_watcher.h"

#include <cstdio>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vontre {

std::string browser_context_key(const std::optional<BrowserContext>& context) {
  if (!context) return {};
  return context->profile_id + "|" + context->profile_name + "|" + context->tab_title + "|" + context->tab_url;
}

std::string user_variables_key(const UserVariableMap& variables) {
  std::string key;
  for (const auto& [name, value] : variables) {
    if (!key.empty()) key += '|';
    key += name;
    key += '=';
    key += value;
  }
  return key;
}

bool ContextWatch::cycle(const DesktopState& state, const ForegroundProbe& probe) {
  ForegroundContext probed = probe();
  bool changed = false;
  if (probed.focused_application != read_focused_application(state) ||
      probed.window_title != read_window_title(state)) {
    set_foreground_context(state, std::move(probed.focused_application), std::move(probed.window_title));
    changed = true;
  }
  // Both remembered keys start empty, so the first cycle counts as a change only when a browser
  // context or user variable already exists.
  if (std::string key = browser_context_key(read_browser_context(*state.server)); key != last_browser_key_) {
    last_browser_key_ = std::move(key);
    changed = true;
  }
  if (std::string key = user_variables_key(read_user_variables(state)); key != last_variables_key_) {
    last_variables_key_ = std::move(key);
    changed = true;
  }
  // All three checks run before this, so one cycle with several changes applies the layouts only
  // once.
  if (!changed) return false;
  if (auto applied = apply_smart_layout(state); !applied)
    std::fprintf(stderr, "smart layout apply failed after context change: %s\n", applied.error().c_str());
  return true;
}

boost::asio::awaitable<void> watch_foreground_context(DesktopState state, ForegroundProbe probe,
                                                      std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  ContextWatch watch;
  auto next = std::chrono::steady_clock::now();
  while (true) {
    timer.expires_at(next);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Deadlines advance from the previous deadline, not from now. If a cycle takes 700 ms with a
    // 300 ms period, the next two deadlines have already passed and their waits return at once.
    next += period;
    watch.cycle(state, probe);
  }
}

}  // namespace vontre
