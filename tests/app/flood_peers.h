// Peers of the real program on loopback (Linux): a raw client and the frames
// tests write by hand, and the program on a free port.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/temp_files.h"
#include "desktop_child.h"
#include "press_clients.h"

namespace vontre::testing_support {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kUpgradeRequest =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

inline std::string auth_text(const std::string& token) { return R"({"type":"auth","token":")" + token + R"("})"; }

// A client's frame (masked, final) of `opcode` carrying `payload`.
inline std::string client_frame(unsigned opcode, std::string_view payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
  const std::size_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n < 65536) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  constexpr std::array<unsigned char, 4> key{0x12, 0x34, 0x56, 0x78};
  for (const unsigned char k : key) frame.push_back(static_cast<char>(k));
  for (std::size_t i = 0; i < n; ++i) frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
  return frame;
}

// A blocking TCP connection to the program on loopback, with a receive buffer
// of `receive_buffer` bytes when given (set before connecting, so the window
// the peer sees is small from the start).
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Up to `most` bytes that arrive within `timeout`, appended to the input;
  // false at the end of the stream, an error or the time-out.
  bool receive(std::size_t most, std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::string chunk(most, '\0');
    const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
    if (n <= 0) return false;
    input_.append(chunk.data(), static_cast<std::size_t>(n));
    return true;
  }

  // The head of the answer to the upgrade (the bytes after it stay in the input).
  std::optional<std::string> read_head(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    while (input_.find("\r\n\r\n") == std::string::npos) {
      if (!receive(4096, left(deadline))) return std::nullopt;
    }
    const std::size_t end = input_.find("\r\n\r\n") + 4;
    std::string head = input_.substr(0, end);
    input_.erase(0, end);
    return head;
  }

  struct Frame {
    unsigned opcode = 0;
    std::uint64_t length = 0;  // as the header gives it
    std::string payload;
  };
  // The length of the frame at the start of the input, once its header is in.
  std::optional<std::pair<std::size_t, std::uint64_t>> frame_header() const {
    if (input_.size() < 2) return std::nullopt;
    std::size_t header = 2;
    std::uint64_t length = static_cast<unsigned char>(input_[1]) & 0x7F;
    if (length == 126) header = 4;
    if (length == 127) header = 10;
    if (input_.size() < header) return std::nullopt;
    if (length >= 126) {
      length = 0;
      for (std::size_t i = 2; i < header; ++i) length = length << 8 | static_cast<unsigned char>(input_[i]);
    }
    return std::make_pair(header, length);
  }
  // The next whole server frame, or none when the stream ends or `timeout` passes first.
  std::optional<Frame> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto header = frame_header(); header && input_.size() >= header->first + header->second) {
        Frame frame{static_cast<unsigned>(static_cast<unsigned char>(input_[0]) & 0x0F), header->second,
                    input_.substr(header->first, header->second)};
        input_.erase(0, header->first + header->second);
        return frame;
      }
      if (!receive(1 << 20, left(deadline))) return std::nullopt;
    }
  }
  std::size_t buffered() const { return input_.size(); }

 private:
  static std::chrono::milliseconds left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }

  int fd_;
  bool connected_ = false;
  std::string input_;
};

inline std::string message_type(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false).value("type", "");
}

// The program on a free port over `dir`, its URLs printed (its listener open).
struct RunningProgram {
  explicit RunningProgram(const TempDir& dir, std::optional<rlim_t> soft_open_files = std::nullopt,
                          std::optional<rlim_t> hard_open_files = std::nullopt)
      : port(free_port()), child(desktop_child_env(dir, port), soft_open_files, hard_open_files) {
    started = child.read_until("http://127.0.0.1:" + std::to_string(port) + " (local)");
    token = testing_files::read_all(dir / "com.vontre.desktop" / "lan-token.txt");
    // The URLs are printed just before the listener opens.
    started = started && test::wait_until([&] { return RawClient(port).connected(); }, std::chrono::seconds(20));
  }
  std::uint16_t port;
  DesktopChild child;
  bool started = false;
  std::string token;
};

}  // namespace vontre::testing_support
