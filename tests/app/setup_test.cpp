// Start-up: setup on a temporary application data directory (in-process and
// as the real executable), the marker rule and the exit status 101.
#include "app/setup.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "app_fixture.h"
#ifndef _WIN32
#include "desktop_child.h"
#include "press_clients.h"
#include "server/connection_slots.h"
#endif

namespace vontre {
namespace {

using nlohmann::json;
using testing_support::DesktopApp;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

#ifndef _WIN32
// Linux only: the child runs through fork, execve, poll and signals.
using testing_support::desktop_child_env;
using testing_support::unbound_port;
using Child = testing_support::DesktopChild;

TEST(DesktopExecutable, FirstStartCreatesEveryFileAndPrintsTheUrls) {
  TempDir dir;
  Child child(dir);
  ASSERT_TRUE(child.serving()) << child.stderr_text();
  const std::string local = testing_support::local_url_text(child.port());
  const std::string& err = child.stderr_text();
  EXPECT_TRUE(err.find("vontre LAN server URL: " + local + "\n") != std::string::npos ||
              err.find("vontre LAN server URLs: " + local + ", http://") != std::string::npos)
      << err;

  const auto data = dir / "com.vontre.desktop";
  for (const char* name : {"lan-token.txt", "grid-layout.json", "scripts.json", "smart-layout.json", "variables.json",
                           "action-logs.jsonl"})
    EXPECT_TRUE(std::filesystem::is_regular_file(data / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(data / "media-assets"));
  EXPECT_EQ(slurp(data / "autostart-default-initialized"), "1\n");
  EXPECT_EQ(slurp(data / "lan-token.txt").size(), 6u);
}

TEST(DesktopExecutable, NoDisplayForTheWindowEndsTheStartWith101) {
  TempDir dir;
  std::vector<std::string> env = desktop_child_env(dir, unbound_port());
  std::erase(env, std::string("VONTRE_HEADLESS=1"));
  Child child(env);
  EXPECT_EQ(child.wait_exit(), 101);
  EXPECT_TRUE(child.stderr_text().starts_with("error while running Vontre app: ")) << child.stderr_text();
}

TEST(DesktopExecutable, AStoreThatCannotBeCreatedEndsTheStartWith101) {
  TempDir dir;
  put(dir / "com.vontre.desktop", "not a directory");
  Child child(desktop_child_env(dir, unbound_port()));
  EXPECT_EQ(child.wait_exit(), 101);
  EXPECT_TRUE(child.stderr_text().starts_with("error while running Vontre app: ")) << child.stderr_text();
}

// SIGTERM and SIGINT while clients press set_variable buttons: every client gets
// a close frame "going away" (also one that has not authenticated), the program
// exits with 0, and every press answered ok is on disk with no temporary file.
TEST(DesktopExecutable, SigtermAndSigintStopInOrder) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    const auto data = dir / "com.vontre.desktop";
    put(data / "grid-layout.json", testing_support::press_layout_store());
    Child child(dir);
    ASSERT_TRUE(child.serving()) << child.stderr_text();
    const std::uint16_t port = child.port();
    const auto idle = testing_support::connect_when_listening(port);  // never authenticates
    ASSERT_TRUE(idle);

    const std::string token = slurp(data / "lan-token.txt");
    std::array<testing_support::PressTrack, testing_support::kPressClients> tracks{};
    testing_support::PressCounters counters;
    std::array<testing_support::PressEnd, testing_support::kPressClients> ends{};
    std::vector<std::thread> clients;
    for (int c = 0; c < testing_support::kPressClients; ++c) {
      clients.emplace_back([&, c] { ends[c] = testing_support::press_until_closed(port, token, c, tracks[c], counters); });
    }
    EXPECT_TRUE(counters.wait_for_answers(12)) << counters.answered;
    counters.ended = true;
    child.signal(signal_number);  // with presses under way
    for (auto& client : clients) client.join();
    const auto idle_end = idle->read();

    EXPECT_EQ(child.wait_exit(), 0) << child.stderr_text();
    for (const auto& end : ends) {
      EXPECT_TRUE(end.connected);
      EXPECT_EQ(end.ec, boost::beast::websocket::error::closed) << end.ec.message();
      EXPECT_EQ(end.reason.code, boost::beast::websocket::close_code::going_away);
    }
    EXPECT_EQ(idle_end.ec, boost::beast::websocket::error::closed) << idle_end.ec.message();
    EXPECT_EQ(idle->close_reason().code, boost::beast::websocket::close_code::going_away);
    EXPECT_EQ(counters.refused, 0);
    testing_support::expect_presses_on_disk(data / "variables.json", tracks);
    for (const auto& entry : std::filesystem::directory_iterator(data))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

// A second signal while the stop waits for a client that does not answer the
// close frame ends the program at once, by that signal.
TEST(DesktopExecutable, ASecondSignalEndsTheStopAtOnce) {
  TempDir dir;
  Child child(dir);
  ASSERT_TRUE(child.serving()) << child.stderr_text();
  const std::uint16_t port = child.port();
  const auto silent = testing_support::connect_when_listening(port);
  ASSERT_TRUE(silent);
  child.signal(SIGTERM);
  // Reads the raw frames below the WebSocket layer, so no close frame goes back.
  auto& socket = boost::beast::get_lowest_layer(silent->stream()).socket();
  std::string bytes;
  bool closed = false;
  while (!closed) {
    char buffer[256];
    boost::system::error_code ec;
    const std::size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
    ASSERT_FALSE(ec) << ec.message();
    bytes.append(buffer, n);
    // Unmasked server frames: opcode in the first byte, then the length.
    while (bytes.size() >= 2) {
      std::size_t header = 2;
      std::uint64_t length = static_cast<unsigned char>(bytes[1]) & 0x7F;
      if (length == 126) header = 4;
      if (length == 127) header = 10;
      if (bytes.size() < header) break;
      if (length >= 126) {
        length = 0;
        for (std::size_t i = 2; i < header; ++i) length = length << 8 | static_cast<unsigned char>(bytes[i]);
      }
      if (bytes.size() < header + length) break;
      if ((static_cast<unsigned char>(bytes[0]) & 0x0F) == 0x8) closed = true;
      bytes.erase(0, header + length);
    }
  }
  child.signal(SIGTERM);
  const int status = child.wait_status();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// Under an open-file limit of 128, waves of clients from four addresses that
// upgrade and then send nothing and answer nothing: those beyond the room
// without the token (48 at this limit) are refused, the others are let go
// (the authentication deadline, then at most the close's wait for the peer);
// the program's descriptor count comes back down, an authenticated client is
// served meanwhile and a new one connects after.
TEST(DesktopExecutable, SilentClientsAreLetGoUnderALowFileLimit) {
  TempDir dir;
  Child child(dir, 128);
  ASSERT_TRUE(child.serving()) << child.stderr_text();
  const std::uint16_t port = child.port();
  const std::string token = slurp(dir / "com.vontre.desktop" / "lan-token.txt");
  const auto holder = testing_support::connect_authenticated(port, token);
  ASSERT_TRUE(holder);
  const std::size_t baseline = testing_support::open_descriptors(child.pid()).size();

  constexpr int kWaves = 2;
  constexpr int kWaveClients = 110;  // with the program's own few, close to the limit
  for (int wave = 0; wave < kWaves; ++wave) {
    SCOPED_TRACE(wave);
    std::vector<std::unique_ptr<testing_support::SilentClient>> silent;
    std::size_t upgraded = 0;
    for (int i = 0; i < kWaveClients; ++i) {
      silent.push_back(std::make_unique<testing_support::SilentClient>(port, testing_support::flood_address(i % 4)));
      if (silent.back()->upgraded()) ++upgraded;
    }
    EXPECT_EQ(upgraded, connection_limits_for(128).unauthenticated);
    holder->send_text(R"({"type":"grid/get"})");
    EXPECT_NE(holder->read_text().find(R"("type":"grid/layout")"), std::string::npos);
    EXPECT_TRUE(test::wait_until([&] { return testing_support::open_descriptors(child.pid()).size() <= baseline; },
                                 std::chrono::seconds(30)))
        << testing_support::open_descriptors(child.pid()).size() << " descriptors, " << baseline << " before";
  }
  EXPECT_TRUE(testing_support::connect_authenticated(port, token));
}

// The stop on SIGTERM ends a press waiting in a step delay: its later step does
// not run, it gets no answer, it is in the action log as failed before that
// step by the time its connection gets the close frame "going away" within the
// stop.
TEST(DesktopExecutable, TheStopEndsAPressWaitingInADelay) {
  TempDir dir;
  const auto data = dir / "com.vontre.desktop";
  GridLayoutStore store = default_grid_layout_store();
  store.active_layout_id = "delayed";
  GridLayout layout = default_grid_layout();
  layout.columns = 1;
  layout.rows = 1;
  layout.buttons.assign(1, GridButton{});
  layout.buttons[0].label = "Later";
  grid_action::MultiAction steps;
  steps.steps.push_back(GridActionStep{0, GridAction(grid_action::SetVariable{"BEFORE", "1"})});
  steps.steps.push_back(GridActionStep{60000, GridAction(grid_action::SetVariable{"AFTER", "1"})});
  layout.buttons[0].action = steps;
  store.layouts.push_back(SavedGridLayout{"delayed", "Delayed", layout});
  ASSERT_TRUE(validate_grid_layout_store(store));
  put(data / "grid-layout.json", write_grid_layout_store_pretty(store));
  Child child(dir);
  ASSERT_TRUE(child.serving()) << child.stderr_text();
  const std::uint16_t port = child.port();
  const auto client = testing_support::connect_authenticated(port, slurp(data / "lan-token.txt"));
  ASSERT_TRUE(client);
  const auto variables = [&] {
    UserVariableMap map;
    if (auto text = read_file(data / "variables.json")) {
      if (auto parsed = parse_variable_store_text(*text); parsed.ok()) map = parsed.value();
    }
    return map;
  };
  client->send_text(R"({"type":"grid/press","payload":{"index":0}})");
  // The first step has run: the press waits 60 s for its second.
  ASSERT_TRUE(test::wait_until([&] { return variables().contains("BEFORE"); }, std::chrono::seconds(20)));
  child.signal(SIGTERM);
  test::WsClient::Read end;
  for (;;) {
    end = client->read(std::chrono::seconds(20));
    if (end.ec) break;
    EXPECT_EQ(end.text.find("grid/action_result"), std::string::npos) << end.text;
  }
  EXPECT_EQ(end.ec, boost::beast::websocket::error::closed) << end.ec.message();
  EXPECT_EQ(client->close_reason().code, boost::beast::websocket::close_code::going_away);
  const std::string log = read_file(data / "action-logs.jsonl").value_or("");
  EXPECT_EQ(child.wait_exit(), 0) << child.stderr_text();
  EXPECT_TRUE(variables().contains("BEFORE"));
  EXPECT_FALSE(variables().contains("AFTER"));
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const json entry = json::parse(log);
  EXPECT_EQ(entry["layoutId"], "delayed");
  EXPECT_EQ(entry["buttonLabel"], "Later");
  EXPECT_EQ(entry["actionType"], "multi_action");
  EXPECT_EQ(entry["ok"], false);
  EXPECT_EQ(entry["resultMessage"], "Step 2 failed: The program stopped before this step ran.");
}

// Every descriptor of the running program but the standard streams is
// close-on-exec: the listening socket, accepted connections, the action log
// after a press and a media file being sent among them.
TEST(DesktopExecutable, EveryDescriptorIsCloseOnExec) {
  TempDir dir;
  const auto data = dir / "com.vontre.desktop";
  put(data / "grid-layout.json", testing_support::press_layout_store());
  // More than the sockets' buffers hold, so the file stays open while it is sent.
  put(data / "media-assets" / "big.bin", std::string(32 * 1024 * 1024, 'm'));
  Child child(dir);
  ASSERT_TRUE(child.serving()) << child.stderr_text();
  const std::uint16_t port = child.port();
  const auto unauthenticated = testing_support::connect_when_listening(port);
  ASSERT_TRUE(unauthenticated);
  const auto presser = testing_support::connect_authenticated(port, slurp(data / "lan-token.txt"));
  ASSERT_TRUE(presser);
  presser->send_text(R"({"type":"grid/press","payload":{"index":0}})");
  std::string answer;
  while (answer.find("grid/action_result") == std::string::npos) answer = presser->read_text();
  EXPECT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket download(io);
  download.connect({boost::asio::ip::address_v4::loopback(), port});
  boost::asio::write(download, boost::asio::buffer(std::string("GET /media/big.bin HTTP/1.1\r\nHost: x\r\n\r\n")));

  const auto refers_to = [](const std::vector<testing_support::OpenDescriptor>& open, std::string_view end) {
    return std::any_of(open.begin(), open.end(), [&](const auto& d) { return d.target.ends_with(end); });
  };
  std::vector<testing_support::OpenDescriptor> open;
  ASSERT_TRUE(test::wait_until([&] {
    open = testing_support::open_descriptors(child.pid());
    return refers_to(open, "/big.bin");
  }, std::chrono::seconds(20)));
  EXPECT_TRUE(refers_to(open, "/action-logs.jsonl"));
  EXPECT_GE(std::count_if(open.begin(), open.end(), [](const auto& d) { return d.target.starts_with("socket:"); }), 4);
  for (const auto& d : open) EXPECT_TRUE(d.close_on_exec) << d.fd << " -> " << d.target;
}
#endif

class Setup : public DesktopApp {};

TEST_F(Setup, PrunesSmartLayoutRulesOfMissingLayoutsAtStart) {
  put(data("smart-layout.json"),
      R"({"version":1,"enabled":true,"fallbackLayoutId":"","rules":[)"
      R"({"id":"gone","appMatcher":"x","layoutId":"missing"},{"id":"kept","appMatcher":"y","layoutId":"default"}]})");
  start();
  const SmartLayoutConfig config = read_smart_layout_config(state());
  ASSERT_EQ(config.rules.size(), 1u);
  EXPECT_EQ(config.rules[0].id, "kept");
  EXPECT_EQ(slurp(data("smart-layout.json")).find("gone"), std::string::npos);
}

TEST_F(Setup, KeepsAFileThatNeedsNoPruning) {
  const std::string text = R"({"version":1,"enabled":false,"fallbackLayoutId":"","rules":[]})";
  put(data("smart-layout.json"), text);
  start();
  EXPECT_EQ(slurp(data("smart-layout.json")), text);
  EXPECT_EQ(read_focused_application(state()), "Explorer.exe");  // from the probe
  EXPECT_EQ(state().local_url, "http://127.0.0.1:3875");
}

TEST_F(Setup, AMarkerThatExistsAsADirectoryIsLeftAlone) {
  std::filesystem::create_directories(data("autostart-default-initialized"));
  start();
  EXPECT_TRUE(std::filesystem::is_directory(data("autostart-default-initialized")));
}

TEST(AutostartMarker, NoMarkerWhenLaunchAtLoginCannotBeQueried) {
  TempDir dir;
  settle_autostart_marker(dir / "m", nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "m"));
  write_autostart_marker(dir / "sub" / "m");
  EXPECT_EQ(slurp(dir / "sub" / "m"), "1\n");
}

TEST(ShellBackendChoice, HeadlessWhenAskedForOrWithoutAWindowBackend) {
  {
    testing_support::ScopedEnv unset("VONTRE_HEADLESS", std::nullopt);
#ifdef _WIN32
    EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::headless);
#else
    EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::gtk);
#endif
  }
  testing_support::ScopedEnv headless("VONTRE_HEADLESS", "1");
  EXPECT_EQ(choose_shell_backend(), shell::ShellBackend::headless);
}

}  // namespace
}  // namespace vontre
