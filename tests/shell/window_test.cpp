// The real desktop window under its own Xvfb, driven from outside through
// WebKitWebDriver: the window opens with its title, size and minimum size, the
// page and its scripts load from the embedded assets, a bridge call returns a
// command's answer (and an error as plain text), a command name holding a NUL or a
// lone surrogate is refused whole, navigation away is refused.
// Saves a screenshot as test-artifacts/desktop-window.png.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/own_port.h"

// Last: Xlib defines macros (None, Success, Status) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// environ is the POSIX process environment; environment_with copies it entry by entry.
extern char** environ;

namespace {

using nlohmann::json;
using vontre::testing_support::PortStart;
using vontre::testing_support::start_on_own_port;
using vontre::testing_support::wait_for_listener;
using Clock = std::chrono::steady_clock;

// Owns one spawned process. stop sends SIGTERM and reaps it, and the destructor does the same, so
// an ASSERT that returns early still ends Xvfb, the driver and the program.
struct Child {
  pid_t pid = -1;
  ~Child() { stop(); }
  // pid <= 0 covers both a failed spawn (-1) and a process already reaped. Setting pid to -1 after
  // waitpid makes a second stop, or the destructor after stop, do nothing.
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
};

// With `stderr_fd`, the child's standard error goes there.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stderr_fd = -1) {
  // posix_spawnp wants NUL-terminated arrays of char*. These pointers borrow from argv and env,
  // which outlive the call.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error is redirected; the child keeps the parent's standard input and output. The
  // caller still owns stderr_fd and closes it after the spawn.
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], so Xvfb and WebKitWebDriver are found by name. Any
  // nonzero return code becomes -1 for the caller.
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Copies this process's environment, drops each entry whose name equals the name of an entry in
// extra, then appends extra, so extra overrides. Example: with DISPLAY=:0 inherited and extra
// {"DISPLAY=:7"}, only DISPLAY=:7 remains. Extra {"WAYLAND_DISPLAY="} leaves that name set to an
// empty value.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // A name is the text before the first '='. An entry without '=' compares whole, because find
    // gives npos and substr then takes everything.
    for (const auto& x : extra) replaced = replaced || entry.substr(0, entry.find('=')) == x.substr(0, x.find('='));
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The first child of process `pid`, or -1.
pid_t child_of(pid_t pid) {
  // The children file of the main thread (the task whose id equals pid) lists that thread's child
  // pids separated by spaces; only the first is read.
  const std::string tid = std::to_string(pid);
  std::ifstream children("/proc/" + tid + "/task/" + tid + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// The port of process `pid`'s inspector server (WEBKIT_INSPECTOR_SERVER, which the driver gives it).
std::uint16_t inspector_port(pid_t pid) {
  // /proc/<pid>/environ holds the process's environment as NUL-separated entries, which is why
  // getline splits on '\0'.
  std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
  const std::string name = "WEBKIT_INSPECTOR_SERVER=";
  for (std::string entry; std::getline(environment, entry, '\0');) {
    if (entry.starts_with(name)) return static_cast<std::uint16_t>(std::stoul(entry.substr(entry.rfind(':') + 1)));
  }
  return 0;
}

struct Http {
  int port;
  std::optional<json> request(const std::string& method, const std::string& path, const json* body = nullptr,
                              long timeout_s = 60) {
    CURL* curl = curl_easy_init();
    std::string out;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    // payload must stay alive until curl_easy_perform returns, because CURLOPT_POSTFIELDS keeps
    // only the pointer.
    const std::string payload = body ? body->dump() : std::string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
    if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    // The unary + turns the captureless lambda into a plain function pointer, which
    // curl_easy_setopt's varargs need. It appends every chunk to out and reports all bytes as
    // taken.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* o) {
      static_cast<std::string*>(o)->append(p, s * n);
      return s * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Transport failures, such as a refused connection or the timeout_s limit, give nullopt.
    if (rc != CURLE_OK) return std::nullopt;
    // Parsing with exceptions off turns a body that is not JSON into nlohmann's discarded value
    // instead of throwing.
    return json::parse(out, nullptr, false);
  }
};

// Polls `probe` until it holds or the deadline passes.
template <class F>
bool wait_until(F probe, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last probe runs after the deadline, so a condition that becomes true during the final 50
  // ms sleep still counts.
  return probe();
}

// What find_window reads from the X server about one top-level window. The minimum sizes stay 0
// when the window gives no minimum-size hint.
struct X11Window {
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool has_icon = false;
};

// Opens a fresh connection to display on each call and looks only at the root window's direct
// children. It returns the first child whose _NET_WM_NAME equals title exactly, or nullopt when
// none matches or the display cannot be opened.
std::optional<X11Window> find_window(const std::string& display, const std::string& title) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return std::nullopt;
  std::optional<X11Window> found;
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned count = 0;
  const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  const Atom net_wm_icon = XInternAtom(dpy, "_NET_WM_ICON", False);
  if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      // Reads up to 1024 32-bit units of the UTF-8 name. Windows without the property, or with
      // another type, yield no data and are skipped.
      if (XGetWindowProperty(dpy, children[i], net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                             &data) != Success || data == nullptr) {
        continue;
      }
      // For 8-bit properties, items is the byte count, so the name is built with exactly that
      // length.
      const std::string name(reinterpret_cast<char*>(data), items);
      XFree(data);
      if (name != title) continue;
      X11Window w;
      w.title = name;
      XWindowAttributes attrs;
      XGetWindowAttributes(dpy, children[i], &attrs);
      w.width = attrs.width;
      w.height = attrs.height;
      XSizeHints hints{};
      long supplied = 0;
      // The minimum size counts only when the PMinSize flag says that hint was set.
      if (XGetWMNormalHints(dpy, children[i], &hints, &supplied) && (hints.flags & PMinSize)) {
        w.min_width = hints.min_width;
        w.min_height = hints.min_height;
      }
      if (XGetWindowProperty(dpy, children[i], net_wm_icon, 0, 2, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success && data != nullptr) {
        // Xlib returns 32-bit property items as longs. Only the first two CARDINALs (an icon's
        // width and height) are fetched, and has_icon needs both of them plus a width of 32.
        w.has_icon = items == 2 && reinterpret_cast<long*>(data)[0] == 32;
        XFree(data);
      }
      found = w;
    }
    XFree(children);
  }
  XCloseDisplay(dpy);
  return found;
}

TEST(DesktopWindow, OpensLoadsEmbeddedPageAndAnswersBridgeCalls) {
  // A directory per test process, holding the driver's output file and the XDG config, data and
  // cache homes; it is removed at the end.
  const std::filesystem::path temp = std::filesystem::temp_directory_path() /
                                     ("vontre-window-" + std::to_string(getpid()));
  std::filesystem::create_directories(temp);

  // Our own X server on a free display.
  int pipe_fds[2];
  // With -displayfd, Xvfb picks a free display number itself and writes it, followed by a newline,
  // to the pipe's write end.
  ASSERT_EQ(pipe(pipe_fds), 0);
  Child xvfb;
  xvfb.pid = spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1400x1000x24", "-nolisten",
                    "tcp"},
                   environment_with({}));
  // The parent closes its write end at once, so if Xvfb exits without writing, read returns 0 and
  // number stays empty instead of blocking.
  close(pipe_fds[1]);
  ASSERT_GT(xvfb.pid, 0);
  std::string number;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
  const std::string display = ":" + number;

  // The driver exits with status 1 when it cannot listen on its port. It gives the program's
  // inspector server a port it found free the same way, and waits for ever for a program whose
  // inspector server could not bind it, which says so on standard error (the driver's, kept in
  // a file).
  Child driver;
  // app is filled in from the driver's first child. It is stopped before the driver, so a refused
  // attempt does not leave the program running.
  Child app;
  const std::filesystem::path output_file = temp / "driver-output.txt";
  // Reads the driver's whole output file as it stands. It is used both to spot the inspector
  // refusal while the session starts and to add context to failure messages.
  const auto output = [&] {
    std::ifstream in(output_file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string sid;
  // start_on_own_port calls this with a candidate port and acts on the result. The callback
  // returns port_taken when the port was in use and failed for any other error.
  const auto [start, port] = start_on_own_port([&](std::uint16_t port) {
    // Any processes from a previous attempt are ended first, so each attempt starts with neither
    // one running.
    app.stop();
    driver.stop();
    // O_TRUNC clears the previous attempt's output. O_CLOEXEC keeps this descriptor out of other
    // children, while the dup2 onto standard error survives exec in this spawn.
    const int err = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (err < 0) return PortStart::failed;
    // The driver, and the program it starts, run on the private display with XDG homes under temp,
    // so no user settings or caches are read or written. WAYLAND_DISPLAY is set empty to replace
    // any inherited value.
    driver.pid = spawn({"WebKitWebDriver", "--port=" + std::to_string(port)},
                       environment_with({"DISPLAY=" + display, "VONTRE_ALLOW_AUTOMATION=1",
                                         "XDG_CONFIG_HOME=" + (temp / "config").string(),
                                         "XDG_DATA_HOME=" + (temp / "data").string(),
                                         "XDG_CACHE_HOME=" + (temp / "cache").string(), "WAYLAND_DISPLAY="}),
                       err);
    // The child holds its own copy as standard error, so the parent's copy is closed right away.
    close(err);
    if (driver.pid <= 0) return PortStart::failed;
    // The probe reaps the driver if it has already exited. Exit status 1 means it could not listen
    // on the port; any other exit is a plain failure.
    const PortStart listening = wait_for_listener(driver.pid, port, [&]() -> std::optional<PortStart> {
      int status = 0;
      if (waitpid(driver.pid, &status, WNOHANG) != driver.pid) return std::nullopt;
      // pid is cleared because waitpid already reaped the process; otherwise stop would signal and
      // wait on it again.
      driver.pid = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? PortStart::port_taken : PortStart::failed;
    });
    // Any result other than listening (port_taken or failed) ends this attempt and is passed back.
    if (listening != PortStart::listening) return listening;

    // New-session capabilities that tell the driver to run the window app binary with no
    // arguments.
    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", VONTRE_WINDOW_APP}, {"args", json::array()}}}}}}}};
    // POST /session blocks until the program is up. It runs on another thread so that this one can
    // watch the driver's output for an inspector server that failed to bind, since then the
    // request would wait for ever.
    auto session = std::async(std::launch::async, [port, capabilities] {
      return Http{port}.request("POST", "/session", &capabilities);
    });
    const std::string refused = "Failed to start remote inspector server on ";
    while (session.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const std::string text = output();
      const auto line = text.find(refused);
      // A match counts only once its line is complete, with a newline after it. When line is npos,
      // find from npos also gives npos, so one test covers both cases.
      const auto end = text.find('\n', line);
      if (line == std::string::npos || end == std::string::npos) continue;
      app.pid = child_of(driver.pid);
      app.stop();
      driver.stop();
      // Only a bind refused with Address already in use marks the port as taken; any other reason
      // fails the attempt.
      return std::string_view(text).substr(line, end - line).ends_with(": Address already in use") ? PortStart::port_taken
                                                                                                 : PortStart::failed;
    }
    const auto reply = session.get();
    // The driver has started the program by the time the session reply arrives, so its first child
    // is the program.
    app.pid = child_of(driver.pid);
    // A successful new-session reply carries value.sessionId. Otherwise the test fails and prints
    // the reply and the driver output.
    if (!reply || !reply->contains("value") || !(*reply)["value"].contains("sessionId")) {
      ADD_FAILURE() << "no session: " << (reply ? reply->dump() : "no answer") << "\n" << output();
      return PortStart::failed;
    }
    sid = (*reply)["value"]["sessionId"];
    // The attempt succeeds once the program's inspector port, read from its environment, accepts
    // connections. This probe never reports an early end.
    return wait_for_listener(app.pid, inspector_port(app.pid), [] { return std::optional<PortStart>(); });
  });
  ASSERT_EQ(start, PortStart::listening) << "port " << port << "\n" << output();
  app.pid = -1;  // the driver ends it with the session
  Http http{port};
  const std::string base = "/session/" + sid;
  // Runs body through WebDriver's execute endpoints and returns the reply's value, or null JSON
  // when the request failed. In async mode the script must call its last argument to finish.
  auto script = [&](const std::string& body, bool async = false) -> json {
    const json request = {{"script", body}, {"args", json::array()}};
    auto reply = http.request("POST", base + (async ? "/execute/async" : "/execute/sync"), &request);
    return reply ? (*reply)["value"] : json();
  };

  // The page and its module script come from the embedded table.
  ASSERT_TRUE(wait_until(
      [&] {
        // Polled for up to 20 s; both conditions must hold in the same round.
        return script("return document.readyState") == "complete" &&
               script("return document.getElementById('status') && document.getElementById('status').textContent")
                   .get<std::string>()
                   .starts_with("server ");
      },
      std::chrono::seconds(20)))
      << script("return document.documentElement.outerHTML").dump();
  EXPECT_EQ((*http.request("GET", base + "/url"))["value"], "vontre://localhost/index.html");
  EXPECT_EQ((*http.request("GET", base + "/title"))["value"], "Vontre window test");
  EXPECT_EQ(script("return getComputedStyle(document.body).backgroundColor"), "rgb(24, 103, 216)");
  // The expected URL and token are the localUrl and token fields that window_app's get_server_info
  // handler returns.
  EXPECT_EQ(script("return document.getElementById('status').textContent"),
            "server http://127.0.0.1:3875 token AB12CD");

  // The bridge: a command's JSON answer, a plain-text error, a plugin key, a refused key.
  const std::string call = R"(const done = arguments[arguments.length - 1];
    window.__VONTRE_SHELL__.invoke(%CMD%, {}).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e }));)";
  // The name as a JavaScript expression, so that it may hold what JSON cannot (a lone surrogate).
  auto bridge_js = [&](const std::string& command_expression) {
    // call is a template: %CMD% (5 characters) is replaced by the command expression. A resolved
    // promise is passed to done as {ok: true, v} and a rejected one as {ok: false, e}.
    std::string body = call;
    body.replace(body.find("%CMD%"), 5, command_expression);
    return script(body, true);
  };
  auto bridge = [&](const std::string& command) { return bridge_js(json(command).dump()); };
  EXPECT_EQ(bridge("get_server_info"),
            json::parse(R"({"ok":true,"v":{"port":3875,"token":"AB12CD","localUrl":"http://127.0.0.1:3875",
                        "networkUrl":null}})"));
  // A name that no handler or plugin takes fails with a plain-text message.
  EXPECT_EQ(bridge("no_such_command"), json::parse(R"({"ok":false,"e":"Command no_such_command not found"})"));
  EXPECT_EQ(bridge("plugin:app|version"), json::parse(R"({"ok":true,"v":"1.0.9"})"));
  EXPECT_EQ(bridge("plugin:autostart|is_enabled"), json::parse(R"({"ok":true,"v":false})"));
  // Plugin commands pass through the access policy: app version and autostart's is_enabled are
  // allowed, window close is not.
  EXPECT_EQ(bridge("plugin:window|close"),
            json::parse(R"({"ok":false,"e":"Command plugin:window|close not allowed by the access policy"})"));
  EXPECT_EQ(script("return typeof window.__VONTRE_SHELL_INTERNALS__"), "object");

  // Names are read whole, with their length: one holding a NUL is refused, not cut at the NUL,
  // and the command before the NUL does not run.
  EXPECT_EQ(bridge(std::string("plugin:autostart|enable\0x", 25)),
            json::parse(R"({"ok":false,"e":"Command plugin:autostart|enable\\u0000x not allowed by the access policy"})"));
  // The length is given so that the NUL stays in the string: 15 characters, a NUL and junk make
  // 20, and the enable case above is 23 + 1 + 1 = 25. The policy refuses the whole name, so even
  // get_server_info is not answered.
  EXPECT_EQ(bridge(std::string("get_server_info\0junk", 20)),
            json::parse(R"({"ok":false,"e":"Command get_server_info\\u0000junk not allowed by the access policy"})"));
  // is_enabled still being false shows that the refused enable before the NUL did not run.
  EXPECT_EQ(bridge("plugin:autostart|is_enabled"), json::parse(R"({"ok":true,"v":false})"));
  // A lone surrogate cannot become UTF-8, and the name is not cut short before it.
  EXPECT_EQ(bridge_js(R"("plugin:app|version\uD800junk")"),
            json::parse("{\"ok\":false,\"e\":\"Command plugin:app|version\xef\xbf\xbd not allowed by the access policy\"}"));

  // Navigation away from the application's own pages is refused.
  script("window.location.href = 'http://127.0.0.1:1/elsewhere'; return 0");
  // Read after the navigation attempt. The location still being index.html and the unchanged
  // status text show that the page stayed.
  const json after_navigation = script("return location.href");
  EXPECT_EQ(after_navigation, "vontre://localhost/index.html");
  EXPECT_EQ(script("return document.getElementById('status').textContent"),
            "server http://127.0.0.1:3875 token AB12CD");

  // The native window, seen through the X server.
  std::optional<X11Window> window;
  // Polled for up to 10 s, with each probe storing its latest result in window. The native title
  // Vontre differs from the page title.
  ASSERT_TRUE(wait_until([&] { return (window = find_window(display, "Vontre")).has_value(); },
                         std::chrono::seconds(10)));
  EXPECT_EQ(window->width, 1120);
  EXPECT_EQ(window->height, 820);
  EXPECT_EQ(window->min_width, 900);
  EXPECT_EQ(window->min_height, 680);
  EXPECT_TRUE(window->has_icon);

  // Two frames, so the picture shows the page as it is now.
  script("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(0)));",
         true);
  auto shot = http.request("GET", base + "/screenshot");
  ASSERT_TRUE(shot.has_value());
  const std::string b64 = (*shot)["value"];
  // Decoded data is shorter than its base64 text, so b64.size() bytes are room enough; png_len
  // then gives the real size for the resize.
  std::string png(b64.size(), '\0');
  size_t png_len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), b64.data(), b64.size(),
                              nullptr, &png_len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  png.resize(png_len);
  // A PNG file begins with one byte followed by the letters PNG, so bytes 1 to 3 check the format.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  std::filesystem::create_directories(VONTRE_ARTIFACTS_DIR);
  std::ofstream(std::filesystem::path(VONTRE_ARTIFACTS_DIR) / "desktop-window.png", std::ios::binary) << png;

  // Deleting the session makes the driver end the program, which is why app.pid was cleared. Then
  // the driver and the X server are stopped and the temp directory is removed.
  http.request("DELETE", base);
  driver.stop();
  xvfb.stop();
  std::filesystem::remove_all(temp);
}

}  // namespace

namespace {

// Runs the window app directly with no display at all and checks that it exits with status 101 and
// explains why on standard error.
TEST(DesktopWindowFailure, NoDisplayEndsWithStatus101) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard error goes to the pipe's write end, and the child's copy of the read end
  // is closed, so only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Both display variables are set empty, replacing any inherited values.
  std::vector<std::string> env = environment_with({"DISPLAY=", "WAYLAND_DISPLAY="});
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VONTRE_WINDOW_APP), nullptr};
  pid_t pid = -1;
  // posix_spawn rather than posix_spawnp, because VONTRE_WINDOW_APP is used as a path.
  ASSERT_EQ(posix_spawn(&pid, VONTRE_WINDOW_APP, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read return 0 once the child has exited.
  close(out[1]);
  std::string text;
  char buffer[512];
  // All output is read before waitpid, so the child never blocks on a full pipe.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(text.find("error while running Vontre app: failed to create the window: cannot open display"),
            std::string::npos)
      << text;
}

}  // namespace
