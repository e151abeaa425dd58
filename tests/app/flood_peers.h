// Peers of the real program on loopback (Linux): a raw client and the frames
// tests write by hand; the program on a free port; a flooder that keeps
// connections without the token open from addresses of its own; a proxy that
// delays each direction as a phone's link does; a phone that loads the page,
// signs in and presses through it; a steady presser with the token; and a
// sampler of the program's descriptors and resident memory.
#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_files.h"
#include "desktop_child.h"
#include "press_clients.h"

namespace vontre::testing_support {

using Clock = std::chrono::steady_clock;

// An HTTP request head that never ends.
inline constexpr std::string_view kHalfRequest = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";

inline std::string auth_text(const std::string& token) { return R"({"type":"auth","token":")" + token + R"("})"; }

inline std::string message_type(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false).value("type", "");
}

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

inline std::chrono::milliseconds time_left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// A blocking TCP connection to the program on loopback, with a receive buffer
// of `receive_buffer` bytes when given (set before connecting, so the window
// the peer sees is small from the start), from `source` when given (else
// 127.0.0.1).
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, int receive_buffer = 0, std::optional<sockaddr_in> source = std::nullopt)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    connected_ = connect_loopback(fd_, port, source);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // The stream ended or failed (rather than a wait running out).
  bool ended() const { return ended_; }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        ended_ = true;
        return false;
      }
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
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    input_.append(chunk.data(), static_cast<std::size_t>(n));
    return true;
  }

  // The head of the answer to the upgrade (the bytes after it stay in the input).
  std::optional<std::string> read_head(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    while (input_.find("\r\n\r\n") == std::string::npos) {
      if (!receive(4096, time_left(deadline))) return std::nullopt;
    }
    const std::size_t end = input_.find("\r\n\r\n") + 4;
    std::string head = input_.substr(0, end);
    input_.erase(0, end);
    return head;
  }

  struct Answer {
    std::string status_line;
    std::string body;
  };
  // An HTTP answer whose body has a Content-Length.
  std::optional<Answer> read_answer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    const auto head = read_head(timeout);
    if (!head) return std::nullopt;
    std::string lower = *head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::string_view kLength = "\r\ncontent-length:";
    const std::size_t field = lower.find(kLength);
    std::size_t length = 0;
    if (field != std::string::npos) {
      std::size_t at = field + kLength.size();
      while (at < lower.size() && lower[at] == ' ') ++at;
      std::from_chars(lower.data() + at, lower.data() + lower.size(), length);
    }
    while (input_.size() < length) {
      if (!receive(1 << 16, time_left(deadline))) return std::nullopt;
    }
    Answer answer{head->substr(0, head->find("\r\n")), input_.substr(0, length)};
    input_.erase(0, length);
    return answer;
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
      if (!receive(1 << 20, time_left(deadline))) return std::nullopt;
    }
  }
  // The payload of the next text frame of `type`, other messages passed over;
  // none when an "error" comes first, the stream ends or the time runs out.
  std::optional<nlohmann::json> read_message(std::string_view type,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto frame = read_frame(time_left(deadline));
      if (!frame || frame->opcode == 0x8) return std::nullopt;
      if (frame->opcode != 0x1) continue;
      auto message = nlohmann::json::parse(frame->payload, nullptr, false);
      const std::string got = message.is_object() ? message.value("type", "") : "";
      if (got == type) return message.contains("payload") ? message["payload"] : nlohmann::json::object();
      if (got == "error") return std::nullopt;
    }
  }
  std::size_t buffered() const { return input_.size(); }

 private:
  int fd_;
  bool connected_ = false;
  bool ended_ = false;
  std::string input_;
};

// The program on a port of its own over `dir`, its listener open.
struct RunningProgram {
  explicit RunningProgram(const TempDir& dir, std::optional<rlim_t> soft_open_files = std::nullopt,
                          std::optional<rlim_t> hard_open_files = std::nullopt)
      : child(dir, soft_open_files, hard_open_files), port(child.port()), started(child.serving()) {
    token = testing_files::read_all(dir / "com.vontre.desktop" / "lan-token.txt");
  }
  DesktopChild child;
  std::uint16_t port;
  bool started = false;
  std::string token;
};

// Raises this process's soft open-file limit to `wanted` (as far as the hard
// limit allows) and gives the limit in force.
inline rlim_t raise_own_open_files(rlim_t wanted) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_cur < wanted && own.rlim_cur < own.rlim_max) {
    own.rlim_cur = std::min(own.rlim_max, wanted);
    ::setrlimit(RLIMIT_NOFILE, &own);
  }
  return own.rlim_cur;
}

// A non-blocking socket bound to `source` (its port picked at connect time)
// whose close resets the connection, connecting to `target`; -1 with errno
// when the connect failed at once.
inline int start_connect(const sockaddr_in& source, const sockaddr_in& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

inline int socket_error(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  return error;
}

enum class FloodKind { plain, half_request, upgrade, mixed };

inline std::string_view flood_kind_name(FloodKind kind) {
  switch (kind) {
    case FloodKind::plain: return "plain";
    case FloodKind::half_request: return "half request";
    case FloodKind::upgrade: return "upgrade";
    case FloodKind::mixed: return "mixed";
  }
  return "";
}

struct FloodOptions {
  std::uint16_t port = 0;
  int addresses = 16;  // 127.0.0.2 onwards
  FloodKind kind = FloodKind::mixed;
  double rate = 0;  // new connections a second in all; 0: as fast as the threads go
  int threads = 2;
  int open_at_most = 3072;  // connections held at once in all
};

// What the flood's connections met.
struct FloodCounts {
  std::uint64_t connects = 0;     // connections started
  std::uint64_t established = 0;  // of them, those that connected (reset ones included)
  std::uint64_t closed = 0;       // ended by the program (end of stream)
  std::uint64_t resets = 0;       // reset by the program
  std::uint64_t refused = 0;      // connects refused
  std::uint64_t failed = 0;       // other failures (no port or descriptor left, time-outs)
};

// Keeps connections without the token open to the program: each connects,
// sends what its kind sends, then reads and drops what comes; a connection the
// program ends is reopened. Each thread drives its sockets through one epoll.
class Flooder {
 public:
  explicit Flooder(FloodOptions options) : options_(options) {
    for (int t = 0; t < options_.threads; ++t) threads_.emplace_back([this, t] { run(t); });
  }
  ~Flooder() { stop(); }
  Flooder(const Flooder&) = delete;
  Flooder& operator=(const Flooder&) = delete;

  // Closes every connection (each with a reset).
  void stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  FloodCounts counts() const {
    return {connects_.load(), established_.load(), closed_.load(), resets_.load(), refused_.load(), failed_.load()};
  }

 private:
  enum class Stage { connecting, open };

  std::string_view payload(FloodKind kind) const {
    switch (kind) {
      case FloodKind::half_request: return kHalfRequest;
      case FloodKind::upgrade: return kUpgradeRequest;
      default: return {};
    }
  }

  void count_end(int error) {
    if (error == ECONNRESET || error == EPIPE) {
      ++resets_;
    } else if (error == ECONNREFUSED) {
      ++refused_;
    } else {
      ++failed_;
    }
  }

  void run(int thread) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    const sockaddr_in target = loopback_address(options_.port);
    std::unordered_map<int, std::pair<Stage, FloodKind>> sockets;
    const int open_at_most = std::max(1, options_.open_at_most / options_.threads);
    const double rate = options_.rate / options_.threads;
    double tokens = 0;
    auto last = Clock::now();
    std::uint64_t made = 0;
    const auto drop = [&](int fd) {
      ::close(fd);
      sockets.erase(fd);
    };
    std::array<epoll_event, 512> events{};
    std::array<char, 4096> scratch{};
    while (!stop_) {
      const auto now = Clock::now();
      if (rate > 0) {
        tokens = std::min(tokens + rate * std::chrono::duration<double>(now - last).count(), std::max(1.0, rate / 100));
      }
      last = now;
      int wait_ms = 50;
      while (static_cast<int>(sockets.size()) < open_at_most) {
        if (rate > 0 && tokens < 1) {
          wait_ms = 1;
          break;
        }
        const auto address = static_cast<int>((made * options_.threads + thread) % options_.addresses);
        const FloodKind kind =
            options_.kind == FloodKind::mixed ? static_cast<FloodKind>(made % 3) : options_.kind;
        ++made;
        tokens -= 1;
        ++connects_;
        const int fd = start_connect(flood_address(address), target);
        if (fd < 0) {
          count_end(errno);
          wait_ms = 1;  // no port or descriptor left: wait for some to close
          break;
        }
        epoll_event event{EPOLLOUT | EPOLLIN | EPOLLRDHUP, {.fd = fd}};
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
        sockets.emplace(fd, std::make_pair(Stage::connecting, kind));
      }
      if (rate <= 0 && static_cast<int>(sockets.size()) < open_at_most) wait_ms = 0;
      const int ready = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), wait_ms);
      for (int i = 0; i < ready; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
        auto& [stage, kind] = sockets.at(fd);
        if (stage == Stage::connecting) {
          // A reset (rather than a refusal) comes from the program after its accept.
          const int error = socket_error(fd);
          if (error == 0 || error == ECONNRESET) ++established_;
          if (error != 0 || (what & (EPOLLERR | EPOLLHUP)) != 0) {
            count_end(error);
            drop(fd);
            continue;
          }
          stage = Stage::open;
          const std::string_view bytes = payload(kind);
          if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            count_end(errno);
            drop(fd);
            continue;
          }
          epoll_event event{EPOLLIN | EPOLLRDHUP, {.fd = fd}};
          ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
        }
        for (;;) {
          const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
          if (n > 0) continue;
          if (n == 0) {
            ++closed_;
            drop(fd);
          } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            count_end(errno);
            drop(fd);
          }
          break;
        }
      }
    }
    for (const auto& [fd, state] : sockets) ::close(fd);
    ::close(epoll);
  }

  const FloodOptions options_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> connects_{0}, established_{0}, closed_{0}, resets_{0}, refused_{0}, failed_{0};
  std::vector<std::thread> threads_;
};

// A TCP proxy on loopback that forwards each connection to the program from
// 127.0.0.1, delaying each direction by half the round trip: what is read is
// written half a round trip later, and so are the ends of the streams. Its
// connection to the program is made half a round trip after the phone's, so
// the program sees it when the first bytes can arrive, as over a real link.
class DelayProxy {
 public:
  explicit DelayProxy(std::uint16_t target_port, std::chrono::milliseconds round_trip = std::chrono::milliseconds(40))
      : target_(loopback_address(target_port)), half_(round_trip / 2) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback_address(0);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 128);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{EPOLLIN, {.ptr = nullptr}};
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
    thread_ = std::thread([this] { run(); });
  }
  ~DelayProxy() {
    stop_ = true;
    thread_.join();
    for (Link& link : links_) reset(link);
    ::close(listener_);
    ::close(epoll_);
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  static constexpr Clock::time_point kNever = Clock::time_point::max();
  enum class End { none, stream_end, reset };
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    End end = End::none;
  };
  struct Side {
    int fd = -1;
    bool reading = true;
    bool blocked = false;      // a write waits for room
    bool watched = false;      // registered with the epoll
    std::deque<Chunk> output;  // what goes out of this side, in order
  };
  struct Link {
    Side phone;
    Side program;
    Clock::time_point connect_at;
    bool connecting = false;
    bool connected = false;
    int ended = 0;  // sides whose output ended with the stream's end
    bool gone = false;
  };

  // Watches `side` for what it waits for: input while it reads, room while a
  // write waits, the end of its connect; a side waiting for nothing is not
  // watched (its failure shows in its next write).
  void watch(Link& link, Side& side) {
    const bool connecting = &side == &link.program && !link.connected;
    const std::uint32_t interest = (side.reading && !connecting ? EPOLLIN | EPOLLRDHUP : 0u) |
                                   (side.blocked || connecting ? EPOLLOUT : 0u);
    epoll_event event{interest, {.ptr = &side}};
    if (interest == 0) {
      if (side.watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, side.fd, &event);
    } else {
      ::epoll_ctl(epoll_, side.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, side.fd, &event);
    }
    side.watched = interest != 0;
    owner_[&side] = &link;
  }

  void close_link(Link& link, bool with_reset) {
    for (Side* side : {&link.phone, &link.program}) {
      if (side->fd < 0) continue;
      if (with_reset) {
        const linger now{1, 0};
        ::setsockopt(side->fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      }
      ::close(side->fd);
      side->fd = -1;
      owner_.erase(side);
    }
    link.gone = true;
  }
  void reset(Link& link) { close_link(link, true); }

  void accept_phones() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Link& link = links_.emplace_back();
      link.phone.fd = fd;
      link.connect_at = Clock::now() + half_;
      watch(link, link.phone);
    }
  }

  // Reads what `side` has, for the other side to write half a round trip later.
  void read_from(Link& link, Side& side, Side& other) {
    std::array<char, 1 << 16> buffer{};
    while (side.reading) {
      const ssize_t n = ::recv(side.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      const auto due = Clock::now() + half_;
      if (n > 0) {
        other.output.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(n))});
        continue;
      }
      other.output.push_back({due, {}, n == 0 ? End::stream_end : End::reset});
      side.reading = false;
      watch(link, side);
    }
  }

  // Writes what is due on `side`; false when the link was reset.
  bool write_due(Link& link, Side& side, Clock::time_point now) {
    while (!side.output.empty() && side.output.front().due <= now) {
      Chunk& chunk = side.output.front();
      if (chunk.end == End::reset) {
        reset(link);
        return false;
      }
      if (chunk.end == End::stream_end) {
        ::shutdown(side.fd, SHUT_WR);
        ++link.ended;
        side.output.pop_front();
        continue;
      }
      const ssize_t n = ::send(side.fd, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!side.blocked) {
          side.blocked = true;
          watch(link, side);
        }
        return true;
      }
      if (n < 0) {
        reset(link);
        return false;
      }
      chunk.bytes.erase(0, static_cast<std::size_t>(n));
      if (chunk.bytes.empty()) side.output.pop_front();
    }
    if (side.blocked) {
      side.blocked = false;
      watch(link, side);
    }
    return true;
  }

  // Starts the connection to the program when its time has come, writes what
  // is due, closes a link whose both streams have ended; gives when it needs
  // to be looked at again (kNever: only on an event).
  Clock::time_point pump(Link& link, Clock::time_point now) {
    if (!link.connecting) {
      if (now < link.connect_at) return link.connect_at;
      link.connecting = true;
      link.program.fd = start_connect(loopback_address(0), target_);
      if (link.program.fd < 0) {
        reset(link);
        return kNever;
      }
      watch(link, link.program);
    }
    if (!write_due(link, link.phone, now)) return kNever;
    if (link.connected && !write_due(link, link.program, now)) return kNever;
    if (link.ended == 2) {
      close_link(link, false);
      return kNever;
    }
    Clock::time_point next = kNever;
    for (const Side* side : {&link.phone, &link.program}) {
      if (!side->output.empty() && !side->blocked) next = std::min(next, side->output.front().due);
    }
    return next;
  }

  void on_event(Side& side, std::uint32_t what) {
    Link& link = *owner_.at(&side);
    Side& other = &side == &link.phone ? link.program : link.phone;
    if (&side == &link.program && !link.connected) {
      if (socket_error(side.fd) != 0 || (what & (EPOLLERR | EPOLLHUP)) != 0) return reset(link);
      link.connected = true;
      watch(link, side);
    }
    // Room for a blocked write: the pump that follows writes.
    if (side.reading) read_from(link, side, other);
  }

  void run() {
    std::array<epoll_event, 64> events{};
    Clock::time_point next = kNever;
    while (!stop_) {
      // At most 10 ms, to see the stop.
      const int wait_ms = next == kNever ? 10 : std::clamp(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                              next - Clock::now()).count()), 0, 10);
      const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait_ms);
      for (int i = 0; i < ready; ++i) {
        auto* side = static_cast<Side*>(events[static_cast<std::size_t>(i)].data.ptr);
        if (side == nullptr) {
          accept_phones();
        } else if (owner_.contains(side)) {
          on_event(*side, events[static_cast<std::size_t>(i)].events);
        }
      }
      const auto now = Clock::now();
      next = kNever;
      for (Link& link : links_) {
        if (!link.gone) next = std::min(next, pump(link, now));
      }
      links_.remove_if([](const Link& link) { return link.gone; });
    }
  }

  const sockaddr_in target_;
  const Clock::duration half_;
  int listener_ = -1;
  int epoll_ = -1;
  std::uint16_t port_ = 0;
  std::list<Link> links_;
  std::unordered_map<const Side*, Link*> owner_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a phone's visit came to.
struct PhoneVisit {
  bool got_in = false;  // the whole path, to the press answered ok
  std::string cut_at;   // otherwise the step it did not pass, and how
  std::optional<Clock::duration> first_grid;  // from its start to its first "grid/layout"
  bool press_answered = false;
  bool press_ok = false;
};

// The value of `attribute` in the first tag of `html` that starts with `tag`
// and holds `marker`, e.g. the src of a `<script` or the href of a
// `<link` with `rel="stylesheet"`.
inline std::optional<std::string> tag_attribute(std::string_view html, std::string_view tag, std::string_view marker,
                                                std::string_view attribute) {
  for (std::size_t at = html.find(tag); at != std::string_view::npos; at = html.find(tag, at + 1)) {
    const std::string_view element = html.substr(at, html.find('>', at) - at);
    if (element.find(marker) == std::string_view::npos) continue;
    const std::string key = " " + std::string(attribute) + "=\"";
    const std::size_t start = element.find(key);
    if (start == std::string_view::npos) continue;
    const std::size_t value = start + key.size();
    return std::string(element.substr(value, element.find('"', value) - value));
  }
  return std::nullopt;
}

inline std::string http_get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

// A phone as its browser does it, through `port` (the delaying proxy): the
// page, then its script (on the same connection) and its style sheet (on a
// second one, at the same time), the upgrade on /ws, the token, the first
// layout, "grid/get" and its layout, and one press of `press_index`. Each
// step may wait `step_wait`.
inline PhoneVisit visit_as_phone(std::uint16_t port, const std::string& token, int press_index,
                                 std::chrono::milliseconds step_wait = std::chrono::seconds(5)) {
  PhoneVisit visit;
  const auto start = Clock::now();
  const auto cut = [&](std::string step, const RawClient* client = nullptr) {
    if (client != nullptr) step += client->ended() ? " (closed)" : " (no answer)";
    visit.cut_at = std::move(step);
    return visit;
  };
  // The body of an answer 200 on `client`, or none with the visit cut at `step`.
  const auto body = [&](RawClient& client, const std::string& step) -> std::optional<std::string> {
    const auto answer = client.read_answer(step_wait);
    if (answer && answer->status_line.starts_with("HTTP/1.1 200 ")) return answer->body;
    cut(answer ? step + " (" + answer->status_line + ")" : step, answer ? nullptr : &client);
    return std::nullopt;
  };

  RawClient page(port);
  if (!page.send_all(http_get("/"))) return cut("GET /", &page);
  const auto html = body(page, "GET /");
  if (!html) return visit;
  const auto script = tag_attribute(*html, "<script", "src=", "src");
  const auto style = tag_attribute(*html, "<link", "rel=\"stylesheet\"", "href");
  if (!script || !style) return cut("GET / (no script or style sheet named)");
  RawClient second(port);
  if (!page.send_all(http_get(*script))) return cut("script", &page);
  if (!second.send_all(http_get(*style))) return cut("style sheet", &second);
  if (!body(page, "script") || !body(second, "style sheet")) return visit;

  RawClient ws(port);
  if (!ws.send_all(kUpgradeRequest)) return cut("upgrade", &ws);
  const auto head = ws.read_head(step_wait);
  if (!head || !head->starts_with("HTTP/1.1 101 ")) return cut("upgrade", &ws);
  if (!ws.send_all(client_frame(0x1, auth_text(token))) || !ws.read_message("grid/layout", step_wait)) {
    return cut("first grid/layout", &ws);
  }
  visit.first_grid = Clock::now() - start;
  if (!ws.send_all(client_frame(0x1, R"({"type":"grid/get"})")) || !ws.read_message("grid/layout", step_wait)) {
    return cut("grid/get", &ws);
  }
  if (!ws.send_all(client_frame(0x1, R"({"type":"grid/press","payload":{"index":)" + std::to_string(press_index) +
                                         "}}"))) {
    return cut("press", &ws);
  }
  const auto result = ws.read_message("grid/action_result", step_wait);
  if (!result) return cut("press", &ws);
  visit.press_answered = true;
  visit.press_ok = result->value("ok", false) && result->value("index", -1) == press_index;
  if (!visit.press_ok) return cut("press (answered " + result->dump() + ")");
  visit.got_in = true;
  return visit;
}

// A client with the token on 127.0.0.1, straight to the program, pressing
// client `client`'s set_variable buttons of press_layout_store() one after
// the other until stopped; it records every round trip and every failure.
class SteadyPresser {
 public:
  struct Record {
    bool cut = false;  // the connection ended or an answer did not come
    int answered = 0;
    std::array<int, kPressButtons> ok_per_button{};
    std::vector<Clock::duration> round_trips;
    std::vector<std::string> failures;  // presses answered with ok false, and how it was cut
  };

  SteadyPresser(std::uint16_t port, std::string token, int client)
      : thread_([this, port, token = std::move(token), client] { run(port, token, client); }) {}
  ~SteadyPresser() { stop(); }
  SteadyPresser(const SteadyPresser&) = delete;
  SteadyPresser& operator=(const SteadyPresser&) = delete;

  // Whether it signed in (false once it could not).
  bool wait_signed_in(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return signed_in_ || done_; });
    return signed_in_;
  }
  // Stops after the press under way; the record is complete once this returns.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const Record& record() const { return record_; }

 private:
  void run(std::uint16_t port, const std::string& token, int client) {
    RawClient ws(port);
    const bool in = ws.send_all(kUpgradeRequest) && ws.read_head() && ws.send_all(client_frame(0x1, auth_text(token))) &&
                    ws.read_message("grid/layout", kPressWait);
    {
      std::lock_guard lock(mutex_);
      signed_in_ = in;
      done_ = !in;
    }
    changed_.notify_all();
    if (!in) {
      record_.cut = true;
      record_.failures.push_back("did not sign in");
      return;
    }
    for (int value = 0; !stop_; value = (value + 1) % kPressValues) {
      const int index = press_button(client, value);
      const auto sent = Clock::now();
      const bool wrote =
          ws.send_all(client_frame(0x1, R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}"));
      const auto result = wrote ? ws.read_message("grid/action_result", kPressWait) : std::nullopt;
      if (!result) {
        record_.cut = true;
        record_.failures.push_back(ws.ended() ? "cut" : "no answer");
        return;
      }
      record_.round_trips.push_back(Clock::now() - sent);
      ++record_.answered;
      if (result->value("ok", false) && result->value("index", -1) == index) {
        ++record_.ok_per_button[static_cast<std::size_t>(index)];
      } else {
        record_.failures.push_back(result->value("message", "not ok"));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool signed_in_ = false;
  bool done_ = false;
  std::atomic<bool> stop_{false};
  Record record_;
  std::thread thread_;
};

// The descriptors process `pid` holds (the standard streams included).
inline std::optional<std::size_t> descriptor_count(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return std::nullopt;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

// The resident memory of process `pid` (VmRSS) in KiB.
inline std::optional<std::uint64_t> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  }
  return std::nullopt;
}

// Samples process `pid`'s descriptors and resident memory every `period`
// until stopped, keeping the peaks.
class ProcessSampler {
 public:
  explicit ProcessSampler(pid_t pid, std::chrono::milliseconds period = std::chrono::milliseconds(20))
      : thread_([this, pid, period] {
          std::unique_lock lock(mutex_);
          do {
            const auto descriptors = descriptor_count(pid);
            const auto resident = resident_kib(pid);
            peak_descriptors_ = std::max(peak_descriptors_, descriptors.value_or(0));
            peak_resident_kib_ = std::max(peak_resident_kib_, resident.value_or(0));
            ++samples_;
          } while (!stopped_.wait_for(lock, period, [&] { return stop_; }));
        }) {}
  ~ProcessSampler() { stop(); }
  ProcessSampler(const ProcessSampler&) = delete;
  ProcessSampler& operator=(const ProcessSampler&) = delete;

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::size_t peak_descriptors() const {
    std::lock_guard lock(mutex_);
    return peak_descriptors_;
  }
  std::uint64_t peak_resident_kib() const {
    std::lock_guard lock(mutex_);
    return peak_resident_kib_;
  }
  std::size_t samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::size_t peak_descriptors_ = 0;
  std::uint64_t peak_resident_kib_ = 0;
  std::size_t samples_ = 0;
  std::thread thread_;
};

}  // namespace vontre::testing_support
