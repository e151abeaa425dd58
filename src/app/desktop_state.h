// DesktopState: the application state that the shell owns and hands to every
// desktop command (port, URLs, store paths, the shared stores and the LAN
// server state), its one-lock accessors, and the two operations over several
// stores: applying the smart layouts and reconciling their rules with the
// layouts. Every writer runs its copy, change, save and replace under the
// store's update mutex (SharedStore::update), so concurrent writers (commands,
// the context watcher, presses) never lose each other's changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/held_layouts.h"
#include "automation/smart_layout_config.h"
#include "automation/user_scripts.h"
#include "grid/grid_layout.h"
#include "server/lan_server_state.h"
#include "support/result.h"
#include "support/shared_store.h"
#include "variables/user_variables.h"

namespace vontre {

using SharedSmartLayoutConfig = SharedStore<SmartLayoutConfig>;
using SharedText = SharedStore<std::string>;
using SharedOptionalText = SharedStore<std::optional<std::string>>;

struct DesktopState {
  std::uint16_t port = 0;
  std::string local_url;
  std::optional<std::string> network_url;
  std::filesystem::path token_path;
  std::filesystem::path grid_layout_path;
  std::filesystem::path scripts_path;
  std::filesystem::path smart_layout_path;
  std::filesystem::path variables_path;
  std::filesystem::path media_dir;
  std::shared_ptr<SharedUserScripts> user_scripts;
  std::shared_ptr<SharedUserVariables> user_variables;
  std::shared_ptr<SharedSmartLayoutConfig> smart_layout;
  std::shared_ptr<SharedText> focused_application;
  std::shared_ptr<SharedOptionalText> window_title;
  std::shared_ptr<LanServerState> server;
  // The layouts that the window's page handed over and no save stored yet.
  std::shared_ptr<HeldGridLayouts> held_layouts = std::make_shared<HeldGridLayouts>();
};

// A copy that shares every store with `state`.
DesktopState clone_desktop_state(const DesktopState& state);

UserScriptsStore read_user_scripts_store(const DesktopState& state);
void replace_user_scripts_store(const DesktopState& state, UserScriptsStore store);
UserVariableMap read_user_variables(const DesktopState& state);
void replace_user_variables(const DesktopState& state, UserVariableMap variables);
SmartLayoutConfig read_smart_layout_config(const DesktopState& state);
void replace_smart_layout_config(const DesktopState& state, SmartLayoutConfig config);
std::string read_focused_application(const DesktopState& state);
std::optional<std::string> read_window_title(const DesktopState& state);
// The application first, then the title (two locks, one after the other).
void set_foreground_context(const DesktopState& state, std::string focused_application,
                            std::optional<std::string> window_title);
// Browser context, window title, user variables, focused application, in turn.
VariablesSnapshot collect_variables_snapshot(const DesktopState& state);

// Runs the smart-layout rules on the current context; when they pick another
// layout, saves the store with it active, replaces it and broadcasts
// "grid/layout". True when the active layout was switched; the save's error text.
Result<bool, std::string> apply_smart_layout(const DesktopState& state);

// Drops the rules whose layout is not in `store`; saves and replaces the
// configuration only when that changed it. The save's error text.
Status<std::string> reconcile_smart_layout_config(const DesktopState& state, const GridLayoutStore& store);

}  // namespace vontre
