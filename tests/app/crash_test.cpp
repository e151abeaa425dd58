// The real program killed with SIGKILL at random moments, over and over: during
// start-up and while several WebSocket clients press set_variable buttons.
// After each kill every store still parses, every press answered ok is on disk
// (in variables.json and in the action log), the log has no broken line, and
// after each restart no temporary file is left and no store was set aside.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "automation/smart_layout_config.h"
#include "automation/user_scripts.h"
#include "common/temp_files.h"
#include "desktop_child.h"
#include "grid/grid_layout.h"
#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "server/action_logs/action_log.h"
#include "server/server_harness.h"
#include "support/store_file.h"
#include "token/lan_token.h"
#include "variables/user_variables.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;
using testing_support::desktop_child_env;
using testing_support::DesktopChild;
using testing_support::TempDir;

constexpr int kClients = 4;
constexpr int kValues = 4;  // buttons per client: client c's button v sets C<c> to "v<v>"
constexpr int kButtons = kClients * kValues;
constexpr int kKills = 100;
constexpr auto kWait = std::chrono::seconds(20);

std::string variable_name(int client) { return "C" + std::to_string(client); }
std::string value_text(int value) { return "v" + std::to_string(value); }
int button_index(int client, int value) { return client * kValues + value; }

// One active layout of kButtons set_variable buttons.
std::string crash_layout_store() {
  GridLayoutStore store = default_grid_layout_store();
  store.active_layout_id = "crash";
  GridLayout layout = default_grid_layout();
  layout.columns = kValues;
  layout.rows = kClients;
  layout.buttons.clear();
  for (int c = 0; c < kClients; ++c) {
    for (int v = 0; v < kValues; ++v) {
      GridButton button;
      button.label = variable_name(c) + "=" + value_text(v);
      button.action = grid_action::SetVariable{variable_name(c), value_text(v)};
      layout.buttons.push_back(button);
    }
  }
  store.layouts.push_back(SavedGridLayout{"crash", "Crash", layout});
  EXPECT_TRUE(validate_grid_layout_store(store)) << validate_grid_layout_store(store).error();
  return write_grid_layout_store_pretty(store);
}

// What one client knows of its presses.
struct ClientTrack {
  std::optional<int> confirmed;  // the value of the last press known to be on disk
  std::optional<int> pending;    // a press sent whose answer did not come
  int next = 0;                  // the value of the next press
};

// Shared by the clients of one run of the program.
struct RunCounters {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> killed{false};
  int answered = 0;
  int refused = 0;  // presses answered with ok false, or unexpected frames
};

// One client: authenticates, then presses its buttons one after another until the
// connection ends. Records every ok answer in `ok_per_button`.
void press_until_killed(std::uint16_t port, const std::string& token, int client, ClientTrack& track,
                        RunCounters& counters, std::array<int, kButtons>& ok_per_button) {
  std::optional<test::WsClient> ws;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!ws) {
    try {
      ws.emplace(port);
    } catch (const std::exception&) {
      if (counters.killed || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::yield();  // the listener is not open yet, or the program is gone
    }
  }
  try {
    ws->send_text(R"({"type":"auth","token":")" + token + R"("})");
    for (;;) {
      const auto first = ws->read(kWait);
      if (first.ec) return;
      if (nlohmann::json::parse(first.text, nullptr, false).value("type", "") == "grid/layout") break;
    }
    for (;;) {
      const int value = track.next;
      const int index = button_index(client, value);
      track.pending = value;
      ws->send_text(R"({"type":"grid/press","payload":{"index":)" + std::to_string(index) + "}}");
      for (;;) {
        const auto read = ws->read(kWait);
        if (read.ec) return;  // the program was killed: the press stays pending
        const auto message = nlohmann::json::parse(read.text, nullptr, false);
        if (message.value("type", "") != "grid/action_result") continue;
        const bool ok = message["payload"].value("ok", false) && message["payload"].value("index", -1) == index;
        std::lock_guard lock(counters.mutex);
        if (ok) {
          track.confirmed = value;
          track.pending.reset();
          ++ok_per_button[static_cast<std::size_t>(index)];
        } else {
          ++counters.refused;
        }
        ++counters.answered;
        counters.changed.notify_all();
        break;
      }
      track.next = (value + 1) % kValues;
    }
  } catch (const std::exception&) {
    // A write into a connection the kill closed.
  }
}

class CrashTest : public ::testing::Test {
 protected:
  fs::path data(const std::string& name) const { return dir_ / "com.vontre.desktop" / name; }

  // Every store that exists parses; one that existed still exists.
  void expect_stores_parse() {
    struct Store {
      const char* name;
      std::function<bool(const std::string&)> parses;
    };
    const Store stores[] = {
        {"lan-token.txt", [](const std::string& t) { return is_valid_lan_token(t); }},
        {"grid-layout.json",
         [](const std::string& t) {
           auto store = parse_grid_layout_store(t);
           return store && validate_grid_layout_store(*store).ok();
         }},
        {"scripts.json", [](const std::string& t) { return read_scripts_store_text(t).ok(); }},
        {"smart-layout.json", [](const std::string& t) { return parse_smart_layout_config(t).ok(); }},
        {"variables.json", [](const std::string& t) { return parse_variable_store_text(t).ok(); }},
    };
    for (const auto& store : stores) {
      auto text = read_file(data(store.name));
      if (!text) {
        EXPECT_FALSE(seen_.contains(store.name)) << store.name << " disappeared";
        continue;
      }
      seen_.insert(store.name);
      EXPECT_TRUE(store.parses(*text)) << store.name << ":\n" << *text;
    }
  }

  // variables.json holds, for every client, its last confirmed press or the
  // press that was under way; a press found on disk becomes the confirmed one.
  void expect_presses_on_disk() {
    auto text = read_file(data("variables.json"));
    if (!text) return;
    auto map = parse_variable_store_text(*text);
    ASSERT_TRUE(map.ok()) << *text;
    for (int c = 0; c < kClients; ++c) {
      ClientTrack& track = tracks_[c];
      const auto found = map.value().find(variable_name(c));
      std::optional<std::string> on_disk;
      if (found != map.value().end()) on_disk = found->second;
      if (track.pending && on_disk == value_text(*track.pending)) {
        track.confirmed = track.pending;
      } else if (track.confirmed) {
        EXPECT_EQ(on_disk, value_text(*track.confirmed)) << "client " << c;
      }
      track.pending.reset();
    }
  }

  // Every line of the log reads as an entry; each button has at least as many
  // ok lines as presses answered ok.
  void expect_log_whole() {
    auto text = read_file(data("action-logs.jsonl"));
    if (!text) return;
    EXPECT_TRUE(text->empty() || text->back() == '\n') << "a line without its end";
    std::array<int, kButtons> ok_lines{};
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      const std::string_view line(text->data() + start, end - start);
      auto entry = parse_action_log_entry(line);
      EXPECT_TRUE(entry) << "broken line: " << line;
      if (entry && entry->ok && entry->button_index < kButtons) ++ok_lines[entry->button_index];
      start = end + 1;
    }
    for (int b = 0; b < kButtons; ++b) EXPECT_GE(ok_lines[b], ok_per_button_[b]) << "button " << b;
  }

  // After a start: nothing but the program's own files, no temporary and no set-aside file.
  void expect_clean_directory() {
    for (const auto& entry : fs::directory_iterator(dir_ / "com.vontre.desktop")) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
      EXPECT_EQ(name.find(".invalid-"), std::string::npos) << name;
    }
  }

  // Starts the clients, kills the program once `presses` presses were answered
  // (the other clients' presses under way) and returns the number answered.
  int press_then_kill(DesktopChild& child, std::uint16_t port, int presses) {
    const auto token = read_file(data("lan-token.txt"));
    EXPECT_TRUE(token);
    RunCounters counters;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back(press_until_killed, port, token.value_or(""), c, std::ref(tracks_[c]),
                           std::ref(counters), std::ref(ok_per_button_));
    }
    int answered = 0;
    {
      std::unique_lock lock(counters.mutex);
      EXPECT_TRUE(counters.changed.wait_for(lock, kWait, [&] { return counters.answered >= presses; }))
          << counters.answered << " of " << presses << " presses answered";
      EXPECT_EQ(counters.refused, 0);
      answered = counters.answered;
    }
    counters.killed = true;
    child.signal(SIGKILL);
    for (auto& client : clients) client.join();
    return answered;
  }

  TempDir dir_;
  std::set<std::string> seen_;
  std::array<ClientTrack, kClients> tracks_{};
  std::array<int, kButtons> ok_per_button_{};
};

TEST_F(CrashTest, KillsAtRandomMomentsLoseNoConfirmedPressAndLeaveNoTemporaryFile) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  fs::create_directories(data(""));
  testing_files::write_all(data("grid-layout.json"), crash_layout_store());
  const std::uint16_t port = testing_support::free_port();
  const std::string ready_line = "http://127.0.0.1:" + std::to_string(port) + " (local)";

  int answered_total = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    DesktopChild child(desktop_child_env(dir_, port));
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
      // During start-up: at a random time within the usual start, or when it is ready.
      const std::chrono::milliseconds within(std::uniform_int_distribution<int>(0, 1000)(random));
      child.read_until(ready_line, within);
      child.signal(SIGKILL);
    } else {
      ASSERT_TRUE(child.read_until(ready_line, kWait)) << child.stderr_text();
      expect_clean_directory();
      answered_total += press_then_kill(child, port, std::uniform_int_distribution<int>(1, 24)(random));
    }
    child.wait_status();
    expect_stores_parse();
    expect_presses_on_disk();
    expect_log_whole();
  }
  // The last kill's leftovers are cleaned by one more start.
  DesktopChild last(desktop_child_env(dir_, port));
  ASSERT_TRUE(last.read_until(ready_line, kWait)) << last.stderr_text();
  expect_clean_directory();
  EXPECT_GT(answered_total, kKills);
}

}  // namespace
}  // namespace vontre
