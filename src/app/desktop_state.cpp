/*
 * Each accessor reads or replaces one shared store under that store's own lock, and the two
 * operations over several stores build their input from separate reads, one store at a time, so
 * the values are not taken under a single lock. apply_smart_layout evaluates and saves inside the
 * grid-layout store's update callback and broadcasts only after the update has returned.
 * reconcile_smart_layout_config follows the same pattern on the smart-layout store and broadcasts
 * nothing.
 */
#include "app/desktop_state.h"

#include "app/server_access.h"
#include "automation/smart_layout_matcher.h"
#include "grid/grid_store.h"
#include "server/ws/ws_connection.h"

namespace vontre {

// Copying the struct copies its shared_ptr members, so the clone points at the same stores; only
// the port, URLs and paths are separate values.
DesktopState clone_desktop_state(const DesktopState& state) { return state; }

UserScriptsStore read_user_scripts_store(const DesktopState& state) { return state.user_scripts->read(); }
void replace_user_scripts_store(const DesktopState& state, UserScriptsStore store) {
  state.user_scripts->replace(std::move(store));
}
UserVariableMap read_user_variables(const DesktopState& state) { return state.user_variables->read(); }
void replace_user_variables(const DesktopState& state, UserVariableMap variables) {
  state.user_variables->replace(std::move(variables));
}
SmartLayoutConfig read_smart_layout_config(const DesktopState& state) { return state.smart_layout->read(); }
void replace_smart_layout_config(const DesktopState& state, SmartLayoutConfig config) {
  state.smart_layout->replace(std::move(config));
}
std::string read_focused_application(const DesktopState& state) { return state.focused_application->read(); }
std::optional<std::string> read_window_title(const DesktopState& state) { return state.window_title->read(); }

void set_foreground_context(const DesktopState& state, std::string focused_application,
                            std::optional<std::string> window_title) {
  state.focused_application->replace(std::move(focused_application));
  state.window_title->replace(std::move(window_title));
}

VariablesSnapshot collect_variables_snapshot(const DesktopState& state) {
  const std::optional<BrowserContext> browser = read_browser_context(*state.server);
  const std::optional<std::string> title = read_window_title(state);
  const UserVariableMap variables = read_user_variables(state);
  const std::string application = read_focused_application(state);
  // Turns one BrowserContext string member into a view, or nullopt when there is no browser
  // context; the views point into the local `browser`, which lives until this function returns.
  auto field = [&](const std::string BrowserContext::*member) -> std::optional<std::string_view> {
    if (!browser) return std::nullopt;
    return std::string_view((*browser).*member);
  };
  return build_variables_snapshot(variables, application,
                                  title ? std::optional<std::string_view>(*title) : std::nullopt,
                                  field(&BrowserContext::profile_id), field(&BrowserContext::profile_name),
                                  field(&BrowserContext::tab_title), field(&BrowserContext::tab_url));
}

Result<bool, std::string> apply_smart_layout(const DesktopState& state) {
  const SmartLayoutConfig config = read_smart_layout_config(state);
  const std::optional<BrowserContext> browser = read_browser_context(*state.server);
  const std::string application = read_focused_application(state);
  const std::optional<std::string> title = read_window_title(state);
  const UserVariableMap variables = read_user_variables(state);

  // The context copies the strings, but user_variables points at the local map, so the context
  // must not be kept past this function.
  SmartLayoutContext context;
  context.focused_application = application;
  if (title) context.window_title = *title;
  if (browser) {
    context.browser_profile_id = browser->profile_id;
    context.browser_profile_name = browser->profile_name;
    context.browser_tab_title = browser->tab_title;
    context.browser_tab_url = browser->tab_url;
  }
  context.user_variables = &variables;

  // The store is copied, changed and saved under its update mutex, so a
  // layout edit made meanwhile is never overwritten.
  bool switched = false;
  auto updated = grid_layout_store_of(*state.server).update(
      [&](GridLayoutStore store) -> Result<GridLayoutStore, std::string> {
        // Rules are evaluated against the store as it is under the lock, not an earlier read, so
        // the chosen id is checked against the current layouts.
        const std::optional<std::string> chosen = evaluate_smart_layout_rules(config, context, store);
        // No rule matched, or its layout is already active: the store is returned unchanged and
        // switched stays false, so nothing is saved or broadcast.
        if (!chosen || *chosen == store.active_layout_id) return store;
        store.active_layout_id = *chosen;
        // The file is written before the new store is returned, so the in-memory store changes
        // only after a successful save; on failure the callback returns the error text and update
        // yields it.
        auto saved = save_grid_layout_store(state.grid_layout_path, store);
        if (!saved) return err(saved.error().message);
        switched = true;
        return std::move(saved).value();
      });
  if (!updated) return err(std::move(updated).error());
  // Runs after update has returned, so the broadcast happens outside the store's lock.
  if (switched) broadcast_grid_layout(*state.server);
  return switched;
}

Status<std::string> reconcile_smart_layout_config(const DesktopState& state, const GridLayoutStore& store) {
  auto updated = state.smart_layout->update([&](SmartLayoutConfig config) -> Result<SmartLayoutConfig, std::string> {
    SmartLayoutConfig pruned = prune_smart_layout_rules(config, store);
    // Pruning removed nothing: the config is returned as it was and no file is written.
    if (smart_layout_config_eq(pruned, config)) return config;
    auto saved = save_smart_layout_config(state.smart_layout_path, pruned);
    if (!saved) return err(saved.error().message);
    return std::move(saved).value();
  });
  if (!updated) return err(std::move(updated).error());
  return {};
}

}  // namespace vontre
