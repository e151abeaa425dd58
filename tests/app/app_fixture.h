// A desktop program on the headless shell over a temporary application data
// directory, with a fake foreground probe; commands are called in-process
// exactly as the window calls them.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/desktop_state.h"
#include "app/server_access.h"
#include "app/setup.h"
#include "platform/app_data_dir.h"
#include "common/env.h"
#include "common/temp_dir.h"
#include "common/temp_files.h"
#include "shell/autostart.h"
#include "shell/shell.h"

namespace vontre::testing_support {

inline std::string slurp(const std::filesystem::path& path) { return testing_files::read_all(path); }

inline void put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  testing_files::write_all(path, bytes);
}

// The foreground window the watcher and setup see; changeable from the test.
struct FakeForeground {
  std::mutex mutex;
  ForegroundContext context{"Explorer.exe", std::string("Desktop")};
  void set(std::string application, std::optional<std::string> title) {
    std::lock_guard lock(mutex);
    context = ForegroundContext{std::move(application), std::move(title)};
  }
  ForegroundContext get() {
    std::lock_guard lock(mutex);
    return context;
  }
};

// Counts the texts sent on the broadcast channel; waits for them without sleeping.
class BroadcastCounter {
 public:
  explicit BroadcastCounter(LanServerState& server)
      : receiver_(server.broadcast_sender->subscribe([this] {
          { std::lock_guard lock(mutex_); ++sent_; }
          cv_.notify_all();
        })) {}
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return sent_ >= n; });
  }
  std::optional<std::string> last() {
    std::optional<std::string> text;
    while (auto next = receiver_->try_receive()) text = **next;
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t sent_ = 0;
  std::unique_ptr<BroadcastReceiver> receiver_;
};

class DesktopApp : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The data directory is the roaming AppData folder joined with the
    // identifier, which no variable moves: each test has an identifier of its own.
    identifier_ += "-test-" + dir_.path().filename().string();
    data_dir_ = platform::application_data_dir(identifier_).value();
#else
    set_env("XDG_DATA_HOME", dir_.path().string());
    set_env("XDG_CONFIG_HOME", (dir_ / "config").string());
    set_env("XDG_DATA_DIRS", (dir_ / "system-data").string());
    data_dir_ = dir_ / identifier_;
#endif
    unset_env("DISPLAY");
    unset_env("WAYLAND_DISPLAY");
    unset_env("VONTRE_PORT");
    options_.probe = [fg = foreground_] { return fg->get(); };
    options_.watch_period = std::chrono::hours(1);
    options_.start_lan_server_task = false;
  }

  void start() {
    shell::ShellBuilder builder;
    builder.setup([options = options_](shell::ShellApp& app) { return setup_desktop_app_with(app, options); })
        .plugin(shell::autostart_plugin())
        .invoke_handler(dispatch_invoke_shim)
        .text_invoke_handler(dispatch_invoke_text);
    shell::ShellContext context = shell::build_app_context(shell::EmbeddedWebAssets{});
    context.identity.identifier = identifier_;
    auto built = std::move(builder).build(std::move(context), shell::ShellBackend::headless);
    ASSERT_TRUE(built) << built.error();
    shell_ = std::move(built).value();
  }

  shell::CommandAnswer call(std::string_view name, std::string_view args = "{}") {
    return shell_->invoke(name, args);
  }
  // The answer of a command that must succeed, parsed.
  nlohmann::json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const shell::CommandAnswer answer = call(name, args.dump());
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }
  std::string error(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const shell::CommandAnswer answer = call(name, args.dump());
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
    return answer.text;
  }

  // Adds a layout "second" (a copy of the first) and answers the saved store.
  nlohmann::json add_second_layout() {
    nlohmann::json store = ok("get_grid_layouts");
    nlohmann::json second = store["layouts"][0];
    second["id"] = "second";
    second["name"] = "Second";
    store["layouts"].push_back(second);
    return ok("set_grid_layouts", {{"store", store}});
  }

  DesktopState& state() { return *shell_->app().state().try_get<DesktopState>(); }
  LanServerState& server() { return *state().server; }
  std::filesystem::path data(const std::string& name = {}) const {
    return name.empty() ? data_dir_ : data_dir_ / name;
  }
  const TempDir& dir() const { return dir_; }

  void TearDown() override {
    shell_.reset();
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
#endif
  }

  TempDir dir_;
  std::string identifier_ = "com.vontre.desktop";
  std::filesystem::path data_dir_;
  std::shared_ptr<FakeForeground> foreground_ = std::make_shared<FakeForeground>();
  SetupOptions options_;
  std::unique_ptr<shell::ShellApplication> shell_;
};

}  // namespace vontre::testing_support
