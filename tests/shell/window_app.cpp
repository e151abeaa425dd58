// A desktop program for the window test: the GTK shell over the test page,
// with a command handler that answers get_server_info like the real one.
#include "shell/shell.h"

namespace vontre::shell {
EmbeddedWebAssets window_test_assets();
}

int main() {
  using namespace vontre::shell;
  struct Info {
    std::string local_url = "http://127.0.0.1:3875";
  };
  ShellBuilder builder;
  builder
      .setup([](ShellApp& app) -> ShellResult<void> {
        app.manage(Info{});
        return {};
      })
      .plugin(autostart_plugin())
      .invoke_handler([](const std::string& name, const JsonValue&, ManagedState& state)
                          -> std::optional<CommandAnswer> {
        if (name != "get_server_info") return std::nullopt;
        const Info* info = state.try_get<Info>();
        if (info == nullptr) return CommandAnswer::error(state_not_managed_error(name));
        nlohmann::ordered_json reply;
        reply["port"] = 3875;
        reply["token"] = "AB12CD";
        reply["localUrl"] = info->local_url;
        reply["networkUrl"] = nullptr;
        return CommandAnswer::json(reply.dump());
      });
  std::move(builder).run(build_app_context(window_test_assets()));
}
