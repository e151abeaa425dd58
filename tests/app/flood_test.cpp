// The real program under a flood of connections without the token from
// sixteen addresses, beside phones that load the page and sign in over a
// link of 40 ms and a client with the token that presses all along.
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "flood_peers.h"
#include "server/connection_slots.h"

namespace vontre {
namespace {

namespace ts = testing_support;
using ts::Clock;

constexpr auto kFloodFor = std::chrono::seconds(3);
constexpr auto kPhoneEvery = std::chrono::milliseconds(250);
constexpr auto kPhoneDeadline = std::chrono::seconds(2);
constexpr int kPhones = static_cast<int>(kFloodFor / kPhoneEvery);
// The flood's connections at once: more than the cap, fewer than the kernel's
// listen backlog (4,096), so no phone's connect is dropped for a full queue.
constexpr int kFloodOpen = 3072;
// Connections being closed that the program may hold beyond its cap.
constexpr std::size_t kClosing = 64;
// Connections of the test's own: the presser's, and each phone's three.
constexpr std::size_t kOwnConnections = 1 + 3 * kPhones;

// Phone p presses a button of the last client's row.
int phone_button(int p) { return ts::press_button(ts::kPressClients - 1, p % ts::kPressValues); }

class FloodBesidePhones : public testing::TestWithParam<rlim_t> {};

// At the open-file limit of the case, a flood of silent connections, HTTP
// requests that never end and upgrades that never authenticate, as fast as two
// threads go. Every phone gets in within 2 s of its start, the presser never
// fails, the action log holds exactly the presses answered, and the program
// holds no more descriptors than its cap of connections without the token
// allows.
TEST_P(FloodBesidePhones, EveryPhoneGetsInAndTheDescriptorsStayWithinTheCap) {
  const rlim_t limit = GetParam();
  ASSERT_GE(ts::raise_own_open_files(8192), rlim_t{kFloodOpen + 512}) << "the test's own open-file limit is too low";

  ts::TempDir dir;
  const auto data = dir / "com.vontre.desktop";
  std::filesystem::create_directories(data);
  testing_files::write_all(data / "grid-layout.json", ts::press_layout_store());
  ts::RunningProgram program(dir, limit, limit);
  ASSERT_TRUE(program.started) << program.child.stderr_text();
  const std::size_t idle = ts::descriptor_count(program.child.pid()).value_or(0);
  ASSERT_GT(idle, 0u);

  ts::ProcessSampler sampler(program.child.pid());
  ts::SteadyPresser presser(program.port, program.token, 0);
  ASSERT_TRUE(presser.wait_signed_in());
  ts::DelayProxy link(program.port, std::chrono::milliseconds(40));
  ts::Flooder flood({.port = program.port,
                     .addresses = 16,
                     .kind = ts::FloodKind::mixed,
                     .rate = 0,
                     .threads = 2,
                     .open_at_most = kFloodOpen});

  // A new phone every 250 ms while the flood goes on.
  std::array<ts::PhoneVisit, kPhones> visits;
  std::vector<std::thread> phones;
  const auto flood_start = Clock::now();
  for (int p = 0; p < kPhones; ++p) {
    std::this_thread::sleep_until(flood_start + p * kPhoneEvery);
    phones.emplace_back([&, p] {
      visits[static_cast<std::size_t>(p)] = ts::visit_as_phone(link.port(), program.token, phone_button(p));
    });
  }
  for (auto& phone : phones) phone.join();
  flood.stop();
  presser.stop();
  sampler.stop();

  const ts::FloodCounts counts = flood.counts();
  EXPECT_GT(counts.established, 1000u) << "the flood did not get going";
  for (int p = 0; p < kPhones; ++p) {
    const ts::PhoneVisit& visit = visits[static_cast<std::size_t>(p)];
    SCOPED_TRACE("phone " + std::to_string(p));
    EXPECT_TRUE(visit.got_in) << "cut at " << visit.cut_at;
    if (visit.first_grid) {
      EXPECT_LE(*visit.first_grid, kPhoneDeadline)
          << std::chrono::duration_cast<std::chrono::milliseconds>(*visit.first_grid).count() << " ms";
    }
  }

  const ts::SteadyPresser::Record& pressed = presser.record();
  EXPECT_FALSE(pressed.cut);
  EXPECT_GT(pressed.answered, 0);
  EXPECT_TRUE(pressed.failures.empty()) << pressed.failures.size() << " failed, the first: " << pressed.failures[0];

  // One line per press answered, each the press's own.
  std::array<int, ts::kPressButtons> ok_per_button = pressed.ok_per_button;
  int answered = pressed.answered;
  for (int p = 0; p < kPhones; ++p) {
    answered += visits[static_cast<std::size_t>(p)].press_answered;
    if (visits[static_cast<std::size_t>(p)].press_ok) ++ok_per_button[static_cast<std::size_t>(phone_button(p))];
  }
  ts::expect_presses_logged(data / "action-logs.jsonl", answered, ok_per_button);

  const std::size_t cap = connection_limits_for(limit).unauthenticated;
  EXPECT_LE(sampler.peak_descriptors(), idle + cap + kClosing + kOwnConnections)
      << "idle " << idle << ", cap " << cap << "; the flood: " << counts.connects << " connects, " << counts.closed
      << " closed and " << counts.resets << " reset by the program";
}

// 1,024 is the usual soft limit (a cap of 672); at 8,192 the cap is 2,048.
INSTANTIATE_TEST_SUITE_P(OpenFileLimits, FloodBesidePhones, testing::Values(rlim_t{1024}, rlim_t{8192}),
                         [](const testing::TestParamInfo<rlim_t>& info) {
                           return "AtOpenFiles" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vontre
