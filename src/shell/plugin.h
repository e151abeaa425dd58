// Shell plugins: components that answer "plugin:<name>|<command>" calls.
#pragma once

#include "shell/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vontre::shell {

class ShellApp;
struct CommandAnswer;

// What a plugin command gets besides its arguments.
struct PluginCall {
  ShellApp& app;
  // Sends one message on a page channel (the id the page passed, e.g. "onEvent").
  std::function<void(std::uint64_t channel, const nlohmann::json& message)> send_to_channel;
};

class ShellPlugin {
 public:
  virtual ~ShellPlugin() = default;
  // The namespace of the plugin's command keys ("autostart", "updater").
  virtual std::string_view name() const = 0;
  // Called once when the application is built, before the setup hook.
  virtual ShellResult<void> initialize(ShellApp& app) = 0;
  // Answers `command` (the part after "|"); none when the plugin has no such command.
  virtual std::optional<CommandAnswer> invoke(std::string_view command, const nlohmann::json& args,
                                              PluginCall& call) = 0;
};

}  // namespace vontre::shell
