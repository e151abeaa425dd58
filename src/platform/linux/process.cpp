// Child processes on Linux through posix_spawnp. Detached children are reaped by
// one background thread that waits on a pidfd per child (no SIGCHLD handler, and
// never waitpid(-1), which would steal the children of captured runs).
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "support/io_error.h"

extern char** environ;

namespace vontre::platform {
namespace {

constexpr const char* kNulByteError = "nul byte found in provided data";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool has_nul(const std::string& program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return true;
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return true;
  return false;
}

// Spawn attributes shared by every start: the child gets an empty signal mask and
// default dispositions, whatever the calling thread or the program had set.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Spawns with the standard handles given by `actions` (which closes every other
// descriptor). Returns the pid or the errno of the failure.
Result<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args,
                         posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_addclosefrom_np(actions, 3);
  SpawnAttributes attributes;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), actions, attributes.get(), argv.data(), environ);
  if (rc != 0) return err(rc);
  return pid;
}

void wait_for(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for detached children on one thread: poll() over a pidfd per child plus
// an eventfd that announces new children. Lives for the whole process.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper();  // never destroyed: its thread runs until exit
    return *reaper;
  }

  void adopt(pid_t pid) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 || wake_fd_ < 0) {
      if (pidfd >= 0) ::close(pidfd);
      // No pidfds here (old kernel, sandbox): one waiting thread for this child.
      std::thread([pid] {
        int status = 0;
        wait_for(pid, &status);
      }).detach();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back({pidfd, pid});
    }
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

 private:
  struct Child {
    int pidfd;
    pid_t pid;
  };

  Reaper() : wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
    if (wake_fd_ >= 0) std::thread([this] { run(); }).detach();
  }

  void run() {
    std::vector<Child> children;
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
      for (const auto& c : children) fds.push_back(pollfd{c.pidfd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      for (std::size_t i = children.size(); i-- > 0;) {
        if (fds[i + 1].revents == 0) continue;
        int status = 0;
        ::waitpid(children[i].pid, &status, WNOHANG);
        ::close(children[i].pidfd);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_fd_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        children.insert(children.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
      }
    }
  }

  std::mutex mutex_;
  std::vector<Child> incoming_;
  int wake_fd_;
};

}  // namespace

Result<int> start_detached(const std::string& program, const std::vector<std::string>& args) {
  if (has_nul(program, args)) return err(kNulByteError);
  FileActions actions;  // standard handles inherited as they are
  auto spawned = spawn(program, args, actions.get());
  if (!spawned) return err(os_error_text(spawned.error()));
  Reaper::instance().adopt(spawned.value());
  return static_cast<int>(spawned.value());
}

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& args) {
  if (has_nul(program, args)) return err(kNulByteError);
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return err(os_error_text(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return err(os_error_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_in.get() < 0) return err(os_error_text(errno));

  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), null_in.get(), 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);
  auto spawned = spawn(program, args, actions.get());
  out_write.reset();
  err_write.reset();
  null_in.reset();
  if (!spawned) return err(os_error_text(spawned.error()));

  CapturedRun run;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&run.stdout_bytes, &run.stderr_bytes};
  char buffer[65536];
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream (or a broken pipe): stop watching it
        --open_count;
      }
    }
  }

  int status = 0;
  wait_for(spawned.value(), &status);
  if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
    run.exit_code = 128 + run.signal;
  } else {
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

Status<> open_url(const std::string& url) {
  auto started = start_detached("xdg-open", {url});
  if (!started) return err(started.error());
  return {};
}

}  // namespace vontre::platform
