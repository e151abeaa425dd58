// The real program against peers that would hold what it needs: a flood of
// connections without the token under a low open-file limit, a reader that
// takes a large layout slowly, a peer that pings and never reads, and frames
// sent in the same write as the upgrade request.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "flood_peers.h"

namespace vontre {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::auth_text;
using testing_support::client_frame;
using testing_support::kUpgradeRequest;
using testing_support::message_type;
using testing_support::put;
using testing_support::RawClient;
using testing_support::RunningProgram;
using testing_support::TempDir;

// Frames that a client sends in the same write as its upgrade request (its
// authentication and a request) are read and answered at once.
TEST(DesktopExecutable, FramesSentWithTheUpgradeRequestAreKept) {
  TempDir dir;
  RunningProgram program(dir);
  ASSERT_TRUE(program.started) << program.child.stderr_text();
  RawClient client(program.port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send_all(std::string(kUpgradeRequest) + client_frame(0x1, auth_text(program.token)) +
                              client_frame(0x1, R"({"type":"grid/get"})")));
  const auto head = client.read_head();
  ASSERT_TRUE(head && head->starts_with("HTTP/1.1 101 ")) << head.value_or("no answer");
  std::vector<std::string> types;
  // The initial layout, perhaps the brightness, then the answer to "grid/get";
  // well before the authentication deadline.
  while (std::count(types.begin(), types.end(), "grid/layout") < 2) {
    const auto frame = client.read_frame(std::chrono::seconds(5));
    ASSERT_TRUE(frame) << "after " << ::testing::PrintToString(types);
    ASSERT_EQ(frame->opcode, 0x1u);
    types.push_back(message_type(frame->payload));
    ASSERT_NE(types.back(), "error") << frame->payload;
  }
  EXPECT_EQ(types.front(), "grid/layout");
}

// A client that reads its first layout frame of several MB at 4 KB a second
// (a slow link) receives it whole: the write waits far longer than 5 s, but
// moves. Beside it, an authenticated client that sends pings and never reads
// the pongs is let go once the pongs have stopped moving for 5 s.
TEST(DesktopExecutable, AReadingPeerIsNeverCutAndAStuckOneIsLetGo) {
  TempDir dir;
  // More than the kernel's buffers on both sides hold (some 4 MB on loopback).
  GridLayoutStore store = default_grid_layout_store();
  store.active_layout_id = "big";
  GridLayout layout = default_grid_layout();
  layout.columns = 1;
  layout.rows = 1;
  layout.buttons.assign(1, GridButton{});
  layout.buttons[0].label = "Big";
  layout.buttons[0].action = grid_action::OpenUrl{"https://example.com/?" + std::string(6 * 1024 * 1024, 'a')};
  store.layouts.push_back(SavedGridLayout{"big", "Big", layout});
  ASSERT_TRUE(validate_grid_layout_store(store));
  put(dir / "com.vontre.desktop" / "grid-layout.json", write_grid_layout_store_pretty(store));
  RunningProgram program(dir);
  ASSERT_TRUE(program.started) << program.child.stderr_text();

  std::optional<RawClient::Frame> slow_frame;
  std::size_t read_slowly = 0;
  std::thread slow_reader([&] {
    RawClient client(program.port, 4096);
    if (!client.connected() || !client.send_all(kUpgradeRequest) || !client.read_head()) return;
    if (!client.send_all(client_frame(0x1, auth_text(program.token)))) return;
    // 1 KB every quarter of a second, for longer than a write could wait if
    // it had to complete within 5 s.
    const auto slow_until = Clock::now() + std::chrono::milliseconds(6500);
    while (Clock::now() < slow_until) {
      client.receive(1024, std::chrono::milliseconds(250));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    read_slowly = client.buffered();
    slow_frame = client.read_frame(std::chrono::seconds(30));
  });

  std::optional<Clock::duration> stuck_for;  // from the first ping that could not be sent to the end
  std::thread pinger([&] {
    RawClient client(program.port, 16 * 1024);
    if (!client.connected() || !client.send_all(kUpgradeRequest) || !client.read_head()) return;
    if (!client.send_all(client_frame(0x1, auth_text(program.token)))) return;
    const auto layout_frame = client.read_frame(std::chrono::seconds(30));
    if (!layout_frame || message_type(layout_frame->payload) != "grid/layout") return;
    const std::string ping = client_frame(0x9, std::string(125, 'p'));
    std::optional<Clock::time_point> blocked_at;
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    std::size_t sent = 0;  // of the ping under way
    while (Clock::now() < give_up) {
      const ssize_t n = ::send(client.fd(), ping.data() + sent, ping.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        sent = (sent + static_cast<std::size_t>(n)) % ping.size();
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;  // let go by the program
      if (!blocked_at) blocked_at = Clock::now();
      pollfd p{client.fd(), POLLOUT, 0};
      ::poll(&p, 1, 100);
      if ((p.revents & (POLLERR | POLLHUP)) != 0) break;
    }
    if (blocked_at && Clock::now() < give_up) stuck_for = Clock::now() - *blocked_at;
  });
  slow_reader.join();
  pinger.join();

  EXPECT_TRUE(slow_frame) << "the stream ended: " << read_slowly << " bytes read slowly";
  if (slow_frame) {
    EXPECT_EQ(slow_frame->opcode, 0x1u);
    EXPECT_EQ(message_type(slow_frame->payload), "grid/layout");
    EXPECT_GT(slow_frame->payload.size(), 6u * 1024 * 1024);
  }
  EXPECT_TRUE(stuck_for) << "the peer that never reads was not let go";
}

// The soft limit of open descriptors of process `pid`, from /proc.
std::optional<std::uint64_t> soft_open_file_limit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::uint64_t soft = 0;
    if (fields >> soft) return soft;
  }
  return std::nullopt;
}

// A client with the token pressing its set_variable buttons one after the
// other until told to stop, counting what the program answered.
struct Presser {
  int client = 0;
  int answered = 0;
  std::array<int, testing_support::kPressButtons> ok_per_button{};
  std::vector<std::string> failures;  // the messages of presses answered with ok false
  bool connected = false;
  bool cut = false;  // the connection ended before the stop

  void run(std::uint16_t port, const std::string& token, const std::atomic<bool>& stop) {
    const auto ws = testing_support::connect_authenticated(port, token);
    if (!ws) return;
    connected = true;
    try {
      for (int value = 0; !stop; value = (value + 1) % testing_support::kPressValues) {
        const int index = testing_support::press_button(client, value);
        ws->send_text(R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}");
        for (;;) {
          const auto read = ws->read(testing_support::kPressWait);
          if (read.ec) {
            cut = true;
            return;
          }
          const auto message = nlohmann::json::parse(read.text, nullptr, false);
          if (message.value("type", "") != "grid/action_result") continue;
          ++answered;
          if (message["payload"].value("ok", false) && message["payload"].value("index", -1) == index) {
            ++ok_per_button[static_cast<std::size_t>(index)];
          } else {
            failures.push_back(message["payload"].value("message", ""));
          }
          break;
        }
      }
    } catch (const std::exception&) {
      cut = true;
    }
  }
};

// Under an open-file limit of 1,024 (the program raises a soft limit of 256
// to it), 1,200 connections without the token are opened as fast as one
// thread can from one address other than the token holders': silent ones,
// HTTP requests that never end and upgrades that never authenticate. Meanwhile every press of the
// clients with the token succeeds, a new client with the token is served
// within a second, and the action log holds exactly the presses answered.
TEST(DesktopExecutable, AFloodWithoutTheTokenLeavesRoomForTheTokenHolders) {
  constexpr int kFlood = 1200;
  // The test holds every connection of the flood itself.
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_cur < 4096 && own.rlim_cur < own.rlim_max) {
    own.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
    ::setrlimit(RLIMIT_NOFILE, &own);
  }
  ASSERT_GE(own.rlim_cur, rlim_t{kFlood + 200}) << "the test's own open-file limit is too low";

  TempDir dir;
  const auto data = dir / "com.vontre.desktop";
  put(data / "grid-layout.json", testing_support::press_layout_store());
  RunningProgram program(dir, 256, 1024);
  ASSERT_TRUE(program.started) << program.child.stderr_text();
  EXPECT_EQ(soft_open_file_limit(program.child.pid()), 1024u);

  std::atomic<bool> stop{false};
  std::array<Presser, testing_support::kPressClients> pressers{};
  std::vector<std::thread> threads;
  for (int c = 0; c < testing_support::kPressClients; ++c) {
    pressers[static_cast<std::size_t>(c)].client = c;
    threads.emplace_back([&, c] { pressers[static_cast<std::size_t>(c)].run(program.port, program.token, stop); });
  }
  ASSERT_TRUE(test::wait_until([&] {
    return std::all_of(pressers.begin(), pressers.end(), [](const Presser& p) { return p.connected; });
  }, std::chrono::seconds(20)));

  std::optional<Clock::duration> newcomer_served;
  std::thread newcomer;
  std::vector<std::unique_ptr<RawClient>> flood;
  const std::string endless_request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  for (int i = 0; i < kFlood; ++i) {
    auto client = std::make_unique<RawClient>(program.port, 0, testing_support::flood_address(0));
    if (client->connected()) {
      if (i % 3 == 1) client->send_all(endless_request);
      if (i % 3 == 2) client->send_all(kUpgradeRequest);
    }
    flood.push_back(std::move(client));
    if (i == kFlood / 3) {
      newcomer = std::thread([&] {
        const auto start = Clock::now();
        if (testing_support::connect_authenticated(program.port, program.token)) newcomer_served = Clock::now() - start;
      });
    }
  }
  newcomer.join();
  // The presses go on a little after the flood, then the clients stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(newcomer_served) << "a new client with the token was not served";
  EXPECT_LT(*newcomer_served, std::chrono::seconds(1));
  std::array<int, testing_support::kPressButtons> ok_per_button{};
  int answered = 0;
  for (const Presser& presser : pressers) {
    SCOPED_TRACE(presser.client);
    EXPECT_FALSE(presser.cut);
    EXPECT_GT(presser.answered, 0);
    EXPECT_TRUE(presser.failures.empty()) << presser.failures.size() << " failed, the first: " << presser.failures[0];
    answered += presser.answered;
    for (std::size_t b = 0; b < ok_per_button.size(); ++b) ok_per_button[b] += presser.ok_per_button[b];
  }

  // One line per press answered, each the press's own.
  testing_support::expect_presses_logged(data / "action-logs.jsonl", answered, ok_per_button);
}

}  // namespace
}  // namespace vontre
