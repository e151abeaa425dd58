// Linux: RLIMIT_NOFILE. The soft limit is commonly 1,024 while the hard one is
// far higher; the kernel refuses a soft limit above fs.nr_open.
#include "platform/open_files.h"

#include <sys/resource.h>

#include <fstream>

namespace vontre::platform {

namespace {

std::optional<rlim_t> nr_open() {
  std::ifstream file("/proc/sys/fs/nr_open");
  unsigned long long value = 0;
  if (!(file >> value) || value == 0) return std::nullopt;
  return static_cast<rlim_t>(value);
}

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY) {
    const auto most = nr_open();
    if (!most) return;
    wanted = *most;
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<std::uint64_t> open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace vontre::platform
