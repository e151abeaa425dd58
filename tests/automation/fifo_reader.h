// Test helper: what child processes write to a FIFO, read until the last writer
// closes it or nothing arrives for ten seconds (the children run detached).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace vontre {

inline std::string read_fifo_until_closed(int fd) {
  std::string text;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace vontre
