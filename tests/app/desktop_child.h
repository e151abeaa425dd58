// The real vontre_desktop executable as a child process with an environment of
// the test's own (headless, a temporary data directory, a port), reading its
// standard error; and the descriptors it holds.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/own_port.h"
#include "common/temp_dir.h"

namespace vontre::testing_support {

// Headless, on `port`, with every per-user directory inside `dir`.
inline std::vector<std::string> desktop_child_env(const TempDir& dir, std::uint16_t port) {
  return {"XDG_DATA_HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "HOME=" + dir.path().string(), "VONTRE_HEADLESS=1", "VONTRE_PORT=" + std::to_string(port),
          "PATH=/usr/bin:/bin"};
}

// The line part the program prints for its local URL on `port`.
inline std::string local_url_text(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + " (local)";
}

class DesktopChild {
 public:
  // `open_files`: the child's limit of open descriptors (RLIMIT_NOFILE), soft
  // and hard, or only soft when `hard_open_files` is given.
  explicit DesktopChild(std::vector<std::string> env, std::optional<rlim_t> open_files = std::nullopt,
                        std::optional<rlim_t> hard_open_files = std::nullopt) {
    launch(std::move(env), open_files, hard_open_files);
  }
  // Headless over `dir`, its LAN server listening on a port of its own
  // (start_on_own_port): serving() tells whether it got there, port() which.
  explicit DesktopChild(const TempDir& dir, std::optional<rlim_t> open_files = std::nullopt,
                        std::optional<rlim_t> hard_open_files = std::nullopt) {
    const auto [result, port] = start_on_own_port([&](std::uint16_t port) {
      end();
      launch(desktop_child_env(dir, port), open_files, hard_open_files);
      return wait_for_server(port);
    });
    port_ = port;
    serving_ = result == PortStart::listening;
  }
  ~DesktopChild() { end(); }
  DesktopChild(const DesktopChild&) = delete;
  DesktopChild& operator=(const DesktopChild&) = delete;

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  bool serving() const { return serving_; }

  // Reads standard error until `needle` appears or the stream ends.
  bool read_until(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (err_.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(left)) return false;
    }
    return true;
  }
  // Sends a signal (the child must not have been reaped).
  void signal(int number) { ::kill(pid_, number); }
  // The raw wait status once the child has ended (standard error read to its end).
  int wait_status() {
    read_until("\x01");  // to the end of the stream
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  // The exit status, or -1 when the child did not exit normally.
  int wait_exit() {
    const int status = wait_status();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& stderr_text() const { return err_; }

 private:
  void launch(std::vector<std::string> env, std::optional<rlim_t> open_files, std::optional<rlim_t> hard_open_files) {
    err_.clear();
    ended_ = false;
    reaped_ = false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDERR_FILENO);
      // The program starts with the standard streams only: what it holds beyond them is its own.
      ::close_range(3, ~0U, 0);
      if (open_files) {
        const rlimit limit{*open_files, hard_open_files.value_or(*open_files)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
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

  // Appends what standard error gives within `timeout`; false when nothing
  // came (ended_ once the stream has ended).
  bool read_some(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    err_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // The program's start on `port`: its URL line, then its listener, or the
  // line saying the LAN server could not open it.
  PortStart wait_for_server(std::uint16_t port) {
    if (!read_until(local_url_text(port))) return PortStart::failed;
    return wait_for_listener(pid_, port, [&]() -> std::optional<PortStart> {
      while (read_some(std::chrono::milliseconds(0))) {
      }
      const std::string failed = "vontre LAN server failed: ";
      const auto line = err_.find(failed);
      const auto end = line == std::string::npos ? line : err_.find('\n', line);
      if (end == std::string::npos) return ended_ ? std::optional(PortStart::failed) : std::nullopt;
      return err_.compare(line, end - line, failed + "Address already in use") == 0 ? PortStart::port_taken
                                                                                     : PortStart::failed;
    });
  }

  void end() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  bool ended_ = false;
  std::string err_;
  std::uint16_t port_ = 0;
  bool serving_ = false;
};

// One open descriptor of a process, the standard streams left out.
struct OpenDescriptor {
  int fd = -1;
  std::string target;  // what /proc shows it refers to: a path, "socket:[inode]", "pipe:[inode]", ...
  bool close_on_exec = false;
};

// The descriptors of process `pid` beyond the standard streams, from /proc
// (one that closes while they are read is left out).
inline std::vector<OpenDescriptor> open_descriptors(pid_t pid) {
  namespace fs = std::filesystem;
  std::vector<OpenDescriptor> found;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  for (fs::directory_iterator it(proc / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    const int fd = std::stoi(it->path().filename().string());
    if (fd < 3) continue;
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    std::ifstream info(proc / "fdinfo" / std::to_string(fd));
    std::string key;
    std::string flags;
    while (info >> key && key != "flags:") info.ignore(1 << 20, '\n');
    if (link_ec || !(info >> flags)) continue;
    found.push_back({fd, target.string(), (std::stoul(flags, nullptr, 8) & O_CLOEXEC) != 0});
  }
  return found;
}

}  // namespace vontre::testing_support
