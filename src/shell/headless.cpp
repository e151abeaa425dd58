// The headless backend: setup, commands and the async runtime without a window.
// Its main loop runs on a thread of its own, so that tests can call commands
// from the test thread exactly as the window would.
#include "shell/backends.h"
#include "shell/main_loop.h"

#include <future>

namespace vontre::shell {
namespace {

class HeadlessApplication final : public ShellApplication {
 public:
  explicit HeadlessApplication(std::unique_ptr<ShellApp> app) : app_(std::move(app)) {
    thread_ = std::thread([this] { loop_.run(); });
  }

  ~HeadlessApplication() override {
    stop();
    if (thread_.joinable()) thread_.join();
    app_.reset();  // stops the async runtime before anything else goes
  }

  ShellResult<void> run_setup(SetupHook setup) {
    if (!setup) return {};
    std::promise<ShellResult<void>> done;
    auto result = done.get_future();
    loop_.post([&] { done.set_value(setup(*app_)); });
    return result.get();
  }

  ShellApp& app() override { return *app_; }

  int run() override {
    std::unique_lock lock(mutex_);
    stopped_cv_.wait(lock, [this] { return stopped_; });
    return 0;
  }

  CommandAnswer invoke(std::string_view name, std::string_view args_json_text) override {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto result = answer->get_future();
    const bool queued = loop_.post([this, answer, name = std::string(name), args = std::string(args_json_text)] {
      answer->set_value(app_->dispatch(name, args, CallerInfo{}, channel_sink()));
    });
    if (!queued) return CommandAnswer::error("the shell has stopped");
    return result.get();
  }

  void stop() override {
    loop_.stop();
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stopped_cv_.notify_all();
  }

 private:
  std::function<void(std::uint64_t, const JsonValue&)> channel_sink() {
    return [](std::uint64_t, const JsonValue&) {};
  }

  std::unique_ptr<ShellApp> app_;
  MainLoop loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

}  // namespace

ShellResult<std::unique_ptr<ShellApplication>> build_headless_application(std::unique_ptr<ShellApp> app,
                                                                          SetupHook setup) {
  auto headless = std::make_unique<HeadlessApplication>(std::move(app));
  if (auto ready = headless->run_setup(std::move(setup)); !ready) return ShellError{ready.error()};
  return std::unique_ptr<ShellApplication>(std::move(headless));
}

}  // namespace vontre::shell
