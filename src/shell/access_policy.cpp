/*
 * Builds permission manifests from a fixed table, turns the default sets of three of them into a
 * policy of command grants, and decides each page call against that policy. build_plugin_manifests
 * gives each table row one allow- and one deny- permission per command, plus a default set.
 * build_access_policy walks those sets, following references between manifests, and stores each
 * granted command under a key of the form "plugin:<namespace>|<command>".
 * PermissionAuthority::allows looks a call up by that exact key, lets a denial win, and matches
 * the caller's window, webview and locality against the stored grants with glob_match.
 */
#include "shell/access_policy.h"

#include "support/text.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace vontre::shell {
namespace {

// One row of the built-in table; its string_views point at string literals, which live for the
// whole program.
struct ManifestSource {
  std::string_view name;
  std::vector<std::string_view> commands;      // every command, any order
  std::vector<std::string_view> default_set;   // commands (or "<manifest>:default" for core), set order
};

// Gives the spelling used in permission identifiers, for example "is_enabled" becomes
// "is-enabled"; the command itself keeps its underscores.
std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Built once, on the first call, and shared by reference afterwards.
const std::vector<ManifestSource>& manifest_sources() {
  static const std::vector<ManifestSource> sources = {
      {"autostart", {"disable", "enable", "is_enabled"}, {"enable", "disable", "is_enabled"}},
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
        "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "version", shell_version_command},
       {"version", "name", shell_version_command, "identifier", "bundle_type", "register_listener",
        "remove_listener"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
        "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "internal_toggle_maximize"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"check", "download", "install", "download_and_install"}},
  };
  return sources;
}

// The namespace of a manifest's command keys: its name without a leading "core:".
std::string_view key_namespace(std::string_view manifest) {
  constexpr std::string_view core = "core:";
  // For example "core:window" gives "window", while "autostart" stays "autostart".
  return manifest.starts_with(core) ? manifest.substr(core.size()) : manifest;
}

// Adds to the policy every command that a set grants or denies, recursing into the sets it names.
// An unknown manifest or set id throws std::out_of_range from map::at. An entry that is neither a
// permission of this manifest nor holds a colon throws std::logic_error.
void expand_set(const PluginManifests& manifests, const std::string& manifest_name, const PermissionSet& set,
                ShellAccessPolicy& policy, std::set<std::string>& visited) {
  // visited is keyed by "<manifest>:<set>" and shared across the whole build, so a set named from
  // several places, or a cycle of references, is expanded only once.
  if (!visited.insert(manifest_name + ":" + set.identifier).second) return;
  const PluginManifest& manifest = manifests.at(manifest_name);
  // Every grant made here is the same: no scope, the window pattern "main" only, no webview
  // patterns (which allows treats as any webview), and local origin.
  const CommandGrant grant{std::nullopt, {"main"}, {}, CommandOrigin::local, {}};
  for (const std::string& entry : set.permissions) {
    if (auto it = manifest.permissions.find(entry); it != manifest.permissions.end()) {
      // For manifest "core:window" and command "set_title" the key becomes
      // "plugin:window|set_title".
      const std::string prefix = "plugin:" + std::string(key_namespace(manifest_name)) + "|";
      // Assignment replaces any grants already stored under the key rather than appending to them.
      for (const auto& command : it->second.allowed_commands) policy.allowed_commands[prefix + command] = {grant};
      for (const auto& command : it->second.denied_commands) policy.denied_commands[prefix + command] = {grant};
      continue;
    }
    // "<manifest>:<set>", the manifest name itself possibly holding a colon.
    const auto colon = entry.rfind(':');
    if (colon == std::string::npos) throw std::logic_error("unknown permission " + entry);
    // Splitting at the last colon keeps the colon inside the manifest name: "core:path:default"
    // gives manifest "core:path" and set "default".
    const std::string other = entry.substr(0, colon);
    const std::string set_id = entry.substr(colon + 1);
    const PluginManifest& target = manifests.at(other);
    // The id "default" is served by default_set when one exists; any other id, or "default" on a
    // manifest without one, is looked up in permission_sets.
    if (set_id == "default" && target.default_set) {
      expand_set(manifests, other, *target.default_set, policy, visited);
    } else {
      expand_set(manifests, other, target.permission_sets.at(set_id), policy, visited);
    }
  }
}

}  // namespace

// For each row, every command gets "allow-<kebab>" allowing it and "deny-<kebab>" denying it. Row
// "autostart" with "is_enabled" gives "allow-is-enabled" and "deny-is-enabled", and its default
// set lists "allow-enable", "allow-disable", "allow-is-enabled". permission_sets is left empty, so
// references here resolve only through default sets.
PluginManifests build_plugin_manifests() {
  PluginManifests manifests;
  for (const ManifestSource& source : manifest_sources()) {
    PluginManifest manifest;
    for (std::string_view command : source.commands) {
      PluginPermission allow;
      allow.identifier = "allow-" + kebab(command);
      allow.allowed_commands = {std::string(command)};
      PluginPermission deny;
      deny.identifier = "deny-" + kebab(command);
      deny.denied_commands = {std::string(command)};
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    PermissionSet set{"default", "", {}};
    for (std::string_view entry : source.default_set) {
      // The "core" row's entries are already "<manifest>:default" references and are kept
      // verbatim; other rows name their own commands, rewritten to their allow- identifiers.
      set.permissions.push_back(source.name == "core" ? std::string(entry) : "allow-" + kebab(entry));
    }
    manifest.default_set = std::move(set);
    manifests.emplace(std::string(source.name), std::move(manifest));
  }
  return manifests;
}

// Only the default sets of "core", "autostart" and "updater" are granted, and "core" reaches the
// core:* manifests through its references. One visited set spans all three, so nothing is expanded
// twice.
ShellAccessPolicy build_access_policy(const PluginManifests& manifests) {
  ShellAccessPolicy policy;
  std::set<std::string> visited;
  for (const char* granted : {"core", "autostart", "updater"}) {
    expand_set(manifests, granted, *manifests.at(granted).default_set, policy, visited);
  }
  return policy;
}

// Matches greedily and backtracks to the most recent "*", letting it swallow one more character on
// each mismatch. Trace of "m*n" over "main": "m" matches; "*" records star=1, mark=1; "n" fails
// against "a", then "i", each time advancing mark; then it matches the final "n". The text ends
// with the pattern used up, so it matches. "?" stands for exactly one byte.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remember where the star sits and where in the text it began, matching zero characters so
      // far.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and retry the pattern from just after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PermissionAuthority::PermissionAuthority(PluginManifests manifests, ShellAccessPolicy policy)
    : manifests_(std::move(manifests)), policy_(std::move(policy)) {}

namespace {

// Plain means no NUL byte and passing is_valid_utf8; allows refuses anything else and refusal_text
// escapes it.
bool is_plain_name(std::string_view command) {
  return command.find('\0') == std::string_view::npos && is_valid_utf8(command);
}

}  // namespace

std::string refusal_text(std::string_view command) {
  std::string shown;
  if (is_plain_name(command)) {
    shown = command;
  } else {
    // Only NULs are escaped here; the rest is the text utf8_lossy returns.
    for (char c : utf8_lossy(command)) {
      if (c == '\0') shown += "\\u0000";
      else shown += c;
    }
  }
  return "Command " + shown + " not allowed by the access policy";
}

// Checks run in order. A malformed name is refused. An application command without "plugin:"
// passes while check_app_commands is false. A key present in denied_commands is refused whatever
// the caller. Otherwise some allowed grant must match the caller.
bool PermissionAuthority::allows(std::string_view command, const CallerInfo& caller) const {
  if (!is_plain_name(command)) return false;
  if (!command.starts_with("plugin:") && !policy_.check_app_commands) return true;
  const std::string key(command);
  if (policy_.denied_commands.contains(key)) return false;
  auto it = policy_.allowed_commands.find(key);
  if (it == policy_.allowed_commands.end()) return false;
  // A grant matches when one window pattern matches the caller's window (an empty window list
  // matches nothing), its webview list is empty or one pattern matches, and both grant and caller
  // are local.
  return std::any_of(it->second.begin(), it->second.end(), [&](const CommandGrant& grant) {
    const bool window = std::any_of(grant.windows.begin(), grant.windows.end(),
                                    [&](const std::string& p) { return glob_match(p, caller.window); });
    const bool webview =
        grant.webviews.empty() || std::any_of(grant.webviews.begin(), grant.webviews.end(),
                                              [&](const std::string& p) { return glob_match(p, caller.webview); });
    // Only the shell's own pages are ever granted; remote grants match nothing here.
    const bool origin = grant.origin == CommandOrigin::local && caller.local;
    return window && webview && origin;
  });
}

}  // namespace vontre::shell
