// The end of the program waits for the window's page to store its pending edits. It waits
// while that work makes progress: a layout save marks each of its steps (mark_exit_progress),
// and the wait ends once kExitFlushStall passed without a mark (a page or a save that hangs)
// or kExitFlushLimit after it began (a page that keeps on saving).
#pragma once

#include <chrono>

namespace vontre::shell {

inline constexpr std::chrono::seconds kExitFlushStall{3};
inline constexpr std::chrono::seconds kExitFlushLimit{30};

// Notes that work the end of the program waits for has moved on. Any thread.
void mark_exit_progress();

class ExitFlushWait {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ExitFlushWait(Clock::time_point start = Clock::now()) : start_(start) {}

  // When the wait ends unless another mark comes first; a time not after now: it is over.
  Clock::time_point deadline() const;
  bool over(Clock::time_point now = Clock::now()) const { return now >= deadline(); }

 private:
  Clock::time_point start_;
};

}  // namespace vontre::shell
