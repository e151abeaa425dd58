/*
 * Tests the X11 foreground-window probe against a private Xvfb server. XvfbServer starts the
 * server and learns its display number. The fixture opens its own connection to set the root's
 * _NET_ACTIVE_WINDOW and the window properties, and probe() asks the code under test about that
 * display. The tests cover the executable name taken from _NET_WM_PID, the title from _NET_WM_NAME
 * with WM_NAME as fallback, probing from several threads at once, and empty results when there is
 * no active window, a destroyed one, or no DISPLAY.
 */
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) clash with it

#include "platform/linux/x11_foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "test_support.h"

// posix_spawn needs the current environment to pass on to Xvfb.
extern char** environ;

namespace vontre::platform {
namespace {

using testing::ScopedEnv;

// An Xvfb on a display number it picks itself (-displayfd), stopped at the end.
class XvfbServer {
 public:
  // Any failure leaves name_ empty: a missing binary, a failed pipe, a failed spawn, or no display
  // number before the poll gives up. pid_ stays -1 only when no child was started.
  XvfbServer() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::string fd_text = std::to_string(fds[1]);
    // With -displayfd, Xvfb picks a free display and writes its number and a newline to the given
    // descriptor. The child inherits that write end under the same number.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0", "64x64x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child must not hold the read end, and its standard error is sent to /dev/null.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until a newline arrives. Each poll waits up to 20 seconds, and end of file or a read
    // error stops early. Read can see end of file if Xvfb exits because this process closed its
    // own write end above.
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1) {
      char c[16];
      ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    auto end = number.find('\n');
    // For example, reading "5\n" gives name_ ":5".
    if (end != std::string::npos) name_ = std::string(":").append(number, 0, end);
  }
  // SIGTERM followed by waitpid stops the server and collects it, so it neither outlives the test
  // nor stays a zombie.
  ~XvfbServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool available() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class ForegroundProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping comes before the name check, so a missing Xvfb reports as skipped rather than
    // failing the empty-name assertion.
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server_.name().empty()) << "Xvfb did not report its display";
    display_ = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Window make_window() {
    return XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
  }
  // Xlib takes format-32 property data as an array of long, hence the unsigned long. XSync makes
  // the change reach the server before the probe reads it over a different connection.
  void set_active(Window window) {
    unsigned long id = window;
    XChangeProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
    XSync(display_, False);
  }
  // Names this test's server explicitly instead of relying on DISPLAY.
  ForegroundWindow probe() { return probe_foreground_window_on(server_.name().c_str()); }

  XvfbServer server_;
  Display* display_ = nullptr;
};

TEST_F(ForegroundProbe, ReadsTheActiveWindowsExecutableAndTitle) {
  Window window = make_window();
  // The pid is this test process, so the expected executable is the test binary, as given by
  // /proc/self/exe.
  unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // A non-ASCII title checks that _NET_WM_NAME is read as UTF-8 bytes, and the WM_NAME stored next
  // must lose to it.
  const std::string title = "Vontre — tëst ✓";
  XChangeProperty(display_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XStoreName(display_, window, "legacy name");
  set_active(window);

  auto seen = probe();
  EXPECT_EQ(seen.executable_name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  EXPECT_EQ(seen.title, title);

  // Several worker threads probing at once share nothing.
  std::vector<std::thread> threads;
  std::atomic<int> matches{0};
  // 4 threads of 5 probes each must all see the title, giving 20 matches.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        if (probe().title == title) ++matches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(matches.load(), 20);
}

// Without _NET_WM_PID there is no executable name, and the title falls back to WM_NAME. A window
// with neither name has no title.
TEST_F(ForegroundProbe, FallsBackToWmNameAndKnowsNoProcessWithoutPid) {
  Window window = make_window();
  XStoreName(display_, window, "plain title");
  set_active(window);
  auto seen = probe();
  EXPECT_EQ(seen.executable_name, std::nullopt);
  EXPECT_EQ(seen.title, "plain title");

  Window untitled = make_window();
  set_active(untitled);
  EXPECT_EQ(probe().title, std::nullopt);
}

TEST_F(ForegroundProbe, NoActiveWindowOrAVanishedOneGivesNothing) {
  auto none = probe();
  EXPECT_EQ(none.executable_name, std::nullopt);
  EXPECT_EQ(none.title, std::nullopt);

  Window window = make_window();
  set_active(window);
  // The root property still names the destroyed window, so the probe asks about an id that no
  // longer exists.
  XDestroyWindow(display_, window);
  XSync(display_, False);
  auto vanished = probe();  // BadWindow on the probe's connection must not end the process
  EXPECT_EQ(vanished.executable_name, std::nullopt);
  EXPECT_EQ(vanished.title, std::nullopt);
}

TEST(ForegroundProbeWithoutDisplay, GivesNothing) {
  // Unsets DISPLAY for this scope, leaving the default probe no server to reach.
  ScopedEnv display("DISPLAY", std::nullopt);
  auto seen = probe_foreground_window();
  EXPECT_EQ(seen.executable_name, std::nullopt);
  EXPECT_EQ(seen.title, std::nullopt);
}

}  // namespace
}  // namespace vontre::platform
