// The shell context as data: identity, window, package, updater settings,
// manifests and the main window's command grants.
#include "shell/shell_context.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace vontre::shell {
namespace {

// Splits on any whitespace, so long expected lists can be written as one string; runs of spaces
// never produce empty entries, and an empty or all-space string gives an empty vector.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Builds the context from an empty asset table and pins the identity, the single window's geometry
// and flags, the build paths, the bundle icons and the package metadata as fixed values, so any
// change to the shell's configuration must be mirrored here.
TEST(ShellContext, IdentityWindowPackageAndIcon) {
  const ShellContext context = build_app_context(EmbeddedWebAssets{});
  EXPECT_EQ(context.identity.product_name, "Vontre");
  EXPECT_EQ(context.identity.version, "1.0.9");
  EXPECT_EQ(context.identity.identifier, "com.vontre.desktop");
  // ASSERT rather than EXPECT, because the next line indexes windows[0], which would be out of
  // range on an empty vector.
  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig& w = context.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vontre");
  EXPECT_EQ(w.width, 1120);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 680);
  // Only lower bounds are set, so the window can grow without limit; its starting size of 1120x820
  // is above the 900x680 floor.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.resizable && w.visible && w.decorations && w.javascript_enabled && w.drag_drop_enabled);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.incognito);
  EXPECT_EQ(context.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(context.build.frontend_dist, "../dist");
  EXPECT_EQ(context.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png", "icons/icon.icns",
                                                            "icons/icon.ico"}));
  EXPECT_EQ(context.package.name, "Vontre");
  // Checks that the parsed version prints back as the same text and that its numeric fields hold 1
  // and 9 separately.
  EXPECT_EQ(context.package.version.to_string(), "1.0.9");
  EXPECT_EQ(context.package.version.major, 1u);
  EXPECT_EQ(context.package.version.patch, 9u);
  EXPECT_EQ(context.package.authors, "Vontre");
  EXPECT_EQ(context.package.description, "Vontre desktop app with LAN server");
  EXPECT_EQ(context.package.crate_name, "vontre_desktop");

  const WindowIcon& icon = context.default_window_icon;
  // 32 by 32 pixels at four bytes each gives 32*32*4 = 4096 bytes; these ASSERTs stop the loop
  // below from walking a buffer of any other size.
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::size_t white = 0, blue = 0;
  // Steps one pixel (four bytes) at a time; byte i+3 is alpha and must be fully opaque for every
  // pixel.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    EXPECT_EQ(icon.rgba[i + 3], 255);
    if (icon.rgba[i] == 255 && icon.rgba[i + 1] == 255 && icon.rgba[i + 2] == 255) ++white;
    if (icon.rgba[i] == 24 && icon.rgba[i + 1] == 103 && icon.rgba[i + 2] == 216) ++blue;
  }
  EXPECT_GT(white, 50u);
  // 1024 = 32*32, so every pixel must be one of the two counted colours and none may be a third;
  // the check above also requires the white count to be more than 50.
  EXPECT_EQ(white + blue, 1024u);
}

// The plugin map must hold the updater alone, with exactly these four keys in this order.
TEST(ShellContext, PluginSettingsHoldOnlyTheUpdaterWithoutBuiltInValues) {
  const ShellContext context = build_app_context(EmbeddedWebAssets{});
  ASSERT_EQ(context.plugins.size(), 1u);
  const auto& updater = context.plugins.at("updater");
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "dialog", "endpoints", "pubkey"}));
  EXPECT_EQ(updater.at("active"), true);
  EXPECT_EQ(updater.at("dialog"), true);
  // This test build sets neither build setting.
  EXPECT_TRUE(updater.at("endpoints").empty());
  EXPECT_EQ(updater.at("pubkey"), "");
}

// Checks the twelve manifests: names in map order, per-manifest sizes, and the rule that each
// permission is an allow- or deny- entry for a single command.
TEST(ShellContext, TwelveManifestsFollowTheAllowDenyRule) {
  const PluginManifests manifests = build_plugin_manifests();
  std::vector<std::string> names;
  for (const auto& [name, m] : manifests) names.push_back(name);
  EXPECT_EQ(names, words("autostart core core:app core:event core:image core:menu core:path core:resources "
                         "core:tray core:webview core:window updater"));
  // Each pair is (permissions, default-set entries). Where the first number is twice the second
  // (autostart 6/3, menu 44/22), the defaults allow every command once; core:app, core:webview and
  // core:window default to fewer allows than they define.
  const std::map<std::string, std::pair<std::size_t, std::size_t>> counts = {
      {"autostart", {6, 3}},   {"core", {0, 9}},       {"core:app", {28, 7}},      {"core:event", {8, 4}},
      {"core:image", {10, 5}}, {"core:menu", {44, 22}}, {"core:path", {16, 8}},    {"core:resources", {2, 1}},
      {"core:tray", {22, 11}}, {"core:webview", {36, 4}}, {"core:window", {152, 26}}, {"updater", {8, 4}}};
  std::size_t total = 0;
  for (const auto& [name, m] : manifests) {
    // Labels every failure in this iteration with the manifest name.
    SCOPED_TRACE(name);
    EXPECT_EQ(m.permissions.size(), counts.at(name).first);
    // ASSERT, because default_set is dereferenced on the following lines.
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), counts.at(name).second);
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    // Once a deny- id has appeared in the map's iteration order, no allow- id may follow it.
    bool seen_deny = false;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      // Each permission names exactly one command, as either an allowed or a denied one: never
      // both, never none.
      EXPECT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u) << id;
      const bool allow = id.starts_with("allow-");
      EXPECT_TRUE(allow || id.starts_with("deny-")) << id;
      EXPECT_FALSE(allow && seen_deny) << "allow- after deny- in " << id;
      seen_deny = seen_deny || !allow;
      // No permission may carry a description, scopes, a platform list or a version.
      EXPECT_FALSE(p.description || p.allowed_scopes || p.denied_scopes || p.platforms || p.version);
    }
    // Each default entry of a plugin manifest must be one of its own allow- permissions. core is
    // skipped because its default set names the other manifests' default sets instead, as checked
    // after the loop.
    for (const auto& entry : m.default_set->permissions) {
      if (name != "core") {
        EXPECT_TRUE(m.permissions.contains(entry) && entry.starts_with("allow-")) << entry;
      }
    }
    total += m.permissions.size();
  }
  // 332 is the sum of the first numbers in counts: 6+0+28+8+10+44+16+2+22+36+152+8.
  EXPECT_EQ(total, 332u);
  EXPECT_EQ(manifests.at("core").default_set->permissions,
            words("core:path:default core:event:default core:window:default core:webview:default "
                  "core:app:default core:image:default core:resources:default core:menu:default "
                  "core:tray:default"));
  // The same id, allow-is-enabled, lives in three manifests; the policy test below keys grants by
  // plugin space, so these must not collide.
  for (const char* shared : {"autostart", "core:menu", "core:window"}) {
    EXPECT_TRUE(manifests.at(shared).permissions.contains("allow-is-enabled")) << shared;
  }
  // The deny id maps to the snake_case command name, not to the hyphenated id.
  EXPECT_EQ(manifests.at("core:window").permissions.at("deny-set-always-on-top").denied_commands,
            std::vector<std::string>{"set_always_on_top"});
}

// Builds the expected "plugin:<space>|<command>" keys and requires the policy to grant exactly
// that set: one grant per key, for the main window only and from local origin.
TEST(ShellAccessPolicy, GrantsExactlyTheNinetyFiveKeys) {
  const std::map<std::string, std::string> expected = {
      {"app", "bundle_type identifier name register_listener remove_listener version vontre_shell_version"},
      {"autostart", "disable enable is_enabled"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
       "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
       "set_temp_dir_path set_title set_tooltip set_visible"},
      {"updater", "check download download_and_install install"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
       "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
       "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
       "outer_position outer_size primary_monitor scale_factor theme title"},
  };
  std::set<std::string> keys;
  for (const auto& [space, commands] : expected) {
    // For example, space "event" and command "emit" give "plugin:event|emit". The "core:" prefix
    // of the manifest names does not appear in the keys, so core:window commands sit under
    // "window".
    for (const auto& command : words(commands)) keys.insert("plugin:" + space + "|" + command);
  }
  // 7+3+4+5+22+8+1+11+4+4+26 = 95, and each term equals that space's default-set size in the
  // manifest test. Because the set drops duplicates, this also proves that no command is listed
  // twice in a space.
  ASSERT_EQ(keys.size(), 95u);

  const ShellAccessPolicy policy = build_access_policy(build_plugin_manifests());
  std::set<std::string> granted;
  for (const auto& [key, grants] : policy.allowed_commands) {
    granted.insert(key);
    // Each key must have exactly one grant; ASSERT stops before grants[0] is read.
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope_ref.has_value());
    EXPECT_EQ(grants[0].origin, CommandOrigin::local);
  }
  // Comparing whole sets catches both missing grants and extra ones.
  EXPECT_EQ(granted, keys);
  EXPECT_TRUE(policy.denied_commands.empty());
  EXPECT_TRUE(policy.command_scopes.empty());
  EXPECT_TRUE(policy.global_scopes.empty());
  // With this flag off, names without the plugin: prefix are not checked against the policy; the
  // authority test below shows them allowed for any caller.
  EXPECT_FALSE(policy.check_app_commands);
}

// Runs each key as the default caller, then shows that a granted plugin key fails for another
// window or a non-local caller, while a plain app command passes for both.
TEST(PermissionAuthority, DecidesByWholeKeyWindowAndOrigin) {
  const ShellContext context = build_app_context(EmbeddedWebAssets{});
  const PermissionAuthority& authority = context.authority;
  // The default caller is the one the main-window grants accept, as the true plugin cases below
  // show.
  const CallerInfo main_local{};
  // other_window keeps the last field true but names another window; remote_page names main but
  // sets the last field to false.
  const CallerInfo other_window{"settings", "settings", true};
  const CallerInfo remote_page{"main", "main", false};
  struct Case {
    std::string_view key;
    bool allowed;
  };
  using namespace std::string_view_literals;
  // The sv literals keep the embedded NUL inside the key, where a plain C string would end at it.
  // A trailing space, different case, or a "core:" space must also fail, since matching is exact.
  // Plugin commands outside the grants fail, and names without the plugin: prefix pass, even
  // unknown ones.
  const Case cases[] = {
      // Whole names only: a NUL or a byte that is not UTF-8 never matches the name before it.
      {"plugin:autostart|enable\0x"sv, false}, {"get_server_info\0junk"sv, false},
      {"plugin:app|version\xff"sv, false},     {"get_grid_layouts\xc3"sv, false},
      {"plugin:autostart|is_enabled", true},   {"plugin:app|version", true},
      {"plugin:updater|download_and_install", true}, {"plugin:window|is_enabled", true},
      {"plugin:menu|is_enabled", true},        {"plugin:window|set_title", false},
      {"plugin:window|close", false},          {"plugin:window|start_dragging", false},
      {"plugin:app|app_show", false},          {"plugin:app|default_window_icon", false},
      {"plugin:app|set_app_theme", false},     {"plugin:webview|create_webview_window", false},
      {"plugin:autostart|is_enabled ", false}, {"plugin:Autostart|is_enabled", false},
      {"plugin:core:window|title", false},     {"get_grid_layouts", true},
      {"set_grid_layouts", true},              {"anything_else", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(authority.allows(c.key, main_local), c.allowed) << c.key;
  }
  // The same granted key fails when only the window or only the origin differs.
  EXPECT_FALSE(authority.allows("plugin:autostart|is_enabled", other_window));
  EXPECT_FALSE(authority.allows("plugin:autostart|is_enabled", remote_page));
  // App commands pass regardless of window or origin.
  EXPECT_TRUE(authority.allows("get_grid_layouts", other_window));
  EXPECT_TRUE(authority.allows("get_grid_layouts", remote_page));
}

// Rejected: two parts, a leading zero, an empty pre-release, four parts. A leading "v" is accepted
// and dropped by to_string, while build metadata is kept in the text.
TEST(SemanticVersion, ParsesAndOrders) {
  EXPECT_FALSE(SemanticVersion::parse("1.0").has_value());
  EXPECT_FALSE(SemanticVersion::parse("01.0.0").has_value());
  EXPECT_FALSE(SemanticVersion::parse("1.0.0-").has_value());
  EXPECT_FALSE(SemanticVersion::parse("1.0.0.1").has_value());
  EXPECT_EQ(SemanticVersion::parse("v2.3.4-rc.1+abc")->to_string(), "2.3.4-rc.1+abc");
  // Adjacent pairs must compare strictly ascending in both directions. A pre-release sorts below
  // its release, numeric identifiers compare as numbers (beta.2 < beta.11), a longer identifier
  // list wins on a shared prefix (alpha < alpha.1), numeric sorts below alphanumeric (alpha.1 <
  // alpha.beta), and 1.0.9 < 1.0.10.
  const char* ascending[] = {"1.0.8", "1.0.9-alpha", "1.0.9-alpha.1", "1.0.9-alpha.beta", "1.0.9-beta.2",
                             "1.0.9-beta.11", "1.0.9", "1.0.10", "1.1.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemanticVersion::parse(ascending[i]);
    auto b = SemanticVersion::parse(ascending[i + 1]);
    // ASSERT, so that an empty optional is never dereferenced below.
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(a->compare(*b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b->compare(*a), 0);
  }
  // Build metadata is ignored in comparison, so these two are equal.
  EXPECT_EQ(SemanticVersion::parse("1.0.9+build.5")->compare(*SemanticVersion::parse("1.0.9")), 0);
}

}  // namespace
}  // namespace vontre::shell
