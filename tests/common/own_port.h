// Servers started as child processes on a port of their own. A port the
// kernel had free when asked can be taken by any other process before the
// server binds it, so a start refused for its port is made again on another
// one, and a start counts only once the child itself holds the port's
// listener (no other process can then listen on it or reach it first).
// POSIX: reads /proc.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace vontre::testing_support {

// A TCP port no socket had bound when asked (while every port is in use, the
// next one that comes free). Only a start that is retried (start_on_own_port)
// or one that never listens may rely on it.
inline std::uint16_t unbound_port() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int error = errno;
    ::close(fd);
    if (bound) return ntohs(address.sin_port);
    if (error != EADDRINUSE || std::chrono::steady_clock::now() > deadline)
      throw std::system_error(error, std::generic_category(), "no unbound port");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The inodes of the sockets listening on TCP `port` (IPv4 and IPv6).
inline std::set<std::string> listener_inodes(std::uint16_t port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        inodes.insert(inode);
    }
  }
  return inodes;
}

// Whether process `pid` holds a socket listening on TCP `port`.
inline bool holds_listener(pid_t pid, std::uint16_t port) {
  const auto inodes = listener_inodes(port);
  if (inodes.empty()) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
    if (!link_ec && target.starts_with("socket:[") && inodes.contains(target.substr(8, target.size() - 9)))
      return true;
  }
  return false;
}

enum class PortStart {
  listening,   // the child holds the port's listener
  port_taken,  // the child could not bind the port: another process had it
  failed,      // anything else
};

// Polls every 20 ms until process `pid` holds the listener on `port` or
// `refused()` gives the start's failure (a std::optional<PortStart>), within `timeout`.
template <class Refused>
PortStart wait_for_listener(pid_t pid, std::uint16_t port, Refused refused,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto failure = refused()) return *failure;
    if (holds_listener(pid, port)) return PortStart::listening;
    if (std::chrono::steady_clock::now() > deadline) return PortStart::failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Calls `start(port)` (a start that returns its PortStart; each call ends
// what an earlier one left) on a new unbound port while the port is taken,
// at most `attempts` times. Returns the last result and its port.
template <class Start>
std::pair<PortStart, std::uint16_t> start_on_own_port(Start start, int attempts = 50) {
  for (int attempt = 1;; ++attempt) {
    const std::uint16_t port = unbound_port();
    const PortStart result = start(port);
    if (result != PortStart::port_taken || attempt == attempts) return {result, port};
  }
}

}  // namespace vontre::testing_support
