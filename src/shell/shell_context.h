// The shell context: the constant configuration record handed to the shell at
// start-up (identity, the one window, build locations, icons, plugin settings,
// package information, permission manifests, the main window's command grants
// and the permission authority, the default window icon, the embedded assets).
#pragma once

#include "shell/access_policy.h"
#include "shell/web_assets.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vontre::shell {

struct ShellIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the name of the per-user application data directory
};

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the application itself
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_enabled = true;
};

struct BuildSettings {
  std::string dev_url;         // the web UI's development server
  std::string frontend_dist;   // the web UI's build output, relative to the desktop project
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build metadata, empty when none

  std::string to_string() const;
  // Strict "MAJOR.MINOR.PATCH[-pre][+build]" (an optional leading "v" accepted).
  static std::optional<SemanticVersion> parse(std::string_view text);
  // Precedence order; build metadata is ignored.
  int compare(const SemanticVersion& other) const;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the executable's name
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, in place
};

struct ShellContext {
  ShellIdentity identity;
  std::vector<WindowConfig> windows;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins;  // plugin name -> settings object
  EmbeddedWebAssets assets;
  PackageInfo package;
  PluginManifests manifests;
  ShellAccessPolicy access_policy;
  PermissionAuthority authority;
  WindowIcon default_window_icon;
};

// Builds the whole record around the asset table. Reads no file and no setting.
ShellContext build_app_context(EmbeddedWebAssets assets);
// The body of the context thread: build_app_context with the moved-in table.
ShellContext context_thread_body(EmbeddedWebAssets assets);

// The "updater" plugin settings: endpoint and public key are build settings.
nlohmann::ordered_json updater_plugin_settings();

}  // namespace vontre::shell
