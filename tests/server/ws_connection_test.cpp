/*
 * Drives the LAN server's WebSocket connections end to end: a LiveServer over a shared
 * LanServerState, real WsClient peers and, in the fixture, fakes for brightness and grid services.
 * Each connection must first authenticate with the LAN token. After that it receives the active
 * layout and, when brightness can be read, the current level, and it is registered as a broadcast
 * receiver. The tests cover message dispatch and error replies, press planning, step delays,
 * action logging before each answer, broadcast fan-out and overflow, token replacement, and how
 * server-started closes and the stop release silent peers. Later groups swap the fakes for the
 * store-backed services and for a fully started server.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "server/ws/ws_connection.h"
#include "server_harness.h"

namespace vontre::test {
namespace {

const std::string kToken = "ABC123";

// Stands in for the display backend. The mutex is needed because server threads call it while
// tests call fail_with. A set failure makes all three calls fail until it is cleared with nullopt.
// The level starts at 40, the value the initial brightness/state frame carries.
class FakeBrightness final : public BrightnessController {
 public:
  BrightnessResult<std::uint8_t> get_brightness() override {
    std::lock_guard lock(mutex_);
    if (failure_) return err(*failure_);
    return level_;
  }
  BrightnessResult<std::uint8_t> set_brightness(std::uint8_t level) override {
    std::lock_guard lock(mutex_);
    if (failure_) return err(*failure_);
    // Any level is stored as given; the fake applies no range of its own here.
    level_ = level;
    return level_;
  }
  BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t delta) override {
    std::lock_guard lock(mutex_);
    if (failure_) return err(*failure_);
    // level_ + delta is computed in int, so a delta of -500 from 40 gives -460, which clamps to 0.
    // A delta of 32767 clamps to 100 without wrapping the byte.
    level_ = static_cast<std::uint8_t>(std::clamp<int>(level_ + delta, 0, 100));
    return level_;
  }
  void fail_with(std::optional<BrightnessError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }

 private:
  std::mutex mutex_;
  std::uint8_t level_ = 40;
  std::optional<BrightnessError> failure_;
};

// One scripted step of a fake button. delay_ms becomes the planned delay, and message and
// brightness become the outcome. A set failure turns the step into an error, and wait_for_gate
// makes it block until open_gate().
struct FakeStep {
  std::uint64_t delay_ms = 0;
  std::string message;
  std::optional<std::uint8_t> brightness;
  std::optional<std::string> failure;
  bool wait_for_gate = false;
};

struct FakeButton {
  std::string label;
  std::string action_type;
  std::vector<FakeStep> steps;
};

// Serves the fixed buttons list regardless of trigger or layout id. Every target reports layout
// "main" named "Main" and carries its steps in the std::any action, which expand_press_action and
// run_press_step unpack with any_cast. Events are stamped with milliseconds since construction, so
// the gap between two stamps measures a planned delay.
class FakeGrid final : public GridServices {
 public:
  nlohmann::json active_layout_json() override {
    std::lock_guard lock(mutex_);
    return layout_;
  }
  Result<PressTarget, PressLookupError> find_press_target(std::uint64_t index, GridTriggerKind,
                                                          const std::optional<std::string>&) override {
    std::lock_guard lock(mutex_);
    // Checked before the index, so a missing layout wins over an out-of-range index.
    if (active_missing) return err(PressLookupError::active_layout_missing);
    if (index >= buttons.size()) return err(PressLookupError::index_out_of_range);
    return PressTarget{"main", "Main", buttons[index].label, buttons[index].action_type, buttons[index].steps};
  }
  Result<std::vector<PlannedPressStep>> expand_press_action(const PressTarget& target,
                                                            const std::string& switch_key) override {
    std::lock_guard lock(mutex_);
    // Keeps every switch key the connection passes, so tests can check its format, e.g.
    // "main:0:release".
    switch_keys.push_back(switch_key);
    std::vector<PlannedPressStep> plan;
    for (const auto& step : std::any_cast<std::vector<FakeStep>>(target.action)) plan.push_back({step.delay_ms, step});
    return plan;
  }
  // A gated step holds its connection's thread until the gate opens.
  asio::awaitable<Result<PressStepOutcome>> run_press_step(const PlannedPressStep& planned) override {
    Result<PressStepOutcome> outcome = run_step(std::any_cast<const FakeStep&>(planned.action));
    co_return outcome;
  }
  // The gate wait releases mutex_ while blocked, so open_gate and wait_step_waiting can take it.
  // The event is recorded only after the gate opens, under a fresh lock.
  Result<PressStepOutcome> run_step(const FakeStep& step) {
    if (step.wait_for_gate) {
      std::unique_lock lock(mutex_);
      step_waiting_ = true;
      gate_cv_.notify_all();
      gate_cv_.wait(lock, [&] { return gate_open_; });
    }
    std::lock_guard lock(mutex_);
    events.push_back("step " + step.message + " at " + std::to_string(elapsed_ms()));
    // Checked after recording, so a failing step still appears in events.
    if (step.failure) return err(*step.failure);
    return PressStepOutcome{step.message, step.brightness};
  }

  void set_layout(nlohmann::json layout) {
    std::lock_guard lock(mutex_);
    layout_ = std::move(layout);
  }
  bool wait_step_waiting() {
    std::unique_lock lock(mutex_);
    // Returns false if no gated step started within five seconds, letting the caller fail instead
    // of hanging.
    return gate_cv_.wait_for(lock, std::chrono::seconds(5), [&] { return step_waiting_; });
  }
  void open_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = true;
    gate_cv_.notify_all();
  }
  long elapsed_ms() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start_)
                                 .count());
  }
  std::vector<std::string> recorded_events() {
    std::lock_guard lock(mutex_);
    return events;
  }

  std::vector<FakeButton> buttons;
  bool active_missing = false;
  std::vector<std::string> switch_keys;

 private:
  std::mutex mutex_;
  std::condition_variable gate_cv_;
  bool step_waiting_ = false;
  bool gate_open_ = false;
  // The initial layout; its compact, key-sorted form is kLayoutFrame.
  nlohmann::json layout_ = nlohmann::json::parse(R"({"version":1,"rows":1,"columns":1,"buttons":[{"label":"A"}]})");
  std::vector<std::string> events;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// nlohmann::json objects keep keys sorted, so the expected frames list "payload" before "type" and
// "code" before "message".
std::string error_frame(std::string_view code, std::string_view message) {
  return R"({"payload":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         R"("},"type":"error"})";
}
// display is always "primary" in these frames; type is brightness/state or brightness/changed.
std::string brightness_frame(const char* type, int level) {
  return R"({"payload":{"display":"primary","value":)" + std::to_string(level) + R"(},"type":")" + type + "\"}";
}
const std::string kLayoutFrame =
    R"({"payload":{"buttons":[{"label":"A"}],"columns":1,"rows":1,"version":1},"type":"grid/layout"})";

class WsConnectionTest : public ::testing::Test {
 protected:
  // server_ is built during member initialisation, before this body fills state_. These settings
  // are still in place before any test opens a connection.
  WsConnectionTest() {
    state_->lan_token = kToken;
    // Generous, so a loaded machine never trips it; the deadline case shortens it.
    state_->auth_timeout = std::chrono::seconds(5);
    state_->brightness_controller = brightness_;
    state_->grid_services = grid_;
    state_->action_log = std::make_shared<ActionLogMutex>(open_action_log_store(dir_.path() / "action-logs.jsonl"));
    // Buttons by index: 0 has no action, 1 has two steps 60 ms apart, 2 fails at its second step,
    // 3 reports brightness 30 then 70, 4 has a blank message, and 5 blocks on the gate. Index 6 is
    // therefore the first out of range.
    grid_->buttons = {
        {"Plain", "none", {{0, "No action is assigned.", {}, {}, false}}},
        {"Steps", "multi_action", {{0, "first", {}, {}, false}, {60, "second", {}, {}, false}}},
        {"Fails", "multi_action", {{0, "first", 30, {}, false}, {0, "x", {}, "boom", false}, {0, "third", {}, {}, false}}},
        {"Bright", "multi_action", {{0, "Brightness set to 30%.", 30, {}, false}, {0, "Brightness set to 70%.", 70, {}, false}}},
        {"Blank", "none", {{0, "  ", {}, {}, false}}},
        {"Long", "none", {{0, "long", {}, {}, true}}},
    };
  }

  // An authenticated client past its initial messages and subscribed.
  std::unique_ptr<WsClient> connect_client() {
    auto client = std::make_unique<WsClient>(server_.port());
    // Waiting for the receiver count to rise makes sure a broadcast sent right after this returns
    // reaches the new client.
    const std::size_t before = state_->broadcast_sender->receiver_count();
    client->send_text(R"({"type":"auth","token":"ABC123"})");
    EXPECT_EQ(client->read_text(), kLayoutFrame);
    EXPECT_EQ(client->read_text(), brightness_frame("brightness/state", 40));
    EXPECT_TRUE(wait_until([&] { return state_->broadcast_sender->receiver_count() > before; }));
    return client;
  }

  void expect_refused(WsClient& client, const std::string& frame) {
    EXPECT_EQ(client.read_text(), frame);
    // After the error frame the server closes; a close code of none means its close frame carried
    // no status.
    auto end = client.read();
    EXPECT_EQ(end.ec, websocket::error::closed);
    EXPECT_EQ(client.close_reason().code, websocket::close_code::none);
  }

  std::vector<ActionLogEntry> logged() { return get_action_logs(*state_->action_log); }

  TempDir dir_;
  std::shared_ptr<LanServerState> state_ = std::make_shared<LanServerState>();
  std::shared_ptr<FakeBrightness> brightness_ = std::make_shared<FakeBrightness>();
  std::shared_ptr<FakeGrid> grid_ = std::make_shared<FakeGrid>();
  LiveServer server_{state_};
};

TEST_F(WsConnectionTest, AuthenticationRefusals) {
  state_->auth_timeout = std::chrono::milliseconds(200);  // before any connection reads it
  {
    // A client that sends nothing is refused once the 200 ms deadline passes.
    WsClient silent(server_.port());
    expect_refused(silent, error_frame("unauthorized", "Missing auth message"));
  }
  {
    WsClient binary(server_.port());
    // Binary frames and pings do not count as an auth message, so these clients fall to the
    // deadline too.
    binary.send_binary(R"({"type":"auth","token":"ABC123"})");
    expect_refused(binary, error_frame("unauthorized", "Missing auth message"));
  }
  {
    WsClient ping(server_.port());
    ping.send_ping("hi");
    expect_refused(ping, error_frame("unauthorized", "Missing auth message"));
  }
  // Unparsable text, a missing type, the token nested under payload, trailing text after the
  // object and an empty frame all get bad_request.
  for (const char* bad : {"not json", R"({"token":"ABC123"})", R"({"type":"auth","payload":{"token":"ABC123"}})",
                          R"({"type":"auth","token":"ABC123"} x)", ""}) {
    WsClient client(server_.port());
    client.send_text(bad);
    expect_refused(client, error_frame("bad_request", "Invalid auth payload"));
  }
  // Type and token are matched exactly, so case and a trailing space matter. A well-formed message
  // of another type holding the right token is reported as a wrong token, not a bad payload.
  for (const char* wrong : {R"({"type":"AUTH","token":"ABC123"})", R"({"type":"auth","token":"abc123"})",
                            R"({"type":"auth","token":"ABC123 "})", R"({"type":"grid/get","token":"ABC123"})"}) {
    WsClient client(server_.port());
    client.send_text(wrong);
    expect_refused(client, error_frame("unauthorized", "Invalid token"));
  }
  // Refused connections are never counted as clients.
  EXPECT_EQ(state_->server_status->client_count.load(), 0u);
}

// A close frame or the end of the stream as the first event still gets the
// error, as a text frame ahead of the server's close frame.
TEST_F(WsConnectionTest, FirstCloseFrameOrEndOfStreamGetsMissingAuth) {
  const std::string error = error_frame("unauthorized", "Missing auth message");
  // The expected bytes of the error as a server text frame with a single length byte; this
  // expectation holds only while the error text stays that short.
  const std::string text_frame = std::string("\x81") + static_cast<char>(error.size()) + error;
  for (const bool half_close : {false, true}) {
    SCOPED_TRACE(half_close ? "end of stream" : "close frame");
    WsClient client(server_.port());
    if (half_close) {
      client.shutdown_send();
    } else {
      client.send_raw(std::string("\x88\x80\0\0\0\0", 6));  // masked close frame, no status code
    }
    const std::string bytes = client.read_raw_until_end();
    ASSERT_GT(bytes.size(), text_frame.size()) << bytes;
    EXPECT_EQ(bytes.substr(0, text_frame.size()), text_frame);
    EXPECT_EQ(static_cast<unsigned char>(bytes[text_frame.size()]), 0x88u);  // then a close frame
    if (half_close) {
      // After the peer's end of stream, the server's close frame has an empty payload. In the
      // close-frame case only its first byte is checked.
      EXPECT_EQ(bytes.substr(text_frame.size()), std::string("\x88\0", 2));
    }
  }
  EXPECT_EQ(state_->server_status->client_count.load(), 0u);
}

TEST_F(WsConnectionTest, AuthFrameIsLimitedBeforeAuthentication) {
  WsClient client(server_.port());
  // A token of 70 KiB makes the read fail instead of yielding any frame, and no client is counted.
  client.send_text(R"({"type":"auth","token":")" + std::string(70 * 1024, 'A') + "\"}");
  auto r = client.read();
  EXPECT_TRUE(r.ec) << r.text;
  EXPECT_EQ(state_->server_status->client_count.load(), 0u);
}

TEST_F(WsConnectionTest, InitialMessagesCountAndSecondAuthIgnored) {
  {
    // The client asks for a subprotocol; the handshake answer must not name one.
    WsClient client(server_.port(), "vontre-proto");
    EXPECT_EQ(client.handshake_response().find(http::field::sec_websocket_protocol),
              client.handshake_response().end());
    // The two-element array form ["auth", token] is accepted as well as the object form.
    client.send_text(R"(["auth","ABC123"])");
    EXPECT_EQ(client.read_text(), kLayoutFrame);
    EXPECT_EQ(client.read_text(), brightness_frame("brightness/state", 40));
    EXPECT_EQ(state_->server_status->client_count.load(), 1u);
    // A second auth is neither answered nor refused, and extra payload on grid/get is ignored, so
    // the next frame is the layout.
    client.send_text(R"({"type":"auth","token":"ABC123"})");
    client.send_text(R"({"type":"grid/get","payload":[1,{"x":2}]})");
    EXPECT_EQ(client.read_text(), kLayoutFrame);
    client.stream().close(websocket::close_code::normal);
  }
  // The count returns to zero only once the server notices the close, so it is waited for.
  EXPECT_TRUE(wait_until([&] { return state_->server_status->client_count.load() == 0; }));

  // With brightness unreadable the brightness/state frame is left out, so the next frame after the
  // layout is the grid/get answer.
  brightness_->fail_with(BrightnessError{BrightnessErrorKind::Unsupported, {}});
  WsClient client(server_.port());
  client.send_text(R"({"type":"auth","token":"ABC123"})");
  EXPECT_EQ(client.read_text(), kLayoutFrame);
  client.send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client.read_text(), kLayoutFrame);
}

TEST_F(WsConnectionTest, ClientMessagesAndErrors) {
  auto client = connect_client();
  struct Case {
    std::string frame;
    std::string reply;
  };
  // Replies in order: duplicate keys are rejected. A set of 150 answers 100, while -1 and 50.5 are
  // rejected. A delta of 40000, outside int16_t, is rejected; -500 from 40 gives 0 and 32767 gives
  // 100. The trigger "Tap" is a bad payload. Index 6 and the largest uint64_t are out of range.
  // Index 4's blank message becomes "Action executed.".
  const std::vector<Case> cases = {
      {"nope", error_frame("bad_request", "Invalid message payload")},
      {R"({"type":"grid/get","type":"grid/get"})", error_frame("bad_request", "Invalid message payload")},
      {R"({"type":"brightness/get"})", brightness_frame("brightness/state", 40)},
      {R"({"type":"brightness/set","payload":{"value":150}})", brightness_frame("brightness/changed", 100)},
      {R"({"type":"brightness/set","payload":{"value":-1}})", error_frame("bad_request", "Invalid brightness/set payload")},
      {R"({"type":"brightness/set","payload":{"value":50.5}})", error_frame("bad_request", "Invalid brightness/set payload")},
      {R"({"type":"brightness/adjust","payload":{"delta":40000}})", error_frame("bad_request", "Invalid brightness/adjust payload")},
      {R"({"type":"brightness/adjust","payload":{"delta":-500}})", brightness_frame("brightness/changed", 0)},
      {R"({"type":"brightness/adjust","payload":[32767]})", brightness_frame("brightness/changed", 100)},
      {R"({"type":"grid/press"})", error_frame("bad_request", "Invalid grid/press payload")},
      {R"({"type":"grid/press","payload":{"index":0,"trigger":"Tap"}})", error_frame("bad_request", "Invalid grid/press payload")},
      {R"({"type":"grid/press","payload":{"index":6}})", error_frame("bad_request", "Grid button index is out of range")},
      {R"({"type":"grid/press","payload":[18446744073709551615]})", error_frame("bad_request", "Grid button index is out of range")},
      {R"({"type":"grid/press","payload":[0,"release"]})",
       R"({"payload":{"index":0,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})"},
      {R"({"type":"grid/press","payload":{"index":4}})",
       R"({"payload":{"index":4,"message":"Action executed.","ok":true},"type":"grid/action_result"})"},
  };
  for (const auto& c : cases) {
    client->send_text(c.frame);
    EXPECT_EQ(client->read_text(), c.reply) << c.frame;
  }
  // Only the two successful presses are logged; error replies add nothing. Ids count up from 1 and
  // the log reads back newest first, so entries[1] is the press on index 0.
  const auto entries = logged();  // newest first
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].trigger, "release");
  EXPECT_EQ(entries[1].action_type, "none");
  EXPECT_EQ(entries[1].result_message, "No action is assigned.");
  EXPECT_EQ(entries[1].id, 1u);
  EXPECT_EQ(entries[0].id, 2u);
  // The switch key joins the target's layout id, the button index and the trigger.
  EXPECT_EQ(grid_->switch_keys.front(), "main:0:release");

  // Ignored without a reply: the next answer is the layout.
  for (const char* ignored : {R"({"type":"Grid/get"})", R"({"type":"browser/tab_active","payload":null})",
                              R"({"type":"browser/tab_active","payload":{"tab":{"url":"   "}}})"}) {
    client->send_text(ignored);
  }
  client->send_binary("bytes");
  client->send_ping("p");
  client->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client->read_text(), kLayoutFrame);
  EXPECT_FALSE(read_browser_context(*state_).has_value());

  // The URL is trimmed, a blank title becomes "Untitled", and an incognito tab yields the
  // "chrome-incognito" profile named "Incognito". The following grid/get ensures the context is
  // read only after this message was handled.
  client->send_text(R"({"type":"browser/tab_active","payload":{"tab":{"url":" https://a.example ","title":"  ","incognito":true}}})");
  client->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client->read_text(), kLayoutFrame);
  EXPECT_EQ(read_browser_context(*state_),
            (BrowserContext{"chrome-incognito", "Incognito", "Untitled", "https://a.example"}));

  // Each brightness error kind has its own code; a backend error passes its own text through as
  // the message.
  for (const auto& [failure, reply] :
       std::vector<std::pair<BrightnessError, std::string>>{
           {{BrightnessErrorKind::Unsupported, {}}, error_frame("unsupported", "Brightness control is unsupported on this device")},
           {{BrightnessErrorKind::PermissionDenied, {}}, error_frame("permission_denied", "Brightness permission was denied")},
           {{BrightnessErrorKind::Backend, "DDC/CI timed out"}, error_frame("backend_error", "DDC/CI timed out")}}) {
    brightness_->fail_with(failure);
    client->send_text(R"({"type":"brightness/set","payload":{"value":10}})");
    EXPECT_EQ(client->read_text(), reply);
  }

  // A missing active layout answers with a bad_request error, not a failed action_result.
  grid_->active_missing = true;
  client->send_text(R"({"type":"grid/press","payload":{"index":0}})");
  EXPECT_EQ(client->read_text(), error_frame("bad_request", "Active layout is missing"));
}

TEST(BrowserContextNormalising, TrimsCutsAndDefaults) {
  BrowserTabActivePayload payload;
  // A 3000-character URL is cut to 2048, the profile id is trimmed, and the missing name and title
  // get defaults.
  payload.tab.url = std::string(3000, 'u');
  payload.profile.id = "  p1  ";
  auto context = normalize_browser_context(payload);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->tab_url.size(), 2048u);
  EXPECT_EQ(context->profile_id, "p1");
  EXPECT_EQ(context->profile_name, "Default");
  EXPECT_EQ(context->tab_title, "Untitled");
}

TEST_F(WsConnectionTest, PressRunsStepsWithDelaysLogsThenAnswers) {
  auto client = connect_client();
  // grid/get is sent at once, but its reply comes only after the press result, because a
  // connection handles its messages one at a time, in order.
  client->send_text(R"({"type":"grid/press","payload":{"index":1,"trigger":"hold"}})");
  client->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client->read_text(),
            R"({"payload":{"index":1,"message":"Executed 2 actions.","ok":true},"type":"grid/action_result"})");
  // The press was already logged when its answer arrived.
  EXPECT_EQ(logged().size(), 1u);  // logged before the answer was sent
  EXPECT_EQ(client->read_text(), kLayoutFrame);
  const auto events = grid_->recorded_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("step first", 0), 0u);
  // Each event ends in its timestamp, parsed from the last space. The second step must run at
  // least its 60 ms delay after the first.
  const long first = std::stol(events[0].substr(events[0].rfind(' ')));
  const long second = std::stol(events[1].substr(events[1].rfind(' ')));
  EXPECT_GE(second - first, 60);
  const auto entry = logged().at(0);
  EXPECT_EQ(entry.button_label, "Steps");
  EXPECT_EQ(entry.action_type, "multi_action");
  EXPECT_EQ(entry.trigger, "hold");
  EXPECT_TRUE(entry.ok);

  client->send_text(R"({"type":"grid/press","payload":{"index":2}})");
  // Steps are numbered from 1 in the failure message. The run stops at the failing step, so only
  // "first" and "x" add events, making four in all.
  EXPECT_EQ(client->read_text(),
            R"({"payload":{"index":2,"message":"Step 2 failed: boom","ok":false},"type":"grid/action_result"})");
  EXPECT_EQ(grid_->recorded_events().size(), 4u);  // the third step never ran
  EXPECT_FALSE(logged().at(0).ok);
  EXPECT_EQ(logged().at(0).result_message, "Step 2 failed: boom");
  client->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client->read_text(), kLayoutFrame);  // no brightness broadcast after a failed run
}

TEST_F(WsConnectionTest, BrightnessChangedFollowsTheResultAndReachesOthers) {
  auto presser = connect_client();
  auto other = connect_client();
  presser->send_text(R"({"type":"grid/press","payload":{"index":3}})");
  EXPECT_EQ(presser->read_text(),
            R"({"payload":{"index":3,"message":"Executed 2 actions.","ok":true},"type":"grid/action_result"})");
  // Only the last reported level, 70, is broadcast, and only once. It comes after the action
  // result and reaches the presser too.
  EXPECT_EQ(presser->read_text(), brightness_frame("brightness/changed", 70));
  EXPECT_EQ(other->read_text(), brightness_frame("brightness/changed", 70));
  other->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(other->read_text(), kLayoutFrame);  // 70 only, once
}

TEST_F(WsConnectionTest, LayoutBroadcastReachesEveryClient) {
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(connect_client());
  EXPECT_EQ(state_->server_status->client_count.load(), 4u);
  // broadcast_grid_layout re-reads the layout from the grid services and sends it to each
  // registered client.
  grid_->set_layout(nlohmann::json::parse(R"({"version":2,"buttons":[]})"));
  broadcast_grid_layout(*state_);
  for (auto& client : clients) {
    EXPECT_EQ(client->read_text(), R"({"payload":{"buttons":[],"version":2},"type":"grid/layout"})");
  }
}

TEST_F(WsConnectionTest, ClientBusyWithALongPressResumesWithTheNewestBroadcasts) {
  auto client = connect_client();
  // Button 5 blocks in run_press_step until the gate opens, so the connection is busy while 200
  // broadcasts queue up.
  client->send_text(R"({"type":"grid/press","payload":{"index":5}})");
  ASSERT_TRUE(grid_->wait_step_waiting());
  auto text = [](int i) {
    std::string t = "b";
    t += std::to_string(i);
    return t;
  };
  for (int i = 0; i < 200; ++i) state_->broadcast_sender->send(text(i));
  grid_->open_gate();
  EXPECT_EQ(client->read_text(),
            R"({"payload":{"index":5,"message":"long","ok":true},"type":"grid/action_result"})");
  // After the press result the client gets only the newest 128 broadcasts, 72 through 199; the
  // older ones are dropped, not delivered late.
  for (int i = 72; i < 200; ++i) ASSERT_EQ(client->read_text(), text(i));
  client->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client->read_text(), kLayoutFrame);
}

TEST_F(WsConnectionTest, SlowClientDoesNotHoldUpOthers) {
  auto slow = connect_client();  // never reads again
  auto fast = connect_client();
  // 100 frames of 256 KiB go far beyond what the silent client's socket buffers take, yet the fast
  // client still receives each one as it is sent.
  const std::string big(256 * 1024, 'z');
  for (int i = 0; i < 100; ++i) {
    state_->broadcast_sender->send(std::to_string(i) + big);
    ASSERT_EQ(fast->read_text(), std::to_string(i) + big);
  }
}

// Presses of many clients at once: appends that meet are written together,
// and still every press is in the log exactly once, whole, before its answer.
TEST_F(WsConnectionTest, ConcurrentPressesAreEachLoggedOnceBeforeTheirAnswers) {
  constexpr int kClients = 8, kPresses = 25;
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(connect_client());
  std::vector<std::thread> pressing;
  std::atomic<int> unlogged_answers{0};
  for (auto& client : clients) {
    pressing.emplace_back([&, c = client.get()] {
      for (int p = 0; p < kPresses; ++p) {
        // Reading the total before sending and again after the answer checks that the entry was
        // written before the reply.
        const std::uint64_t before = get_action_logs_stats(*state_->action_log).total_count;
        c->send_text(R"({"type":"grid/press","payload":{"index":0}})");
        EXPECT_EQ(c->read_text(), R"({"payload":{"index":0,"message":"No action is assigned.","ok":true},"type":"grid/action_result"})");
        if (get_action_logs_stats(*state_->action_log).total_count <= before) ++unlogged_answers;
      }
    });
  }
  for (auto& thread : pressing) thread.join();
  EXPECT_EQ(unlogged_answers.load(), 0);
  // One page of 500 covers all 200 entries. An item count equal to the total shows each line
  // parsed back, and the id set shows no id was reused.
  const ActionLogPage page = get_action_logs_page(*state_->action_log, 1, 500);
  ASSERT_EQ(page.total_count, static_cast<std::uint64_t>(kClients * kPresses));
  ASSERT_EQ(page.items.size(), page.total_count);  // every line reads back whole
  std::set<std::uint64_t> ids;
  for (const auto& entry : page.items) ids.insert(entry.id);
  EXPECT_EQ(ids.size(), page.items.size());
}

TEST_F(WsConnectionTest, TokenChangeClosesConnectionsOfTheOldToken) {
  auto first = connect_client();
  auto second = connect_client();
  EXPECT_EQ(state_->server_status->client_count.load(), 2u);
  // Replacing the token closes every connection that authenticated with the old one, each with an
  // Invalid token error.
  replace_lan_token(*state_, "NEW999");
  expect_refused(*first, error_frame("unauthorized", "Invalid token"));
  expect_refused(*second, error_frame("unauthorized", "Invalid token"));
  EXPECT_TRUE(wait_until([&] { return state_->server_status->client_count.load() == 0; }));

  // The old token is refused on new connections too, while the new one is accepted.
  WsClient old_token(server_.port());
  old_token.send_text(R"({"type":"auth","token":"ABC123"})");
  expect_refused(old_token, error_frame("unauthorized", "Invalid token"));
  WsClient fresh(server_.port());
  fresh.send_text(R"({"type":"auth","token":"NEW999"})");
  EXPECT_EQ(fresh.read_text(), kLayoutFrame);
}

// Every close the server starts waits kWsPeerTimeout at most for the peer's
// close frame and the end of its stream: peers that never answer it, nor end
// their stream, are let go, whatever ended their connection.
TEST_F(WsConnectionTest, ClosesTheServerStartsLetSilentPeersGo) {
  state_->auth_timeout = std::chrono::milliseconds(200);  // before any connection reads it
  struct Case {
    const char* name;
    std::unique_ptr<WsClient> client;
    std::string error;
  };
  const std::string missing = error_frame("unauthorized", "Missing auth message");
  std::vector<Case> cases;
  // The cases are the auth deadline, a ping as first frame, a close frame as first frame, and a
  // token change. None of these clients ever answers a close or ends its stream.
  cases.push_back({"authentication deadline", std::make_unique<WsClient>(server_.port()), missing});
  cases.push_back({"first frame a ping", std::make_unique<WsClient>(server_.port()), missing});
  cases.back().client->send_ping("hi");
  cases.push_back({"first frame a close frame", std::make_unique<WsClient>(server_.port()), missing});
  cases.back().client->send_raw(std::string("\x88\x80\0\0\0\0", 6));
  cases.push_back({"token change", connect_client(), error_frame("unauthorized", "Invalid token")});
  replace_lan_token(*state_, "NEW999");

  std::vector<std::thread> readers;
  for (auto& c : cases) {
    // Reading each peer on its own thread lets all four closes run their waits at once. `ended`
    // reports whether the server ended the stream within 15 s.
    readers.emplace_back([&c] {
      bool ended = false;
      const std::string bytes = c.client->read_raw_until_end(std::chrono::seconds(15), &ended);
      EXPECT_TRUE(ended) << c.name;
      const std::size_t error_at = bytes.find(c.error);
      ASSERT_NE(error_at, std::string::npos) << c.name << ": " << bytes;
      // A close frame must follow the error, searched from the end of the error text.
      EXPECT_NE(bytes.find('\x88', error_at + c.error.size()), std::string::npos) << c.name << ": then a close frame";
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_TRUE(wait_until([&] { return state_->server_status->client_count.load() == 0; }));
}

// A write that the peer does not take within kWsPeerTimeout ends its
// connection; a client that reads stays.
TEST_F(WsConnectionTest, APeerThatStopsReadingIsLetGoOnceAWriteStalls) {
  auto reader = connect_client();
  auto stalled = connect_client();  // never reads again
  const std::string big(1024 * 1024, 'x');
  // More than both sockets' buffers hold, so a write to `stalled` cannot finish.
  for (int i = 0; i < 48; ++i) {
    state_->broadcast_sender->send(big);
    ASSERT_EQ(reader->read_text().size(), big.size());
  }
  // Once a write to `stalled` stalls past the peer timeout, that connection ends, leaving only the
  // reader counted.
  EXPECT_TRUE(wait_until([&] { return state_->server_status->client_count.load() == 1; }, std::chrono::seconds(15)));
  reader->send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(reader->read_text(), kLayoutFrame);
}

// The stop's close frame "going away" is waited for kWsPeerTimeout at most:
// peers that never answer it are let go, and the stop ends.
TEST_F(WsConnectionTest, TheStopLetsGoPeersThatNeverAnswerItsCloseFrame) {
  auto authenticated = connect_client();
  WsClient unauthenticated(server_.port());
  // The stop ends within 15 s only if both the authenticated and the unauthenticated connection
  // are let go.
  stop_lan_server(*state_);
  EXPECT_TRUE(state_->server_stop->wait_until_ended(std::chrono::seconds(15)));
  for (WsClient* client : {authenticated.get(), &unauthenticated}) {
    bool ended = false;
    const std::string bytes = client->read_raw_until_end(std::chrono::seconds(15), &ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(bytes.ends_with(std::string("\x88\x02\x03\xe9", 4))) << bytes;  // 1001, going away
  }
}

// A connection whose upgrade was answered just before the stop is waited for
// like every other: the stop's wait ends only after its close frame went out
// (the peer answers it and ends its stream at once, so each round is quick).
TEST(WsConnectionStopTest, AConnectionOpenedJustBeforeTheStopIsWaitedFor) {
  // 100 rounds widen the chance of hitting the window between the upgrade and the stop.
  const std::string going_away("\x88\x02\x03\xe9", 4);
  const std::string masked_close("\x88\x80\x00\x00\x00\x00", 6);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    auto state = std::make_shared<LanServerState>();
    state->lan_token = kToken;
    LiveServer server(state);
    WsClient client(server.port());
    std::atomic<bool> saw_close{false};
    // Plays the peer by hand on the raw socket. It reads until the going-away close frame, answers
    // it with a masked close, and ends its side of the stream.
    std::thread peer([&] {
      auto& socket = beast::get_lowest_layer(client.stream()).socket();
      std::string bytes;
      std::array<char, 64> chunk{};
      boost::system::error_code ec;
      while (!bytes.ends_with(going_away)) {
        const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
        // On a read error the thread returns without setting saw_close, which fails the round.
        if (ec) return;
        bytes.append(chunk.data(), n);
      }
      saw_close = true;
      asio::write(socket, asio::buffer(masked_close), ec);
      socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    });
    stop_lan_server(*state);
    EXPECT_TRUE(state->server_stop->wait_until_ended(std::chrono::seconds(15)));
    EXPECT_TRUE(saw_close);
    peer.join();
    // After a failed round the rest are skipped, since each could wait out the full 15 s.
    if (!saw_close) break;
  }
}

}  // namespace
}  // namespace vontre::test

namespace vontre::test {
namespace {

// The layout side over the real grid-layout store; steps answer with the action's kind.
class KindEchoServices final : public StoreGridServices {
 public:
  using StoreGridServices::StoreGridServices;
  // Plans one step with no delay, passing the target's own action through unchanged.
  Result<std::vector<PlannedPressStep>> expand_press_action(const PressTarget& target, const std::string&) override {
    return std::vector<PlannedPressStep>{{0, target.action}};
  }
  asio::awaitable<Result<PressStepOutcome>> run_press_step(const PlannedPressStep& step) override {
    Result<PressStepOutcome> outcome = PressStepOutcome{
        "ran " + std::string(grid_action_kind_name(std::any_cast<const GridAction&>(step.action))), std::nullopt};
    co_return outcome;
  }
};

TEST(StoreGridServicesTest, ActiveLayoutFromTheStoreAndPressLookups) {
  TempDir dir;
  GridLayoutStore store = default_grid_layout_store();
  auto state = std::make_shared<LanServerState>();
  state->lan_token = kToken;
  state->grid_layouts->replace(store);
  state->grid_services = std::make_shared<KindEchoServices>(*state);
  state->action_log = std::make_shared<ActionLogMutex>(open_action_log_store(dir.path() / "action-logs.jsonl"));
  LiveServer server(state);
  // The layout's JSON value with the id that presses send back.
  const auto layout_frame = [](const GridLayout& layout, const std::string& id) {
    nlohmann::json payload = grid_layout_to_json_value(layout);
    payload["layoutId"] = id;
    return encode_ws_message("grid/layout", payload);
  };
  WsClient client(server.port());
  client.send_text(R"({"type":"auth","token":"ABC123"})");
  const std::string layout = client.read_text();
  // The first frame is the store's first layout with the active id added; that layout is expected
  // to be the active one.
  EXPECT_EQ(layout, layout_frame(store.layouts.at(0).layout, store.active_layout_id));
  EXPECT_EQ(layout.rfind(R"({"payload":{"buttons":[)", 0), 0u);
  const std::string count = std::to_string(store.layouts.at(0).layout.buttons.size());
  // An index equal to the button count is the first one out of range.
  client.send_text(R"({"type":"grid/press","payload":{"index":)" + count + "}}");
  EXPECT_EQ(client.read_text(), R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},"type":"error"})");
  client.send_text(R"({"type":"grid/press","payload":{"index":0,"trigger":"release"}})");
  EXPECT_EQ(client.read_text(), R"({"payload":{"index":0,"message":"ran none","ok":true},"type":"grid/action_result"})");
  // The log records the active layout's id for the press.
  EXPECT_EQ(get_action_logs(*state->action_log).at(0).layout_id, store.active_layout_id);

  // An active id that names no stored layout makes presses fail with a bad_request error. grid/get
  // then answers with the default layout under that id.
  store.active_layout_id = "gone";
  state->grid_layouts->replace(store);
  client.send_text(R"({"type":"grid/press","payload":{"index":0}})");
  EXPECT_EQ(client.read_text(), R"({"payload":{"code":"bad_request","message":"Active layout is missing"},"type":"error"})");
  client.send_text(R"({"type":"grid/get"})");
  EXPECT_EQ(client.read_text(), layout_frame(default_grid_layout(), "gone"));
}

}  // namespace
}  // namespace vontre::test

namespace vontre::test {
namespace {

TEST(StartedLanServer, PressPlannedAndRunByTheAutomationEngine) {
  TempDir dir;
  // Button 0 sets brightness to 30 and then, 50 ms later, to 70; button 1 sets a variable named
  // "mode".
  auto store = read_grid_layout_store_value(nlohmann::json::parse(R"({"version":1,"activeLayoutId":"main","layouts":[
    {"id":"main","name":"Main","layout":{"version":1,"columns":2,"rows":1,"style":{},"buttons":[
      {"label":"Bright","action":{"type":"multi_action","steps":[
        {"delayMs":0,"action":{"type":"brightness_set","value":30}},
        {"delayMs":50,"action":{"type":"brightness_set","value":70}}]}},
      {"label":"Var","action":{"type":"set_variable","name":"mode","value":"on"}}]}}]})"));
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  auto brightness = std::make_shared<FakeBrightness>();
  auto variables = std::make_shared<SharedUserVariables>();
  auto state = start_lan_server(kToken, brightness, 0, *store, std::make_shared<SharedUserScripts>(), variables,
                                dir.path() / "variables.json", dir.path() / "action-logs.jsonl");
  LiveServer server(state);
  WsClient client(server.port());
  client.send_text(R"({"type":"auth","token":"ABC123"})");
  client.read_text();
  EXPECT_EQ(client.read_text(), brightness_frame("brightness/state", 40));
  // Waits for the receiver before pressing, so the brightness/changed broadcast reaches this
  // client.
  ASSERT_TRUE(wait_until([&] { return state->broadcast_sender->receiver_count() == 1; }));
  client.send_text(R"({"type":"grid/press","payload":{"index":0}})");
  EXPECT_EQ(client.read_text(),
            R"({"payload":{"index":0,"message":"Executed 2 actions.","ok":true},"type":"grid/action_result"})");
  EXPECT_EQ(client.read_text(), brightness_frame("brightness/changed", 70));
  client.send_text(R"({"type":"grid/press","payload":{"index":1}})");
  // The variable is stored under its upper-cased name, MODE, and the store is written to
  // variables.json.
  EXPECT_EQ(client.read_text(),
            R"({"payload":{"index":1,"message":"Variable MODE set.","ok":true},"type":"grid/action_result"})");
  EXPECT_EQ(variables->read().at("MODE"), "on");
  EXPECT_TRUE(fs::exists(dir.path() / "variables.json"));
  const auto entries = get_action_logs(*state->action_log);
  ASSERT_EQ(entries.size(), 2u);
  // Newest first, so entries[0] is the second press.
  EXPECT_EQ(entries[1].action_type, "multi_action");
  EXPECT_EQ(entries[0].action_type, "set_variable");
}

// The state the program starts, over `store`, with `variables` and its files in `dir`.
std::shared_ptr<LanServerState> started_state(const TempDir& dir, const GridLayoutStore& store,
                                              std::shared_ptr<SharedUserVariables> variables) {
  return start_lan_server(kToken, std::make_shared<FakeBrightness>(), 0, store, std::make_shared<SharedUserScripts>(),
                          std::move(variables), dir.path() / "variables.json", dir.path() / "action-logs.jsonl");
}

// A press that names the layout it was made on ("layoutId", as the layout
// frames carry it) runs that layout's button, its two-state switch included,
// whichever layout is active; one whose layout or button is gone runs nothing,
// is not logged and gets a failed result, and the connection goes on. Without
// "layoutId" a press runs on the active layout, as always.
TEST(StartedLanServer, PressesRunOnTheLayoutTheyAreBoundTo) {
  TempDir dir;
  auto store = read_grid_layout_store_value(nlohmann::json::parse(R"({"version":1,"activeLayoutId":"a","layouts":[
    {"id":"a","name":"A","layout":{"version":1,"columns":2,"rows":1,"style":{},"buttons":[
      {"label":"A switch","action":{"type":"multi_action_switch","initialStateOn":false,
        "onSteps":[{"delayMs":0,"action":{"type":"set_variable","name":"SWITCH","value":"on"}}],
        "offSteps":[{"delayMs":0,"action":{"type":"set_variable","name":"SWITCH","value":"off"}}]}},
      {"label":"A target","action":{"type":"set_variable","name":"HIT","value":"a"}}]}},
    {"id":"b","name":"B","layout":{"version":1,"columns":1,"rows":1,"style":{},"buttons":[
      {"label":"B only","action":{"type":"set_variable","name":"HIT","value":"b"}}]}}]})"));
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  auto variables = std::make_shared<SharedUserVariables>();
  auto state = started_state(dir, *store, variables);
  LiveServer server(state);
  WsClient client(server.port());
  client.send_text(R"({"type":"auth","token":"ABC123"})");
  // Layout frames carry the active layout's id, here "a".
  EXPECT_NE(client.read_text().find(R"(,"layoutId":"a",)"), std::string::npos);
  client.read_text();
  ASSERT_TRUE(wait_until([&] { return state->broadcast_sender->receiver_count() == 1; }));
  // Switches the active layout, broadcasts it and reads the frame, checking that it names the new
  // id.
  const auto activate = [&](const char* id) {
    GridLayoutStore changed = *store;
    changed.active_layout_id = id;
    state->grid_layouts->replace(changed);
    broadcast_grid_layout(*state);
    EXPECT_NE(client.read_text().find(std::string(R"(,"layoutId":")") + id + R"(",)"), std::string::npos);
  };
  const auto press = [&](const std::string& payload) {
    client.send_text(R"({"type":"grid/press","payload":)" + payload + "}");
    return client.read_text();
  };
  const auto result = [](int index, const std::string& message, bool ok) {
    return R"({"payload":{"index":)" + std::to_string(index) + R"(,"message":")" + message + R"(","ok":)" +
           (ok ? "true" : "false") + R"(},"type":"grid/action_result"})";
  };

  // With "b" active, presses bound to "a" still run a's buttons: index 1 sets HIT to a, and the
  // switch, starting off, turns on.
  activate("b");
  EXPECT_EQ(press(R"({"index":1,"layoutId":"a"})"), result(1, "Variable HIT set.", true));
  EXPECT_EQ(variables->read().at("HIT"), "a");
  EXPECT_EQ(press(R"({"index":0,"trigger":"tap","layoutId":"a"})"), result(0, "Variable SWITCH set.", true));
  EXPECT_EQ(variables->read().at("SWITCH"), "on");
  // A gone layout, an index that b lacks (in object or array form) and an empty id each get a
  // failed result, with nothing run and nothing logged, and the connection stays usable.
  for (const auto& [payload, index] : std::vector<std::pair<std::string, int>>{
           {R"({"index":0,"layoutId":"gone"})", 0},
           {R"({"index":1,"trigger":"release","layoutId":"b"})", 1},
           {R"([1,"hold","b"])", 1},
           {R"({"index":0,"layoutId":""})", 0}}) {
    EXPECT_EQ(press(payload), result(index, "The pressed button no longer exists.", false)) << payload;
  }
  // A null layoutId is not treated as absent; it is a bad payload.
  EXPECT_EQ(press(R"({"index":0,"layoutId":null})"),
            R"({"payload":{"code":"bad_request","message":"Invalid grid/press payload"},"type":"error"})");
  // Without the id: the active layout, with today's answers.
  EXPECT_EQ(press(R"({"index":1})"),
            R"({"payload":{"code":"bad_request","message":"Grid button index is out of range"},"type":"error"})");
  // Unbound index 0 on active "b" runs B only.
  EXPECT_EQ(press(R"({"index":0})"), result(0, "Variable HIT set.", true));
  EXPECT_EQ(variables->read().at("HIT"), "b");
  // The switch's state is A's: the next press on A, unbound now, turns it off.
  activate("a");
  // The bound press on "a" turned the switch on, so this unbound press on the same button turns it
  // off.
  EXPECT_EQ(press(R"({"index":0})"), result(0, "Variable SWITCH set.", true));
  EXPECT_EQ(variables->read().at("SWITCH"), "off");

  std::vector<std::string> logged;
  for (const auto& entry : get_action_logs(*state->action_log)) {
    logged.push_back(entry.layout_id + ":" + entry.button_label + ":" + entry.trigger);
  }
  // Newest first. Only the four presses that ran are logged, each with trigger "tap", which is
  // also what a press without a trigger records.
  EXPECT_EQ(logged, (std::vector<std::string>{"a:A switch:tap", "b:B only:tap", "a:A switch:tap", "a:A target:tap"}));
}

}  // namespace
}  // namespace vontre::test

namespace vontre::test {
namespace {

// Presses that save the variables wait for their write on its own thread: with
// the store's update mutex held (as during a slow write), pressing clients
// outnumber the server's threads and another client is still answered. The
// queued changes are then written together, and each press answers after it.
TEST(StartedLanServer, VariableSavesDoNotHoldTheNetworkThreads) {
  TempDir dir;
  std::string buttons;
  for (int i = 0; i < 4; ++i) {
    if (i) buttons += ",";
    // Four buttons, each setting its own variable v0 to v3 to "on".
    buttons += R"({"label":"V","action":{"type":"set_variable","name":"v)" + std::to_string(i) + R"(","value":"on"}})";
  }
  auto store = read_grid_layout_store_value(nlohmann::json::parse(
      R"({"version":1,"activeLayoutId":"main","layouts":[{"id":"main","name":"Main","layout":{"version":1,"columns":4,"rows":1,"style":{},"buttons":[)" +
      buttons + "]}}]}"));
  ASSERT_TRUE(store.ok()) << store.error().to_string();
  auto variables = std::make_shared<SharedUserVariables>();
  auto state = started_state(dir, *store, variables);
  LiveServer server(state);
  auto connect = [&] {
    auto client = std::make_unique<WsClient>(server.port());
    client->send_text(R"({"type":"auth","token":"ABC123"})");
    // Reads the layout and brightness frames that follow authentication.
    client->read_text();
    client->read_text();
    return client;
  };
  std::vector<std::unique_ptr<WsClient>> pressers;
  for (int i = 0; i < 4; ++i) pressers.push_back(connect());
  auto reader = connect();

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, release = false;
  std::thread holder([&] {
    // Holds the variable store's update mutex until `release`. It returns an error, so its own
    // change is discarded and the map is left to the presses.
    auto kept = variables->update([&](UserVariableMap) -> Result<UserVariableMap> {
      std::unique_lock lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      return err("held");
    });
    EXPECT_FALSE(kept.ok());
  });
  {
    std::unique_lock lock(mutex);
    // Presses are sent only once the update is known to hold the mutex.
    changed.wait(lock, [&] { return held; });
  }
  for (int i = 0; i < 4; ++i) {
    pressers[i]->send_text(R"({"type":"grid/press","payload":{"index":)" + std::to_string(i) + "}}");
  }
  // Answered while four presses wait on the store, so those waits do not take the threads this
  // connection needs.
  reader->send_text(R"({"type":"grid/get"})");
  EXPECT_NE(reader->read_text().find(R"("type":"grid/layout")"), std::string::npos);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();
  // After the release, each press answers with its own variable's success message, with names
  // upper-cased to V0 through V3.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pressers[i]->read_text(), R"({"payload":{"index":)" + std::to_string(i) +
                                            R"(,"message":"Variable V)" + std::to_string(i) +
                                            R"( set.","ok":true},"type":"grid/action_result"})");
  }
  const UserVariableMap expected{{"V0", "on"}, {"V1", "on"}, {"V2", "on"}, {"V3", "on"}};
  EXPECT_EQ(variables->read(), expected);
  // The queued changes reach the file as well as memory.
  auto saved = load_variable_store(dir.path() / "variables.json");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value(), expected);
}

}  // namespace
}  // namespace vontre::test
