// Plugin permission manifests, the command grants of the main window and the
// permission authority that decides every "plugin:" call of a page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vontre::shell {

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // "allow-x" of the same manifest, or "<manifest>:<set>"
};

struct PluginPermission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> allowed_scopes;
  std::optional<std::vector<nlohmann::json>> denied_scopes;
  std::optional<std::vector<std::string>> platforms;
  std::optional<unsigned> version;
};

struct PluginManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PluginPermission> permissions;  // by identifier
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

using PluginManifests = std::map<std::string, PluginManifest>;  // by plugin name

enum class CommandOrigin { local, remote };

struct CommandGrant {
  std::optional<unsigned> scope_ref;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over webview labels
  CommandOrigin origin = CommandOrigin::local;
  std::string remote_pattern;         // only for a remote origin
};

using ShellCommandGrants = std::map<std::string, std::vector<CommandGrant>>;

struct ShellAccessPolicy {
  ShellCommandGrants allowed_commands;
  ShellCommandGrants denied_commands;
  std::map<unsigned, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json> global_scopes;
  bool check_app_commands = false;
};

// The name of this shell's own version command in the app namespace.
inline constexpr std::string_view shell_version_command = "vontre_shell_version";

PluginManifests build_plugin_manifests();
// Resolves the default sets of "core", "autostart" and "updater" for window "main".
ShellAccessPolicy build_access_policy(const PluginManifests& manifests);

// Who is calling: the window's and webview's labels and whether the page is local.
struct CallerInfo {
  std::string window = "main";
  std::string webview = "main";
  bool local = true;
};

class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  PermissionAuthority(PluginManifests manifests, ShellAccessPolicy policy);

  // Whether a call may proceed. The whole name is compared; one that holds a NUL
  // or is not valid UTF-8 never may. Other application commands (no "plugin:"
  // prefix) always may while check_app_commands is false.
  bool allows(std::string_view command, const CallerInfo& caller) const;
  const ShellAccessPolicy& policy() const { return policy_; }

 private:
  PluginManifests manifests_;
  ShellAccessPolicy policy_;
};

// The error text of a call that the policy refuses. A name that is not plain text is shown
// with each NUL as \u0000 and each byte that is not UTF-8 as U+FFFD.
std::string refusal_text(std::string_view command);

// Glob match with "*" and "?" (whole text).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vontre::shell
