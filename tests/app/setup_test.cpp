// Start-up: setup on a temporary application data directory (in-process and
// as the real executable), the marker rule and the exit status 101.
#include "app/setup.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "app_fixture.h"

namespace vontre {
namespace {

using nlohmann::json;
using testing_support::DesktopApp;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

#ifndef _WIN32
// Linux only: the child runs through fork, execve, poll and signals.

// The real executable as a child with its own environment; reads its
// standard error.
class Child {
 public:
  explicit Child(std::vector<std::string> env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDERR_FILENO);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(VONTRE_DESKTOP_BIN), nullptr};
      ::execve(VONTRE_DESKTOP_BIN, argv, envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(fd_);
  }
  // Reads standard error until `needle` appears or the stream ends.
  bool read_until(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (err_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return err_.find(needle) != std::string::npos;
      err_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  int wait_exit() {
    read_until("\x01");  // to the end of the stream
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& stderr_text() const { return err_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string err_;
};

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::tcp::v4(), 0});
  return acceptor.local_endpoint().port();
}

std::vector<std::string> child_env(const TempDir& dir, std::uint16_t port) {
  return {"XDG_DATA_HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "HOME=" + dir.path().string(), "VONTRE_HEADLESS=1", "VONTRE_PORT=" + std::to_string(port),
          "PATH=/usr/bin:/bin"};
}

TEST(DesktopExecutable, FirstStartCreatesEveryFileAndPrintsTheUrls) {
  TempDir dir;
  const std::uint16_t port = free_port();
  Child child(child_env(dir, port));
  const std::string local = "http://127.0.0.1:" + std::to_string(port) + " (local)";
  ASSERT_TRUE(child.read_until(local)) << child.stderr_text();
  const std::string& err = child.stderr_text();
  EXPECT_TRUE(err.find("vontre LAN server URL: " + local + "\n") != std::string::npos ||
              err.find("vontre LAN server URLs: " + local + ", http://") != std::string::npos)
      << err;

  const auto data = dir / "com.vontre.desktop";
  for (const char* name : {"lan-token.txt", "grid-layout.json", "scripts.json", "smart-layout.json", "variables.json",
                           "action-logs.jsonl"})
    EXPECT_TRUE(std::filesystem::is_regular_file(data / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(data / "media-assets"));
  EXPECT_EQ(slurp(data / "autostart-default-initialized"), "1\n");
  EXPECT_EQ(slurp(data / "lan-token.txt").size(), 6u);
}

TEST(DesktopExecutable, NoDisplayForTheWindowEndsTheStartWith101) {
  TempDir dir;
  std::vector<std::string> env = child_env(dir, free_port());
  std::erase(env, std::string("VONTRE_HEADLESS=1"));
  Child child(env);
  EXPECT_EQ(child.wait_exit(), 101);
  EXPECT_TRUE(child.stderr_text().starts_with("error while running Vontre app: ")) << child.stderr_text();
}

TEST(DesktopExecutable, AStoreThatCannotBeCreatedEndsTheStartWith101) {
  TempDir dir;
  put(dir / "com.vontre.desktop", "not a directory");
  Child child(child_env(dir, free_port()));
  EXPECT_EQ(child.wait_exit(), 101);
  EXPECT_TRUE(child.stderr_text().starts_with("error while running Vontre app: ")) << child.stderr_text();
}

#endif

class Setup : public DesktopApp {};

TEST_F(Setup, PrunesSmartLayoutRulesOfMissingLayoutsAtStart) {
  put(data("smart-layout.json"),
      R"({"version":1,"enabled":true,"fallbackLayoutId":"","rules":[)"
      R"({"id":"gone","appMatcher":"x","layoutId":"missing"},{"id":"kept","appMatcher":"y","layoutId":"default"}]})");
  start();
  const SmartLayoutConfig config = read_smart_layout_config(state());
  ASSERT_EQ(config.rules.size(), 1u);
  EXPECT_EQ(config.rules[0].id, "kept");
  EXPECT_EQ(slurp(data("smart-layout.json")).find("gone"), std::string::npos);
}

TEST_F(Setup, KeepsAFileThatNeedsNoPruning) {
  const std::string text = R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[]})";
  put(data("smart-layout.json"), text);
  start();
  EXPECT_EQ(slurp(data("smart-layout.json")), text);
  EXPECT_EQ(read_focused_application(state()), "Explorer.exe");  // from the probe
  EXPECT_EQ(state().local_url, "http://127.0.0.1:3875");
}

TEST_F(Setup, AMarkerThatExistsAsADirectoryIsLeftAlone) {
  std::filesystem::create_directories(data("autostart-default-initialized"));
  start();
  EXPECT_TRUE(std::filesystem::is_directory(data("autostart-default-initialized")));
}

TEST(AutostartMarker, NoMarkerWhenLaunchAtLoginCannotBeQueried) {
  TempDir dir;
  settle_autostart_marker(dir / "m", nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "m"));
  write_autostart_marker(dir / "sub" / "m");
  EXPECT_EQ(slurp(dir / "sub" / "m"), "1\n");
}

TEST(ShellBackendChoice, HeadlessWhenAskedForOrWithoutAWindowBackend) {
  {
    testing_support::ScopedEnv unset("VONTRE_HEADLESS", std::nullopt);
#ifdef _WIN32
    EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::headless);
#else
    EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::gtk);
#endif
  }
  testing_support::ScopedEnv headless("VONTRE_HEADLESS", "1");
  EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::headless);
}

}  // namespace
}  // namespace vontre
