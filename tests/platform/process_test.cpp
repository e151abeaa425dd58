/*
 * Tests the process helpers against real programs. run_and_capture is checked for output, exit
 * code and signal across several runtimes, for large output on both pipes, and for verbatim
 * arguments with no stray descriptors. The tests also cover error texts when a program cannot
 * start, start_detached passing on environment and directory and leaving no zombies, and open_url
 * through a script named xdg-open placed alone on PATH.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vontre::platform {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::wait_until;
using testing::write_file;

// One run: program, arguments, the exact bytes expected on each stream, and the exit code.
struct CaptureCase {
  std::string program;
  std::vector<std::string> args;
  std::string out, err;
  int exit_code;
};

// Streams are compared byte for byte, so the newlines added by print and console.error matter and
// the UTF-8 ü must come back unchanged. Exit 255 checks the top of the exit-code range.
TEST(RunAndCapture, CapturesBothStreamsAndExitCodeOfEachRuntime) {
  const CaptureCase cases[] = {
      {"bash", {"--noprofile", "--norc", "-c", "printf 'out ü'; printf err >&2; exit 3"}, "out ü", "err", 3},
      {"python3", {"-c", "import sys; print('py'); sys.stderr.write('bad\\n'); sys.exit(0)"}, "py\n", "bad\n", 0},
      {"node", {"-e", "process.stdout.write('js'); console.error('e'); process.exit(255)"}, "js", "e\n", 255},
      // Standard input is empty: cat ends at once.
      {"cat", {}, "", "", 0},
  };
  for (const auto& c : cases) {
    auto run = run_and_capture(c.program, c.args);
    ASSERT_TRUE(run.ok()) << c.program << ": " << run.error();
    EXPECT_EQ(run.value().stdout_bytes, c.out) << c.program;
    EXPECT_EQ(run.value().stderr_bytes, c.err) << c.program;
    EXPECT_EQ(run.value().exit_code, c.exit_code) << c.program;
    EXPECT_EQ(run.value().signal, 0) << c.program;
  }
}

TEST(RunAndCapture, ReportsTheSignalThatEndedTheChild) {
  // The shell sends SIGTERM to itself. The result reports signal 15 and also sets the exit code to
  // 128 + 15 = 143.
  auto run = run_and_capture("bash", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().signal, 15);
  EXPECT_EQ(run.value().exit_code, 128 + 15);
}

// 64 chunks of 131072 bytes make 8 MiB per stream. A reader that drained one pipe to its end
// before touching the other would wait forever while the child blocks writing the other stream.
TEST(RunAndCapture, DrainsLargeOutputOnBothPipesWithoutDeadlock) {
  // 8 MiB on each stream, written alternately in chunks far larger than a pipe buffer.
  auto run = run_and_capture(
      "python3", {"-c",
                  "import sys\n"
                  "for i in range(64):\n"
                  "    sys.stdout.write('o' * 131072); sys.stdout.flush()\n"
                  "    sys.stderr.write('e' * 131072); sys.stderr.flush()\n"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().exit_code, 0);
  EXPECT_EQ(run.value().stdout_bytes, std::string(64 * 131072, 'o'));
  EXPECT_EQ(run.value().stderr_bytes, std::string(64 * 131072, 'e'));
}

TEST(RunAndCapture, PassesArgumentsVerbatimAndLeaksNoOtherDescriptor) {
  int pipe_fds[2];
  // The read end is moved to descriptor 77 without close-on-exec. The child checks
  // /proc/self/fd/77 and must print False.
  ASSERT_EQ(::pipe(pipe_fds), 0);  // inheritable on purpose
  int leaked = ::dup2(pipe_fds[0], 77);
  ASSERT_EQ(leaked, 77);
  // Arguments with spaces, an empty string, shell syntax and quotes must reach the child
  // unchanged, as Python's list repr shows.
  auto run = run_and_capture("python3", {"-c", "import os,sys; print(sys.argv[1:]); print(os.path.exists('/proc/self/fd/77'))",
                                         "a b", "", "$(touch x);&|", "\"q\""});
  ::close(77);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().stdout_bytes, "['a b', '', '$(touch x);&|', '\"q\"']\nFalse\n");
}

TEST(ProcessErrors, MissingProgramGivesTheOsText) {
  auto captured = run_and_capture("vontre-no-such-program", {"x"});
  ASSERT_FALSE(captured.ok());
  // The text is the OS message followed by errno 2.
  EXPECT_EQ(captured.error(), "No such file or directory (os error 2)");
  auto started = start_detached("vontre-no-such-program", {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  // An argument containing a NUL byte is rejected with its own message, not an OS error.
  auto nul = start_detached("bash", {std::string("a\0b", 3)});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "nul byte found in provided data");
}

// True once `pid` is gone: neither running nor left as a zombie.
// Gone for good: a zombie still answers kill(pid, 0). (Reading its /proc
// entry instead can fail mid-read as the process ends.)
bool reaped(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The directory and environment are changed only around the start_detached call, so the child must
// have taken them at spawn time. The script writes out.tmp and renames it, so out never appears
// half written.
TEST(StartDetached, ChildInheritsEnvironmentAndDirectoryAndIsReaped) {
  TempDir dir;
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ScopedEnv env("VONTRE_DETACHED_TEST", "inherited value");
  auto started = start_detached("bash", {"-c", "printf '%s|%s' \"$VONTRE_DETACHED_TEST\" \"$PWD\" > out.tmp && /bin/mv out.tmp out"});
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(started.ok()) << started.error();
  // The test never calls waitpid, so the pid disappearing shows the child was reaped without the
  // test's help.
  ASSERT_TRUE(wait_until([&] { return reaped(started.value()); })) << "child left as a zombie";
  EXPECT_EQ(read_file(dir.path() / "out"), "inherited value|" + dir.path().string());

  // Many short children at once: every one is reaped.
  std::vector<int> pids;
  for (int i = 0; i < 20; ++i) {
    auto child = start_detached("true", {});
    ASSERT_TRUE(child.ok()) << child.error();
    pids.push_back(child.value());
  }
  for (int pid : pids) EXPECT_TRUE(wait_until([&] { return reaped(pid); })) << pid;
}

// The script records its argument count and first argument. A log of 1|url means the URL reached
// xdg-open as one unchanged argument, with its &, $() and backticks intact.
TEST(OpenUrl, HandsTheWholeUrlToXdgOpenAsOneArgument) {
  TempDir dir;
  auto log = dir.path() / "args";
  write_file(dir.path() / "bin" / "xdg-open",
             "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + log.string() + ".tmp' && /bin/mv '" + log.string() + ".tmp' '" +
                 log.string() + "'\n");
  // owner_all includes execute permission, which the PATH lookup needs to run the script.
  std::filesystem::permissions(dir.path() / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", (dir.path() / "bin").c_str());
  const std::string url = "https://example.com/a?x=1&y=$(id)&z=`id`;echo hi";
  auto opened = open_url(url);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(log); }));
  EXPECT_EQ(read_file(log), "1|" + url);
}

}  // namespace
}  // namespace vontre::platform
