#include "shell/updater.h"

#include "shell/shell.h"

namespace vontre::shell {
namespace {

class UpdaterPlugin final : public ShellPlugin {
 public:
  std::string_view name() const override { return "updater"; }
  ShellResult<void> initialize(ShellApp&) override { return {}; }
  std::optional<CommandAnswer> invoke(std::string_view command, const nlohmann::json&, PluginCall&) override {
    if (command == "check" || command == "download_and_install") {
      return CommandAnswer::error("the updater is not configured in this build");
    }
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace vontre::shell
