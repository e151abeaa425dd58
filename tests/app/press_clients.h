// Remote clients that press set_variable buttons of the real program, one press
// at a time each, keeping track of which presses were answered ok; the layout
// of those buttons: client c's button v sets C<c> to "v<v>"; clients that
// upgrade and then say nothing; and checks of the presses on disk and in the
// action log.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/temp_files.h"
#include "grid/grid_layout.h"
#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "server/action_logs/action_log.h"
#include "server/server_harness.h"
#include "support/store_file.h"
#include "variables/user_variables.h"

namespace vontre::testing_support {

inline constexpr std::string_view kUpgradeRequest =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// 127.0.0.`2 + index`: the source addresses of hosts without the token (the
// phones and the clients with the token are 127.0.0.1).
inline sockaddr_in flood_address(int index) {
  sockaddr_in address = loopback_address(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(index));
  return address;
}

// Connects the blocking socket `fd` to 127.0.0.1 at `port`, from `source` when
// given; whether it connected.
inline bool connect_loopback(int fd, std::uint16_t port, const std::optional<sockaddr_in>& source = std::nullopt) {
  if (source && ::bind(fd, reinterpret_cast<const sockaddr*>(&*source), sizeof *source) != 0) return false;
  const sockaddr_in address = loopback_address(port);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

inline constexpr int kPressClients = 4;
inline constexpr int kPressValues = 4;
inline constexpr int kPressButtons = kPressClients * kPressValues;
inline constexpr auto kPressWait = std::chrono::seconds(20);

// Appended, not "C" + ...: GCC 12 warns falsely (-Wrestrict) on that form once inlined.
inline std::string press_variable(int client) { return std::string("C").append(std::to_string(client)); }
inline std::string press_value(int value) { return std::string("v").append(std::to_string(value)); }
inline int press_button(int client, int value) { return client * kPressValues + value; }

// grid-layout.json with one active layout of the kPressButtons buttons.
inline std::string press_layout_store() {
  GridLayoutStore store = default_grid_layout_store();
  store.active_layout_id = "presses";
  GridLayout layout = default_grid_layout();
  layout.columns = kPressValues;
  layout.rows = kPressClients;
  layout.buttons.clear();
  for (int c = 0; c < kPressClients; ++c) {
    for (int v = 0; v < kPressValues; ++v) {
      GridButton button;
      button.label = press_variable(c) + "=" + press_value(v);
      button.action = grid_action::SetVariable{press_variable(c), press_value(v)};
      layout.buttons.push_back(button);
    }
  }
  store.layouts.push_back(SavedGridLayout{"presses", "Presses", layout});
  EXPECT_TRUE(validate_grid_layout_store(store));
  return write_grid_layout_store_pretty(store);
}

// What one client knows of its presses.
struct PressTrack {
  std::optional<int> confirmed;  // the value of the last press known to be on disk
  std::optional<int> pending;    // a press sent whose answer did not come
  int next = 0;                  // the value of the next press
};

// Shared by the clients of one run of the program.
struct PressCounters {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> ended{false};  // the program is gone or going: stop connecting
  int answered = 0;
  int refused = 0;  // presses answered with ok false
  std::array<int, kPressButtons> ok_per_button{};

  // Waits until `count` presses were answered.
  bool wait_for_answers(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPressWait, [&] { return answered >= count; });
  }
};

// How a client's connection ended.
struct PressEnd {
  bool connected = false;
  boost::system::error_code ec;                     // of the read that ended it
  boost::beast::websocket::close_reason reason;     // when it ended with a close frame
};

// A WebSocket connection to the program, which prints its URLs just before its
// listener opens: retried until it is accepted, `give_up` is set, or the wait ends.
inline std::unique_ptr<test::WsClient> connect_when_listening(std::uint16_t port,
                                                              const std::atomic<bool>* give_up = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kPressWait;
  for (;;) {
    try {
      return std::make_unique<test::WsClient>(port);
    } catch (const std::exception&) {
      if ((give_up != nullptr && *give_up) || std::chrono::steady_clock::now() > deadline) return nullptr;
      std::this_thread::yield();
    }
  }
}

// A client that has authenticated with `token` and read its layout frame, or none.
inline std::unique_ptr<test::WsClient> connect_authenticated(std::uint16_t port, const std::string& token) {
  auto ws = connect_when_listening(port);
  if (!ws) return nullptr;
  ws->send_text(R"({"type":"auth","token":")" + token + R"("})");
  for (;;) {
    const auto read = ws->read(kPressWait);
    if (read.ec) return nullptr;
    if (nlohmann::json::parse(read.text, nullptr, false).value("type", "") == "grid/layout") return ws;
  }
}

// One client: connects (the listener may not be open yet), authenticates, then
// presses its buttons one after another until the connection ends.
inline PressEnd press_until_closed(std::uint16_t port, const std::string& token, int client, PressTrack& track,
                                   PressCounters& counters) {
  PressEnd end;
  const auto ws = connect_when_listening(port, &counters.ended);
  if (!ws) return end;
  end.connected = true;
  const auto finish = [&](const test::WsClient::Read& read) {
    end.ec = read.ec;
    end.reason = ws->close_reason();
    return end;
  };
  try {
    ws->send_text(R"({"type":"auth","token":")" + token + R"("})");
    for (;;) {
      const auto read = ws->read(kPressWait);
      if (read.ec) return finish(read);
      if (nlohmann::json::parse(read.text, nullptr, false).value("type", "") == "grid/layout") break;
    }
    for (;;) {
      const int value = track.next;
      const int index = press_button(client, value);
      track.pending = value;
      ws->send_text(R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}");
      for (;;) {
        const auto read = ws->read(kPressWait);
        if (read.ec) return finish(read);  // the press stays pending
        const auto message = nlohmann::json::parse(read.text, nullptr, false);
        if (message.value("type", "") != "grid/action_result") continue;
        const bool ok = message["payload"].value("ok", false) && message["payload"].value("index", -1) == index;
        std::lock_guard lock(counters.mutex);
        if (ok) {
          track.confirmed = value;
          track.pending.reset();
          ++counters.ok_per_button[static_cast<std::size_t>(index)];
        } else {
          ++counters.refused;
        }
        ++counters.answered;
        counters.changed.notify_all();
        break;
      }
      track.next = (value + 1) % kPressValues;
    }
  } catch (const std::exception&) {
    // A write into a connection that the program closed.
  }
  return end;
}

// A client that completes the WebSocket upgrade on a bare socket and then
// sends nothing and reads nothing, so it never answers a close frame; from
// `source` when given (127.0.0.1 otherwise).
class SilentClient {
 public:
  explicit SilentClient(std::uint16_t port, const std::optional<sockaddr_in>& source = std::nullopt)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const timeval wait{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (!connect_loopback(fd_, port, source)) return;
    const std::string_view request = kUpgradeRequest;
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return;
    // Byte by byte to the end of the answer's head, so nothing after it is read.
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) head.push_back(c);
    upgraded_ = head.starts_with("HTTP/1.1 101 ");
  }
  ~SilentClient() { ::close(fd_); }
  SilentClient(const SilentClient&) = delete;
  SilentClient& operator=(const SilentClient&) = delete;
  bool upgraded() const { return upgraded_; }

 private:
  int fd_;
  bool upgraded_ = false;
};

// Checks variables.json against the clients' presses: each client's variable
// holds its last confirmed press or the press that was under way, which then
// becomes the confirmed one.
inline void expect_presses_on_disk(const std::filesystem::path& variables_json,
                                   std::array<PressTrack, kPressClients>& tracks) {
  auto text = read_file(variables_json);
  if (!text) return;
  auto map = parse_variable_store_text(*text);
  ASSERT_TRUE(map.ok()) << *text;
  for (int c = 0; c < kPressClients; ++c) {
    PressTrack& track = tracks[static_cast<std::size_t>(c)];
    const auto found = map.value().find(press_variable(c));
    std::optional<std::string> on_disk;
    if (found != map.value().end()) on_disk = found->second;
    if (track.pending && on_disk == press_value(*track.pending)) {
      track.confirmed = track.pending;
    } else if (track.confirmed) {
      EXPECT_EQ(on_disk, press_value(*track.confirmed)) << "client " << c;
    }
    track.pending.reset();
  }
}

// The action log holds one line per press answered (`answered` in all), and
// its entries that ran ok are the presses answered ok, button by button.
inline void expect_presses_logged(const std::filesystem::path& action_log, int answered,
                                  const std::array<int, kPressButtons>& ok_per_button) {
  std::array<int, kPressButtons> logged_ok{};
  int lines = 0;
  std::istringstream log(testing_files::read_all(action_log));
  for (std::string line; std::getline(log, line);) {
    ++lines;
    const auto entry = parse_action_log_entry(line);
    ASSERT_TRUE(entry) << line;
    ASSERT_LT(entry->button_index, logged_ok.size());
    if (entry->ok) ++logged_ok[entry->button_index];
  }
  EXPECT_EQ(lines, answered);
  EXPECT_EQ(logged_ok, ok_per_button);
}

}  // namespace vontre::testing_support
