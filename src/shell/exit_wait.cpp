/*
 * Records the latest progress mark as an atomic tick count, so any thread may mark, and derives
 * the exit wait's deadline from it.
 */
#include "shell/exit_wait.h"

#include <algorithm>
#include <atomic>

namespace vontre::shell {
namespace {

// The time of the last mark, as steady-clock ticks.
std::atomic<ExitFlushWait::Clock::rep> last_mark{ExitFlushWait::Clock::time_point::min().time_since_epoch().count()};

}  // namespace

void mark_exit_progress() {
  last_mark.store(ExitFlushWait::Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

// A mark before the start counts as the start. With start 0 and a mark at 10 s, the deadline is
// min(30, 13) = 13 s; with no mark it is 3 s.
ExitFlushWait::Clock::time_point ExitFlushWait::deadline() const {
  const Clock::time_point marked{Clock::duration(last_mark.load(std::memory_order_relaxed))};
  return std::min(start_ + kExitFlushLimit, std::max(start_, marked) + kExitFlushStall);
}

}  // namespace vontre::shell
