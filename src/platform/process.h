// Child processes: detached starts, runs with captured output, and opening URLs
// with the system's default handler. No command interpreter is ever involved:
// a program gets its arguments as a vector, one element per argument.
#pragma once

#include <string>
#include <vector>

#include "support/result.h"

namespace vontre::platform {

// Starts `program` (found on PATH when it names no directory; on Windows never in
// the current directory) with `args`. The child inherits the environment, the
// working directory and the standard handles, and nothing else. The caller never
// waits for it; the OS layer reaps it so no zombie remains. Returns the child's
// process id, or the OS error text, e.g. "No such file or directory (os error 2)".
Result<int> start_detached(const std::string& program, const std::vector<std::string>& args);

struct CapturedRun {
  // The exit code; on Linux a child ended by a signal gets 128 + the signal number.
  int exit_code = 0;
  // The signal that ended the child (Linux), 0 when it exited by itself.
  int signal = 0;
  std::string stdout_bytes;  // everything written to standard output, raw bytes
  std::string stderr_bytes;  // everything written to standard error, raw bytes
};

// Runs `program` with `args`, standard input empty, standard output and standard
// error each captured through a pipe (both drained at once, no size limit), and
// waits for it to end. Fails only when the process cannot be started.
Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& args);

// Has the system open `url` with its default handler: Linux starts `xdg-open` with
// the URL as its one argument; Windows calls the shell's URL opener. The URL is
// never seen by a command interpreter.
Status<> open_url(const std::string& url);

}  // namespace vontre::platform
