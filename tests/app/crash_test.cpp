// The real program killed with SIGKILL at random moments, over and over: during
// start-up and while several WebSocket clients press set_variable buttons.
// After each kill every store still parses, every press answered ok is on disk
// (in variables.json and in the action log), the log has no broken line, and
// after each restart no temporary file is left and no store was set aside.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "automation/smart_layout_config.h"
#include "automation/user_scripts.h"
#include "common/temp_files.h"
#include "desktop_child.h"
#include "press_clients.h"
#include "server/action_logs/action_log.h"
#include "token/lan_token.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kKills = 100;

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

  // Every line of the log reads as an entry; each button has at least as many
  // ok lines as presses answered ok.
  void expect_log_whole() {
    auto text = read_file(data("action-logs.jsonl"));
    if (!text) return;
    EXPECT_TRUE(text->empty() || text->back() == '\n') << "a line without its end";
    std::array<int, kPressButtons> ok_lines{};
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      const std::string_view line(text->data() + start, end - start);
      auto entry = parse_action_log_entry(line);
      EXPECT_TRUE(entry) << "broken line: " << line;
      if (entry && entry->ok && entry->button_index < kPressButtons) ++ok_lines[entry->button_index];
      start = end + 1;
    }
    for (int b = 0; b < kPressButtons; ++b) EXPECT_GE(ok_lines[b], ok_per_button_[b]) << "button " << b;
  }

  // After a start: no temporary and no set-aside file.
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
    PressCounters counters;
    std::vector<std::thread> clients;
    for (int c = 0; c < kPressClients; ++c) {
      clients.emplace_back([&, c] { press_until_closed(port, token.value_or(""), c, tracks_[c], counters); });
    }
    EXPECT_TRUE(counters.wait_for_answers(presses)) << counters.answered << " of " << presses << " answered";
    counters.ended = true;
    child.signal(SIGKILL);
    for (auto& client : clients) client.join();
    EXPECT_EQ(counters.refused, 0);
    for (int b = 0; b < kPressButtons; ++b) ok_per_button_[b] += counters.ok_per_button[b];
    return counters.answered;
  }

  TempDir dir_;
  std::set<std::string> seen_;
  std::array<PressTrack, kPressClients> tracks_{};
  std::array<int, kPressButtons> ok_per_button_{};
};

TEST_F(CrashTest, KillsAtRandomMomentsLoseNoConfirmedPressAndLeaveNoTemporaryFile) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  fs::create_directories(data(""));
  testing_files::write_all(data("grid-layout.json"), press_layout_store());

  int answered = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    std::optional<DesktopChild> child;
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
      // During start-up: at a random time within the usual start, or when it is ready.
      const std::uint16_t port = unbound_port();
      child.emplace(desktop_child_env(dir_, port));
      child->read_until(local_url_text(port), std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1000)(random)));
      child->signal(SIGKILL);
    } else {
      child.emplace(dir_);
      ASSERT_TRUE(child->serving()) << child->stderr_text();
      expect_clean_directory();
      answered += press_then_kill(*child, child->port(), std::uniform_int_distribution<int>(1, 24)(random));
    }
    child->wait_status();
    expect_stores_parse();
    expect_presses_on_disk(data("variables.json"), tracks_);
    expect_log_whole();
  }
  // The last kill's leftovers are cleaned by one more start.
  DesktopChild last(dir_);
  ASSERT_TRUE(last.serving()) << last.stderr_text();
  expect_clean_directory();
  EXPECT_GT(answered, kKills);
}

}  // namespace
}  // namespace vontre
