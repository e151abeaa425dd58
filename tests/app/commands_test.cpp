// The 30 desktop commands through the headless shell's in-process call.
#include "app/commands.h"
#include "support/text.h"

#include "app_fixture.h"
#include "automation/executor.h"
#include "grid/grid_store.h"
#include "token/lan_token.h"

#include <atomic>
#include <random>
#include <thread>

namespace vontre {
namespace {

using nlohmann::json;
using testing_support::DesktopApp;
using testing_support::put;
using testing_support::slurp;
using Counter = testing_support::BroadcastCounter;

// Every test starts the desktop program at once, so each test body runs against a live headless
// shell over its own empty data directory.
class DesktopCommands : public DesktopApp {
 protected:
  // The base SetUp must run before start(): it points the data directory at the temporary one and
  // fills options_ with the fake probe, the hour-long watch period and no LAN server task, and
  // start() copies options_ into the setup closure.
  void SetUp() override {
    DesktopApp::SetUp();
    start();
  }
  // One smart-layout rule as the page sends it: the application name must equal appMatcher exactly
  // for the rule to switch to layoutId.
  json rule(const std::string& id, const std::string& layout, const std::string& app) {
    return {{"id", id}, {"appMatcher", app}, {"layoutId", layout}, {"matchType", "equals"}};
  }
};

TEST_F(DesktopCommands, NamesAndArgumentErrors) {
  // The name list is checked for its count and its last entry, so a command added or dropped
  // without updating the list fails here.
  EXPECT_EQ(kDesktopCommandNames.size(), 30u);
  EXPECT_EQ(kDesktopCommandNames.back(), "hold_grid_layouts");
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Names are matched exactly, so a different case or a suffix is not found. A JSON array or a
  // bare number counts as a missing key, not as a type error. 4294967296 is 2^32, one past the
  // largest u32, so it is refused like -1; 1.5 is refused by type.
  const Case cases[] = {
      {"Get_server_info", "{}", "Command Get_server_info not found"},
      {"get_server_info2", "{}", "Command get_server_info2 not found"},
      {"set_server_token", "{}",
       "invalid args `token` for command `set_server_token`: command set_server_token missing required key token"},
      {"set_server_token", "[\"ABCDEF\"]",
       "invalid args `token` for command `set_server_token`: command set_server_token missing required key token"},
      {"set_server_token", R"({"token":5})",
       "invalid args `token` for command `set_server_token`: invalid type: integer `5`, expected a string"},
      {"set_server_token", R"({"token":null})",
       "invalid args `token` for command `set_server_token`: invalid type: null, expected a string"},
      {"get_action_logs_page", R"({"page":-1})",
       "invalid args `page` for command `get_action_logs_page`: invalid value: integer `-1`, expected u32"},
      {"get_action_logs_page", R"({"page":1,"pageSize":4294967296})",
       "invalid args `pageSize` for command `get_action_logs_page`: invalid value: integer `4294967296`, expected u32"},
      {"get_action_logs_page", R"({"page":1.5})",
       "invalid args `page` for command `get_action_logs_page`: invalid type: floating point `1.5`, expected u32"},
      {"upload_media_asset", R"({"fileName":"a.png"})",
       "invalid args `dataUrl` for command `upload_media_asset`: command upload_media_asset missing required key dataUrl"},
      {"upload_media_asset", R"({"fileName":"a.png","dataUrl":"data:,","folderPath":3})",
       "invalid args `folderPath` for command `upload_media_asset`: invalid type: integer `3`, expected a string"},
      {"upsert_user_variable", R"({"name":"A"})",
       "invalid args `value` for command `upsert_user_variable`: command upsert_user_variable missing required key value"},
      {"run_user_script", "7",
       "invalid args `script` for command `run_user_script`: command run_user_script missing required key script"},
  };
  // Each case must fail with exactly its text, which is what the window shows.
  for (const Case& c : cases) {
    const shell::CommandAnswer answer = call(c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name << c.args;
    EXPECT_EQ(answer.text, c.error) << c.name << c.args;
  }
  // Record arguments fail with their reader's message inside the same frame.
  EXPECT_TRUE(error("set_grid_layout", {{"layout", nullptr}})
                  .starts_with("invalid args `layout` for command `set_grid_layout`: invalid type: null, expected "));
  // A record argument given as a string fails in its reader, and the message keeps the same prefix
  // as the plain arguments.
  EXPECT_TRUE(error("set_smart_layout_config", {{"config", "x"}})
                  .starts_with("invalid args `config` for command `set_smart_layout_config`: invalid type: string"));
  // Commands without arguments run with any JSON; the caller's "state" key is ignored.
  EXPECT_TRUE(call("get_server_dashboard", "[1,2]").ok);
  // A command without arguments ignores its input, so an array or a "state" key supplied by the
  // caller still runs.
  EXPECT_TRUE(call("get_server_dashboard", R"({"state":1})").ok);
}

TEST_F(DesktopCommands, ServerInfoDashboardAndTokens) {
  // The token already exists once the program has started, so it is read before asking for the
  // info.
  const std::string token = read_lan_token(server());
  const shell::CommandAnswer info = call("get_server_info");
  ASSERT_TRUE(info.ok);
  // The network address depends on the machine's interfaces, so the expected text takes it from
  // the state: quoted when present, null when absent.
  const std::string network = state().network_url ? "\"" + *state().network_url + "\"" : "null";
  EXPECT_EQ(info.text, R"({"port":3875,"token":")" + token + R"(","localUrl":"http://127.0.0.1:3875","networkUrl":)" +
                           network + "}");
  // No server task was started, so the dashboard reports the server as not running with zero
  // clients.
  EXPECT_EQ(call("get_server_dashboard").text,
            R"({"websocketServerRunning":false,"websocketClientCount":0,"lastServerError":null,"activeLayoutId":"default"})");
  // The dashboard names the active layout as the program holds it, so the window follows a switch.
  json store = add_second_layout();
  // Saving the store with "second" active must be visible in the next dashboard answer, not only
  // in the file.
  store["activeLayoutId"] = "second";
  ok("set_grid_layouts", {{"store", store}});
  EXPECT_EQ(ok("get_server_dashboard")["activeLayoutId"], "second");

  // Surrounding spaces and the newline are trimmed before the token is checked, and the trimmed
  // token is what the file and the server hold.
  EXPECT_EQ(ok("set_server_token", {{"token", "  QWE123 \n"}})["token"], "QWE123");
  EXPECT_EQ(slurp(data("lan-token.txt")), "QWE123");
  EXPECT_EQ(read_lan_token(server()), "QWE123");
  // Lower case, five characters and seven characters are each refused, and after each refusal the
  // file still holds the last valid token.
  for (const char* bad : {"qwe123", "QWE12", "QWE1234"}) {
    EXPECT_EQ(error("set_server_token", {{"token", bad}}), "Token must be exactly 6 characters using A-Z and 0-9 only");
    EXPECT_EQ(slurp(data("lan-token.txt")), "QWE123");
  }

  // A generated token passes the same check as a typed one and replaces both the file and the
  // server's copy.
  const json generated = ok("generate_server_token");
  const std::string fresh = generated["token"];
  EXPECT_TRUE(is_valid_lan_token(fresh)) << fresh;
  EXPECT_EQ(slurp(data("lan-token.txt")), fresh);
  EXPECT_EQ(read_lan_token(server()), fresh);
}

TEST_F(DesktopCommands, ActionLogs) {
  EXPECT_EQ(call("get_action_logs").text, "[]");
  // A null page gives page 1 with 100 items per page.
  const json page = ok("get_action_logs_page", {{"page", nullptr}});
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["pageSize"], 100);
  // The entry goes straight into the shared log through the server's sequence counter, as a button
  // press would add it.
  append_action_log_entry(action_log_of(server()), *server().action_log_seq, "default", "Default Layout", 0, "Open",
                          "tap", "open_url", true, "Opened");
  EXPECT_EQ(ok("get_action_logs").size(), 1u);
  // A page and a page size of 0 still return the one entry rather than an empty page.
  EXPECT_EQ(ok("get_action_logs_page", {{"page", 0}, {"pageSize", 0}})["items"].size(), 1u);
  EXPECT_EQ(ok("get_action_logs_stats")["totalCount"], 1);
  const json cleared = ok("clear_action_logs");
  EXPECT_EQ(cleared["totalCount"], 0);
  EXPECT_EQ(cleared["storageBytes"], 0);

  // A clear that fails answers its error, not statistics that look cleared.
  std::filesystem::remove(data("action-logs.jsonl"));
  // A directory where the log file should be makes the clear fail, and the answer must carry the
  // system's error instead of zeroed statistics.
  std::filesystem::create_directory(data("action-logs.jsonl"));
  const std::string failed = error("clear_action_logs");
  EXPECT_NE(failed.find("os error"), std::string::npos) << failed;
}

TEST_F(DesktopCommands, SetGridLayoutReplacesTheActiveLayoutAndBroadcasts) {
  // The counter subscribes before the change, so it counts only broadcasts caused by this test.
  Counter broadcasts(server());
  json layout = ok("get_grid_layout");
  layout["buttons"][0]["label"] = "Changed";
  const json answer = ok("set_grid_layout", {{"layout", layout}});
  EXPECT_EQ(answer["buttons"][0]["label"], "Changed");
  EXPECT_EQ(broadcasts.count(), 1u);
  // last() drains every queued text and keeps the newest, which must carry the new label to the
  // phones.
  EXPECT_NE(broadcasts.last()->find("\"Changed\""), std::string::npos);
  // The active layout's content is replaced in place: the store keeps one layout under its old
  // name.
  const GridLayoutStore stored = read_grid_layout_store(server());
  ASSERT_EQ(stored.layouts.size(), 1u);
  EXPECT_EQ(stored.layouts[0].name, "Default Layout");
  EXPECT_NE(slurp(data("grid-layout.json")).find("\"Changed\""), std::string::npos);

  // An invalid layout changes nothing.
  const std::string before = slurp(data("grid-layout.json"));
  // With its first button removed the layout is invalid, so neither the file nor the broadcast
  // count may change.
  layout["buttons"].erase(0);
  EXPECT_FALSE(error("set_grid_layout", {{"layout", layout}}).empty());
  EXPECT_EQ(slurp(data("grid-layout.json")), before);
  EXPECT_EQ(broadcasts.count(), 1u);
}

TEST_F(DesktopCommands, SetGridLayoutsReconcilesTheSmartLayoutRules) {
  json store = add_second_layout();
  // The rule is disabled, so saving it switches nothing; it only has to name "second" for the
  // reconcile below.
  ok("set_smart_layout_config", {{"config", {{"version", 1}, {"enabled", false}, {"rules", {rule("r1", "second", "Code.exe")}}}}});
  Counter broadcasts(server());

  // Dropping "second" from the store removes the rule that names it from memory and from
  // smart-layout.json, and the phones get exactly one broadcast.
  store["layouts"].erase(1);
  EXPECT_EQ(ok("set_grid_layouts", {{"store", store}})["layouts"].size(), 1u);
  EXPECT_EQ(ok("get_smart_layout_config")["rules"].size(), 0u);
  EXPECT_EQ(slurp(data("smart-layout.json")).find("r1"), std::string::npos);
  EXPECT_EQ(broadcasts.count(), 1u);

  // An active id that names no layout is refused.
  store["activeLayoutId"] = "missing";
  // The refusal comes before anything is stored, so the broadcast count stays at one.
  EXPECT_EQ(error("set_grid_layouts", {{"store", store}}), "Active layout id must match one saved layout.");
  EXPECT_EQ(broadcasts.count(), 1u);
}

// The editor sends the active id its copy was based on; while the copy still names that
// one, or no longer holds that layout, an active layout that the program chose since (a
// smart-layout switch) is kept.
TEST_F(DesktopCommands, SetGridLayoutsKeepsTheProgramsActiveLayoutUnlessTheEditorChangedIt) {
  // Each case sets the program's active id first, then sends the editor's copy with its own active
  // id, the base it loaded and possibly one layout removed.
  struct Case {
    const char* what;
    const char* program_active;  // the store's active id before the call
    const char* sent_active;
    std::optional<const char*> base;
    const char* dropped;  // the layout the sent store no longer holds, if any
    const char* stored;
  };
  // Case 1: the sent id equals the base, so the program's switch to "second" stands. Case 3:
  // "second" is gone from the sent store, so the sent "default" is stored. Case 5: the program
  // still has the base active, so the editor's "second" is taken. Case 7: with no base the sent id
  // always wins.
  const Case cases[] = {
      {"switched by the program, untouched by the editor", "second", "default", "default", nullptr, "second"},
      {"chosen by the editor", "second", "third", "default", nullptr, "third"},
      {"the program's layout deleted by the editor", "second", "default", "default", "second", "default"},
      {"the base's layout deleted by the editor, the program's kept", "third", "second", "default", "default", "third"},
      {"the base's layout deleted, no switch since", "default", "second", "default", "default", "second"},
      {"no switch since the copy was loaded", "default", "default", "default", nullptr, "default"},
      {"no base given", "second", "default", std::nullopt, nullptr, "default"},
  };
  // The store is made to hold three layouts, default, second and third, in that order.
  json store = add_second_layout();
  json third = store["layouts"][0];
  third["id"] = "third";
  third["name"] = "Third";
  store["layouts"].push_back(third);
  ok("set_grid_layouts", {{"store", store}});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh label per case proves that the sent layouts were stored and not just the active id.
    const std::string label = "Case " + std::to_string(++n);
    json program = store;
    program["activeLayoutId"] = c.program_active;
    ok("set_grid_layouts", {{"store", program}});
    json sent = store;
    sent["activeLayoutId"] = c.sent_active;
    // The label goes on "third" before any layout is dropped; whichever of the first two is
    // removed, "third" stays last, which is why the answer is read with back().
    sent["layouts"][2]["layout"]["buttons"][0]["label"] = label;
    if (c.dropped) {
      auto& layouts = sent["layouts"];
      for (auto it = layouts.begin(); it != layouts.end(); ++it) {
        if ((*it)["id"] == c.dropped) {
          layouts.erase(it);
          break;
        }
      }
    }
    json args = {{"store", sent}};
    // The base is sent only when the case has one, to cover the command without
    // baseActiveLayoutId.
    if (c.base) args["baseActiveLayoutId"] = *c.base;
    const json answer = ok("set_grid_layouts", args);
    EXPECT_EQ(answer["activeLayoutId"], c.stored);
    EXPECT_EQ(answer["layouts"].back()["layout"]["buttons"][0]["label"], label);
    EXPECT_EQ(read_grid_layout_store(server()).active_layout_id, c.stored);
    // Memory, the answer and the file must all name the same active layout.
    EXPECT_NE(slurp(data("grid-layout.json")).find(std::string("\"activeLayoutId\": \"") + c.stored + "\""),
              std::string::npos);
  }
  // A base of the wrong type is refused by the argument reader with the usual message.
  EXPECT_EQ(error("set_grid_layouts", {{"store", store}, {"baseActiveLayoutId", 7}}),
            "invalid args `baseActiveLayoutId` for command `set_grid_layouts`: invalid type: integer `7`, expected a string");
}

// The window's page hands its unstored copies over; they stay in memory until the program
// stores them itself (at the stop, after a web-process end): the newest valid one, with the
// program's own switch of the active layout kept as set_grid_layouts keeps it.
TEST_F(DesktopCommands, HeldLayoutsAreStoredOnlyWhenNoSaveDidIt) {
  json store = add_second_layout();
  // Holding must not touch the file, so its text is kept to compare with.
  const std::string file = slurp(data("grid-layout.json"));
  // Each held copy differs only in the first button's label, and hold_grid_layouts answers the
  // text null.
  auto held = [&](const std::string& label, std::optional<std::string> base = "default") {
    json copy = store;
    copy["layouts"][0]["layout"]["buttons"][0]["label"] = label;
    json args = {{"store", copy}};
    if (base) args["baseActiveLayoutId"] = *base;
    EXPECT_EQ(call("hold_grid_layouts", args.dump()).text, "null");
  };
  auto stored_label = [&] { return read_grid_layout_store(server()).layouts[0].layout.buttons[0].label; };

  held("Held once");
  held("Held twice");
  EXPECT_EQ(slurp(data("grid-layout.json")), file);  // memory only
  // The program switches the active layout meanwhile (a smart-layout rule).
  json program = store;
  program["activeLayoutId"] = "second";
  // The switch goes through the shared store directly, not through a command, so it plays the part
  // of the program and leaves the held copies in place.
  ASSERT_TRUE(grid_layout_store_of(server())
                  .update([&](const GridLayoutStore&) {
                    return save_grid_layout_store(data("grid-layout.json"), *read_grid_layout_store_value(program));
                  })
                  .ok());
  // Only the stop's own broadcast is counted from here on.
  Counter broadcasts(server());
  // The newest held copy is stored; its base was "default", so the program's later switch to
  // "second" survives.
  EXPECT_TRUE(store_held_grid_layouts(state()));
  EXPECT_EQ(stored_label(), "Held twice");
  EXPECT_EQ(read_grid_layout_store(server()).active_layout_id, "second");
  EXPECT_NE(slurp(data("grid-layout.json")).find("Held twice"), std::string::npos);
  EXPECT_EQ(broadcasts.count(), 1u);
  // Taken: a second call stores nothing.
  EXPECT_TRUE(store_held_grid_layouts(state()));
  EXPECT_EQ(broadcasts.count(), 1u);

  // A refused copy keeps the valid one before it, and the refusal is what the stop reports.
  held("Valid");
  // An empty label makes this copy invalid: the stop stores "Valid" and reports the empty-label
  // message.
  held("");
  const auto refused = store_held_grid_layouts(state());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Button 1 label cannot be empty.");
  EXPECT_EQ(stored_label(), "Valid");

  // A save that stored the page's copy ends what was held; one that was refused does not.
  held("Saved instead");
  json saved = store;
  saved["layouts"][0]["layout"]["buttons"][0]["label"] = "Saved";
  // A save that succeeds ends the held copy, so the next stop leaves "Saved" as it is.
  ok("set_grid_layouts", {{"store", saved}});
  EXPECT_TRUE(store_held_grid_layouts(state()));
  EXPECT_EQ(stored_label(), "Saved");
  held("Before the refusal");
  saved["layouts"][0]["layout"]["buttons"][0]["label"] = "";
  // The refused save acts as a refused copy after the held one: the stop stores "Before the
  // refusal" and reports the refusal.
  error("set_grid_layouts", {{"store", saved}});
  EXPECT_EQ(store_held_grid_layouts(state()).error(), "Button 1 label cannot be empty.");
  EXPECT_EQ(stored_label(), "Before the refusal");

  // A store that cannot be written keeps the copy held for a later try.
  held("Written later");
  std::filesystem::remove(data("grid-layout.json"));
  // A non-empty directory at the file's path makes the write fail; the copy stays held, and once
  // the directory is removed the next stop writes it.
  put(data("grid-layout.json/blocker"), "x");
  EXPECT_FALSE(store_held_grid_layouts(state()));
  std::filesystem::remove_all(data("grid-layout.json"));
  EXPECT_TRUE(store_held_grid_layouts(state()));
  EXPECT_EQ(stored_label(), "Written later");
  EXPECT_NE(slurp(data("grid-layout.json")).find("Written later"), std::string::npos);

  // A null store: the page discarded its edits.
  held("Discarded");
  // A null store drops what was held, so the stop leaves the last stored label in place.
  EXPECT_EQ(call("hold_grid_layouts", R"({"store":null})").text, "null");
  EXPECT_TRUE(store_held_grid_layouts(state()));
  EXPECT_EQ(stored_label(), "Written later");
  EXPECT_TRUE(error("hold_grid_layouts", {{"store", 5}}).starts_with("invalid args `store` for command `hold_grid_layouts`: "));
}

// A save answered ok is never undone by a stop that stores an older held copy, whichever
// comes first: the page holds A, then a save of B and the stop race from two threads, the
// stop at once or just after the save has replaced the store (a few microseconds on).
TEST_F(DesktopCommands, AStopNeverStoresAnOlderCopyOverASave) {
  const json store = add_second_layout();
  auto labelled = [&](const std::string& label) {
    json copy = store;
    copy["layouts"][0]["layout"]["buttons"][0]["label"] = label;
    return json{{"store", copy}, {"baseActiveLayoutId", "default"}}.dump();
  };
  SharedStore<GridLayoutStore>& layouts = grid_layout_store_of(server());
  // A fixed seed gives the same spin lengths on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 1500; ++round) {
    const std::string held = "Held " + std::to_string(round);
    const std::string saved = "Saved " + std::to_string(round);
    ASSERT_TRUE(call("hold_grid_layouts", labelled(held)).ok);
    // In three rounds out of four the stop waits for the save to replace the store; every fourth
    // round (round % 4 == 0) it stops at once.
    const bool after_the_replace = round % 4 != 0;
    const int spin = std::uniform_int_distribution<int>(0, 1000)(random);  // nanoseconds
    // The store's version changes when the save replaces it, which is what the wait below watches
    // for.
    const std::uint64_t version = layouts.version();
    // Each thread increments ready and busy-waits until both have, so the save and the stop start
    // as close together as possible.
    std::atomic<int> ready{0};
    shell::CommandAnswer answer;
    std::thread save([&] {
      ++ready;
      while (ready < 2) {
      }
      answer = call("set_grid_layouts", labelled(saved));
    });
    ++ready;
    while (ready < 2) {
    }
    if (after_the_replace) {
      // This busy-waits until the save has replaced the store, then spins 0 to 1000 nanoseconds
      // more to spread the stop over the moments that follow.
      while (layouts.version() == version) {
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(spin);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    const auto stopped = store_held_grid_layouts(state());
    save.join();
    ASSERT_TRUE(stopped) << stopped.error();
    ASSERT_TRUE(answer.ok) << answer.text;
    // In every round the saved label must be what ends up in memory and in the file, whichever ran
    // first.
    ASSERT_EQ(read_grid_layout_store(server()).layouts[0].layout.buttons[0].label, saved) << "round " << round;
    ASSERT_NE(slurp(data("grid-layout.json")).find("\"" + saved + "\""), std::string::npos) << "round " << round;
  }
}

TEST_F(DesktopCommands, FailedReconciliationStillTellsThePhones) {
  json store = add_second_layout();
  // The rule names "second", so removing that layout later forces a rewrite of smart-layout.json.
  ok("set_smart_layout_config", {{"config", {{"version", 1}, {"rules", {rule("r1", "second", "Code.exe")}}}}});
  // smart-layout.json cannot be replaced: a non-empty directory stands in its way.
  std::filesystem::remove(data("smart-layout.json"));
  // A directory holding a file cannot be replaced by the file write, so the reconcile fails.
  put(data("smart-layout.json/blocker"), "x");
  Counter broadcasts(server());

  store["layouts"].erase(1);
  // The command reports the failure, yet the new grid store is already in use and was broadcast,
  // while the rule list in memory stays as it was.
  EXPECT_FALSE(error("set_grid_layouts", {{"store", store}}).empty());
  EXPECT_EQ(read_grid_layout_store(server()).layouts.size(), 1u);  // in use
  EXPECT_EQ(broadcasts.count(), 1u);                                // and sent
  EXPECT_EQ(read_smart_layout_config(state()).rules.size(), 1u);   // unchanged in memory
}

TEST_F(DesktopCommands, SmartLayoutConfig) {
  add_second_layout();
  // A rule naming a layout id the store does not hold is refused with that id in the message.
  EXPECT_EQ(error("set_smart_layout_config", {{"config", {{"version", 1}, {"rules", {rule("r1", "nope", "Code.exe")}}}}}),
            "Smart layout rule 'r1' references unknown layout id 'nope'.");
  Counter broadcasts(server());
  // A rule for the current foreground application switches at once.
  const json saved = ok("set_smart_layout_config",
                        {{"config", {{"version", 1}, {"enabled", true}, {"rules", {rule(" r1 ", "second", "Explorer.exe")}}}}});
  EXPECT_EQ(saved["rules"][0]["id"], "r1");
  EXPECT_EQ(saved["version"], 1);
  EXPECT_EQ(ok("get_smart_layout_config"), saved);
  EXPECT_EQ(read_grid_layout_store(server()).active_layout_id, "second");
  EXPECT_NE(slurp(data("grid-layout.json")).find("\"activeLayoutId\": \"second\""), std::string::npos);
  EXPECT_EQ(broadcasts.count(), 1u);
}

TEST_F(DesktopCommands, MediaLibrary) {
  EXPECT_EQ(call("list_media_assets").text, "[]");
  // The backslash becomes a slash and the spaces are trimmed; the answer lists the parent folder
  // and the new folder.
  EXPECT_EQ(call("create_media_folder", R"({"folderPath":" Backgrounds\\2024 "})").text, R"(["Backgrounds","Backgrounds/2024"])");
  EXPECT_EQ(error("create_media_folder", {{"folderPath", "  "}}), "Folder path cannot be empty.");
  // A ".." segment is refused as a folder path.
  EXPECT_EQ(error("create_media_folder", {{"folderPath", "a/../b"}}), "Folder path is invalid.");
  EXPECT_EQ(error("upload_media_asset", {{"fileName", "x.png"}, {"dataUrl", "data:image/png;base64,"}}),
            "Asset payload is empty.");

  // The stored name is lowercased with spaces turned into hyphens and a suffix added, and the MIME
  // type comes from the data URL.
  const json asset = ok("upload_media_asset", {{"fileName", "Holiday Photo.PNG"},
                                               {"dataUrl", "data:image/png;base64,iVBORw0KGgo="},
                                               {"folderPath", "Backgrounds"}});
  EXPECT_EQ(asset["folderPath"], "Backgrounds");
  EXPECT_EQ(asset["mimeType"], "image/png");
  EXPECT_TRUE(asset["fileName"].get<std::string>().starts_with("holiday-photo-"));
  const json root_asset = ok("upload_media_asset", {{"fileName", "a.gif"},
                                                    {"dataUrl", "data:image/gif;base64,R0lGOA=="},
                                                    {"folderPath", nullptr}});
  EXPECT_EQ(root_asset["folderPath"], "");
  EXPECT_EQ(ok("list_media_assets").size(), 2u);
  // A folder that holds an asset cannot be deleted; the root cannot be deleted at all.
  EXPECT_EQ(error("delete_media_folder", {{"folderPath", "Backgrounds"}}),
            "Folder is not empty. Delete or move assets first.");
  EXPECT_EQ(error("delete_media_folder", {{"folderPath", ""}}), "Root folder cannot be deleted.");
  // Deleting the empty subfolder answers the folders that remain.
  EXPECT_EQ(call("delete_media_folder", R"({"folderPath":"Backgrounds/2024"})").text, R"(["Backgrounds"])");
}

TEST_F(DesktopCommands, DeletingAnAssetByAnUnnormalisedIdStripsItsReferences) {
  const json asset = ok("upload_media_asset", {{"fileName", "bg.png"},
                                               {"dataUrl", "data:image/png;base64,iVBORw0KGgo="},
                                               {"folderPath", "a"}});
  const std::string url = asset["urlPath"];
  json layout = ok("get_grid_layout");
  layout["style"]["backgroundMediaUrl"] = url;
  layout["buttons"][1]["style"]["backgroundMediaUrl"] = url;
  ok("set_grid_layout", {{"layout", layout}});
  Counter broadcasts(server());

  // Spaces and a backslash around the stored id must still find the asset, and the delete clears
  // its URL from both the layout style and the button style, with one broadcast.
  const std::string spaced = "  a\\" + asset["fileName"].get<std::string>() + " ";
  EXPECT_EQ(call("delete_media_asset", json{{"assetId", spaced}}.dump()).text, "[]");
  const GridLayout stored = read_active_grid_layout(server());
  EXPECT_EQ(stored.style.background_media_url, "");
  EXPECT_EQ(stored.buttons[1].style.background_media_url, "");
  EXPECT_EQ(broadcasts.count(), 1u);

  // The second delete finds nothing, a ".." id is refused, and neither sends a broadcast.
  EXPECT_EQ(error("delete_media_asset", {{"assetId", spaced}}), "Asset not found.");
  EXPECT_EQ(error("delete_media_asset", {{"assetId", "../x.png"}}), "Invalid asset id.");
  EXPECT_EQ(broadcasts.count(), 1u);
}

TEST_F(DesktopCommands, UserScripts) {
  const json created = ok("upsert_user_script", {{"script", {{"name", "Hello"}, {"language", "bash"}, {"code", "echo hi"}}}});
  ASSERT_EQ(created["scripts"].size(), 1u);
  const std::string id = created["scripts"][0]["id"];
  EXPECT_EQ(ok("get_user_scripts_store"), created);
  EXPECT_EQ(read_user_scripts_store(state()).scripts.size(), 1u);
  // The state's store and the server's user_scripts are one store, so one upsert shows in both.
  EXPECT_EQ(server().user_scripts->read().scripts.size(), 1u);  // the same shared store

  // A button that runs it.
  json layout = ok("get_grid_layout");
  layout["buttons"][0]["action"] = {{"type", "run_script"}, {"scriptId", id}};
  ok("set_grid_layout", {{"layout", layout}});
  Counter broadcasts(server());

  EXPECT_EQ(error("delete_user_script", {{"scriptId", "nope"}}), "Script could not be found.");
  // Deleting a script turns the buttons that ran it into "none" and broadcasts the changed layout
  // once.
  EXPECT_EQ(ok("delete_user_script", {{"scriptId", id}})["scripts"].size(), 0u);
  EXPECT_EQ(ok("get_grid_layout")["buttons"][0]["action"]["type"], "none");
  EXPECT_EQ(broadcasts.count(), 1u);

#ifndef _WIN32  // Linux only: bash is the build machine's
  // The script runs at once without being saved, and its standard output comes back in the answer.
  const json run = ok("run_user_script", {{"script", {{"language", "bash"}, {"code", "echo hi"}}}});
  EXPECT_EQ(run["ok"], true);
  EXPECT_EQ(run["stdout"], "hi\n");
#endif
}

TEST_F(DesktopCommands, UserVariables) {
  // " mode " is trimmed and upper-cased to MODE; a null previousName creates a new variable.
  json snapshot = ok("upsert_user_variable", {{"name", " mode "}, {"value", "work"}, {"previousName", nullptr}});
  ASSERT_EQ(snapshot["userVariables"].size(), 1u);
  EXPECT_EQ(snapshot["userVariables"][0], (json{{"name", "MODE"}, {"value", "work"}}));
  // The snapshot always carries the six system variables beside the user ones.
  EXPECT_EQ(snapshot["systemVariables"].size(), 6u);
  EXPECT_EQ(server().user_variables->read().at("MODE"), "work");
  EXPECT_NE(slurp(data("variables.json")).find("MODE"), std::string::npos);

  // previousName MODE renames it, so the store still holds one variable, now PLACE.
  snapshot = ok("upsert_user_variable", {{"name", "PLACE"}, {"value", "home"}, {"previousName", "MODE"}});
  ASSERT_EQ(snapshot["userVariables"].size(), 1u);
  EXPECT_EQ(snapshot["userVariables"][0]["name"], "PLACE");
  EXPECT_EQ(ok("get_variables_snapshot"), snapshot);

  // The name check runs before the value is used, so "1X" fails on its first character.
  EXPECT_EQ(error("upsert_user_variable", {{"name", "1X"}, {"value", ""}}), "Variable name must start with A-Z.");
  // A name that is not there deletes nothing. "place" is normalised to PLACE, so it removes the
  // variable.
  EXPECT_EQ(ok("delete_user_variable", {{"name", "NOT_THERE"}})["userVariables"].size(), 1u);
  EXPECT_EQ(ok("delete_user_variable", {{"name", "place"}})["userVariables"].size(), 0u);
}

TEST_F(DesktopCommands, LaunchCommandAndInstalledApplications) {
  // Without a display the dialog cannot open: the same answer as a cancel.
  EXPECT_EQ(call("pick_launch_command").text, "null");
#ifndef _WIN32  // Linux only: XDG application entries (Windows asks PowerShell's Get-StartApps)
  // XDG_DATA_HOME is the temporary directory, so these entries are found. Names are trimmed, "A"
  // from two files appears once, the blank name is dropped, and byte order puts "A" before "a".
  for (const auto& [file, name] : {std::pair{"b", "b"}, {"A", " A "}, {"a", "a"}, {"A2", "A"}, {"empty", " "}})
    put(dir() / "applications" / (std::string(file) + ".desktop"),
        std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n");
  EXPECT_EQ(call("list_installed_applications").text, R"(["A","a","b"])");
#endif
}

TEST_F(DesktopCommands, CommandsAndPressesNeverLoseEachOthersVariables) {
  constexpr int writes = 25;
  // Presses write PRESS_i through the executor on the shared map while the main thread writes
  // DESK_i through the command; every one of the 50 must survive in memory and in the file.
  std::thread presses([&] {
    for (int i = 0; i < writes; ++i)
      ASSERT_TRUE(execute_set_variable_action(*server().user_variables, state().variables_path,
                                              "PRESS_" + std::to_string(i), "x"));
  });
  for (int i = 0; i < writes; ++i) ok("upsert_user_variable", {{"name", "DESK_" + std::to_string(i)}, {"value", "y"}});
  presses.join();
  EXPECT_EQ(read_user_variables(state()).size(), 2u * writes);
  EXPECT_EQ(load_variable_store(state().variables_path)->size(), 2u * writes);
}

TEST(InstalledApplicationNames, LinesAreTrimmedSortedAndDecoded) {
  // Lines split on CRLF, empty lines and the duplicate "A" are dropped, and the result is sorted.
  EXPECT_EQ(normalize_installed_application_names({"b\r\nA\r\na\r\nA\r\n\r\n"}),
            (std::vector<std::string>{"A", "a", "b"}));
  // A lone byte that is not valid UTF-8 becomes one U+FFFD replacement character.
  EXPECT_EQ(normalize_installed_application_names({"Caf\xE9"}), (std::vector<std::string>{"Caf\xEF\xBF\xBD"}));
  // One replacement character per ill-formed sequence, not per byte.
  const std::string fffd = "\xEF\xBF\xBD";
  // A truncated three-byte sequence becomes one replacement, and the byte after it is kept.
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a" + fffd + "z");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), fffd);
  // ED A0 is not a valid start of a sequence, so each of the three bytes is replaced separately;
  // an overlong C0 pair gives two replacements, and the well-formed sequence after it is kept.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), fffd + fffd + fffd);
  EXPECT_EQ(utf8_lossy("\xC0\xAF\xE2\x82\xAC"), fffd + fffd + "\xE2\x82\xAC");
}

}  // namespace
}  // namespace vontre
