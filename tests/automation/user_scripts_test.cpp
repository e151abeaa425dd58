/*
 * Tests user scripts: validation limits, store updates and ordering, JSON readers and writers in
 * named and positional forms, the scripts file, and running scripts through a per-language
 * command. upsert_script_in_store and remove_script_from_store return the resulting store with
 * version 1, upsert sorting it newest first. run_script_and_wait captures both streams and the
 * exit code, while start_script_without_waiting only launches the child. POSIX-only runs use the
 * host's bash, node and python3 and a FIFO.
 */
#include "automation/user_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "automation/fifo_reader.h"
#endif

#include "common/env.h"
#include "common/temp_dir.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;

// Builds a bash script created at 0; fields follow UserScript's order id, name, language, code,
// created, updated.
UserScript script(std::string id, std::string name, std::int64_t updated = 0, std::string code = "echo hi") {
  return {std::move(id), std::move(name), UserScriptLanguage::bash, std::move(code), 0, updated};
}

// Limits: id at most 120 characters, name 72, code 20000, and whitespace-only values count as
// empty. The padded 120-character id in the last case is valid, so the id limit applies after
// trimming. An empty message marks a valid script.
TEST(UserScriptRules, ValidationTable) {
  const std::vector<std::pair<UserScript, std::string>> cases = {
      {script(" ", "n"), "Script id cannot be empty."},
      {script(std::string(121, 'i'), "n"),
       std::string("Script id '").append(121, 'i').append("' cannot exceed 120 characters.")},
      {script("a", "\t"), "Script name cannot be empty."},
      {script("a", std::string(73, 'n')), "Script name cannot exceed 72 characters."},
      {script("a", "n", 0, "  "), "Script code cannot be empty."},
      {script("a", "n", 0, std::string(20001, 'c')), "Script code cannot exceed 20000 characters."},
      {script(std::string(" ").append(120, 'i').append(" "), std::string(72, 'n'), 0, std::string(20000, 'c')), ""},
  };
  for (const auto& [s, message] : cases) {
    auto valid = validate_user_script(s);
    EXPECT_EQ(valid.ok(), message.empty()) << message;
    if (!valid.ok()) {
      EXPECT_EQ(valid.error(), message);
    }
  }
  // A store needs a positive version, ids distinct when compared exactly, and at most 400 scripts.
  EXPECT_EQ(validate_scripts_store({0, {}}).error(), "Scripts store version must be greater than 0.");
  EXPECT_EQ(validate_scripts_store({1, {script("a", "n"), script("a", "m")}}).error(),
            "Duplicate script id 'a' found.");
  EXPECT_TRUE(validate_scripts_store({1, {script("a", "n"), script("a ", "m")}}).ok()) << "ids compare untrimmed";
  UserScriptsStore full{1, {}};
  for (int i = 0; i < 401; ++i) full.scripts.push_back(script(std::to_string(i), "n"));
  EXPECT_EQ(validate_scripts_store(full).error(), "Scripts store cannot exceed 400 scripts.");
}

// Without an id, upsert adds a script with a generated id of the form script-<digits>-<8 hex
// digits> and equal created and updated times. Over-long input is cut rather than refused: the
// trimmed name to 72 characters, the code to 20000. The result has version 1, not 5, and "old",
// updated at 0, sorts last.
TEST(UserScriptStore, UpsertAddsUpdatesAndSorts) {
  UserScriptsStore store{5, {script("old", "Old", 0), script("recent", "Recent", 100)}};
  auto added = upsert_script_in_store(store, std::nullopt, "  " + std::string(100, 'n') + " ",
                                      UserScriptLanguage::python, std::string(25000, 'c'));
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added.value().version, 1);
  const UserScript& fresh = added.value().scripts.front();
  EXPECT_TRUE(std::regex_match(fresh.id, std::regex("script-[0-9]+-[0-9a-f]{8}"))) << fresh.id;
  EXPECT_EQ(fresh.created_at_ms, fresh.updated_at_ms);
  EXPECT_EQ(fresh.name, std::string(72, 'n'));
  EXPECT_EQ(fresh.code.size(), 20000u);
  EXPECT_EQ(added.value().scripts.back().id, "old");

  // The id is trimmed before lookup; the update keeps created_at 0 and moves the update time
  // forward.
  auto updated = upsert_script_in_store(added.value(), std::string_view(" old "), "A renamed",
                                        UserScriptLanguage::node, "x");
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value().scripts.front().id, "old");
  EXPECT_EQ(updated.value().scripts.front().created_at_ms, 0);
  EXPECT_GE(updated.value().scripts.front().updated_at_ms, fresh.updated_at_ms);

  auto missing = upsert_script_in_store(store, std::string_view("nope"), "n", UserScriptLanguage::bash, "x");
  EXPECT_EQ(missing.error(), "Script could not be found.");
  auto blank = upsert_script_in_store(store, std::nullopt, "   ", UserScriptLanguage::bash, "x");
  EXPECT_EQ(blank.error(), "Script name cannot be empty.");
}

// user_script_order puts larger updated_at_ms first, then names ignoring case (alpha, Beta, gamma,
// where byte order would put Beta first), and a prefix before the longer name.
TEST(UserScriptStore, OrderAndRemoval) {
  std::vector<UserScript> list = {script("g", "gamma", 5), script("b", "Beta", 5), script("a", "alpha", 5),
                                  script("z", "zulu", 9)};
  std::stable_sort(list.begin(), list.end(), user_script_order);
  EXPECT_EQ(list[0].id, "z");
  EXPECT_EQ(list[1].id, "a");
  EXPECT_EQ(list[2].id, "b");
  EXPECT_EQ(list[3].id, "g");
  EXPECT_TRUE(user_script_order(script("1", "ab", 1), script("2", "abc", 1)));

  // Removal trims the id, resets the version to 1 and fails on an unknown or blank id.
  UserScriptsStore store{3, {script("b", "B"), script("a", "A")}};
  auto removed = remove_script_from_store(store, " b ");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value(), (UserScriptsStore{1, {script("a", "A")}}));
  EXPECT_EQ(remove_script_from_store(removed.value(), "b").error(), "Script could not be found.");
  EXPECT_EQ(remove_script_from_store(store, " ").error(), "Script id cannot be empty.");
}

TEST(UserScriptJson, ReadersAndWriters) {
  // Text readers accept positional arrays and a single-key map as language; their errors carry
  // line and column, unlike the value readers below.
  auto read = read_user_script_text(R"(["i","n",{"node":null},"c"])");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), (UserScript{"i", "n", UserScriptLanguage::node, "c", 0, 0}));
  EXPECT_EQ(write_user_script_compact(read.value()),
            R"({"id":"i","name":"n","language":"node","code":"c","createdAtMs":0,"updatedAtMs":0})");
  EXPECT_EQ(read_user_script_text(R"(["i","n"])").error(),
            "invalid length 2, expected struct UserScript with 6 elements at line 1 column 9");
  EXPECT_EQ(read_scripts_store_text("[]").error(),
            "invalid length 0, expected struct UserScriptsStore with 2 elements at line 1 column 2");
  EXPECT_FALSE(read_user_script_language_value(nlohmann::json(1)).ok());
  EXPECT_NE(read_user_script_language_value(nlohmann::json(1)).error().find("string or map"), std::string::npos);
  EXPECT_EQ(read_user_script_language_value(nlohmann::json("Bash")).error(),
            "unknown variant `Bash`, expected one of `bash`, `node`, `python`");

  // The upsert id may be null but name is required; the positional form needs exactly four
  // elements.
  auto upsert = read_upsert_user_script_payload(nlohmann::json::parse(R"({"id":null,"code":"c"})"));
  EXPECT_EQ(upsert.error(), "missing field `name`");
  auto upsert_seq = read_upsert_user_script_payload(nlohmann::json::parse(R"([null,"n","python","c"])"));
  ASSERT_TRUE(upsert_seq.ok());
  EXPECT_FALSE(upsert_seq.value().id.has_value());
  EXPECT_EQ(read_upsert_user_script_payload(nlohmann::json::parse(R"([null,"n","python"])")).error(),
            "invalid length 3, expected struct UpsertUserScriptPayload with 4 elements");
  EXPECT_EQ(read_run_user_script_payload(nlohmann::json::parse(R"({"code":"c"})")).error(),
            "missing field `language`");
  auto run = read_run_user_script_payload(nlohmann::json::parse(R"(["bash","c"])"));
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.value(), (RunUserScriptPayload{UserScriptLanguage::bash, "c"}));

  EXPECT_EQ(serialize_script_run_result({false, -1, "o", "e", "Script failed with exit code -1."}),
            R"({"ok":false,"exitCode":-1,"stdout":"o","stderr":"e","message":"Script failed with exit code -1."})");
}

// Binary streams keep bytes exact, so a byte-order mark or trailing whitespace reaches the loader
// and compares back unchanged.
class ScriptsFile : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing_support::TempDir tmp_;
  fs::path dir_ = tmp_ / "scripts";
  fs::path path_ = dir_ / "scripts.json";
};

constexpr const char* kBuiltIn = "{\n  \"version\": 1,\n  \"scripts\": []\n}";

// kept means the file loads and stays byte-for-byte; otherwise it becomes kBuiltIn and the loaded
// store is empty. Unknown keys, a higher version and trailing whitespace are tolerated.
TEST_F(ScriptsFile, LoadTable) {
  struct Case {
    std::string text;
    bool kept;
  };
  const std::vector<Case> cases = {
      {R"({"version":2,"extra":{"a":[1]},"scripts":[{"id":"b","name":"B","language":"bash","code":"x"},)"
       R"({"id":"a","name":"A","language":"node","code":"y","updatedAtMs":5}]})",
       true},
      {"{\"version\":1}\n\t ", true},
      {R"({"version":0,"scripts":[]})", false},
      {"\xEF\xBB\xBF{\"version\":1}", false},
      {R"({"version":1} x)", false},
      {R"({"version":1,"scripts":[{"id":"a","name":"A","language":"bash","code":" "}]})", false},
      {R"({"version":1,"scripts":null})", false},
      {R"({"version":1,"version":1})", false},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto loaded = load_scripts_store(path_);
    ASSERT_TRUE(loaded.ok()) << c.text;
    EXPECT_EQ(read(), c.kept ? c.text : kBuiltIn) << c.text;
    if (!c.kept) {
      EXPECT_TRUE(loaded.value().scripts.empty());
    }
  }
  // Loading does not sort: "b" stays before the newer "a", and a missing updatedAtMs reads as 0.
  write(cases[0].text);
  auto loaded = load_scripts_store(path_);
  ASSERT_EQ(loaded.value().scripts.size(), 2u);
  EXPECT_EQ(loaded.value().scripts[0].id, "b") << "file order is kept";
  EXPECT_EQ(loaded.value().scripts[0].updated_at_ms, 0);
}

TEST_F(ScriptsFile, MissingFileGetsBuiltInStoreAndSaveWritesPretty) {
  auto loaded = load_scripts_store(path_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(read(), kBuiltIn);
  auto saved = save_scripts_store(path_, {1, {{"i", "n", UserScriptLanguage::python, "c", 1, 2}}});
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(read(),
            "{\n  \"version\": 1,\n  \"scripts\": [\n    {\n      \"id\": \"i\",\n      \"name\": \"n\",\n"
            "      \"language\": \"python\",\n      \"code\": \"c\",\n      \"createdAtMs\": 1,\n"
            "      \"updatedAtMs\": 2\n    }\n  ]\n}");
  EXPECT_EQ(save_scripts_store(path_, {0, {}}).error(), "Scripts store version must be greater than 0.");
}

// Code is the last argument, spaces included; on Windows bash runs through powershell and python
// through python, elsewhere bash skips startup files and python3 is used.
TEST(ScriptRuns, CommandsPerLanguage) {
#ifdef _WIN32
  EXPECT_EQ(build_script_command(UserScriptLanguage::bash, " x "),
            (ScriptCommand{"powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", " x "}}));
  EXPECT_EQ(build_script_command(UserScriptLanguage::python, "x"), (ScriptCommand{"python", {"-c", "x"}}));
#else
  EXPECT_EQ(build_script_command(UserScriptLanguage::bash, " x "),
            (ScriptCommand{"bash", {"--noprofile", "--norc", "-c", " x "}}));
  EXPECT_EQ(build_script_command(UserScriptLanguage::python, "x"), (ScriptCommand{"python3", {"-c", "x"}}));
#endif
  EXPECT_EQ(build_script_command(UserScriptLanguage::node, "x"), (ScriptCommand{"node", {"-e", "x"}}));
}

#ifndef _WIN32
// Linux only: the runtimes (bash, node, python3) are the build machine's.
TEST(ScriptRuns, RealRuntimesCaptureBothStreamsAndExitCode) {
  struct Case {
    UserScriptLanguage language;
    std::string code;
  };
  const std::vector<Case> cases = {
      {UserScriptLanguage::python, "  import sys; print('out \\u00e9'); print('err', file=sys.stderr); sys.exit(3)  "},
      {UserScriptLanguage::node, "console.log('out \\u00e9'); console.error('err'); process.exit(3)"},
      {UserScriptLanguage::bash, "echo 'out é'; echo err >&2; printf '\\xff' >&2; exit 3"},
  };
  for (const auto& c : cases) {
    auto run = run_script_and_wait(c.language, c.code);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_FALSE(run.value().ok);
    EXPECT_EQ(run.value().exit_code, 3);
    EXPECT_EQ(run.value().stdout_text, "out \xC3\xA9\n");
    EXPECT_TRUE(run.value().stderr_text.starts_with("err\n")) << run.value().stderr_text;
    EXPECT_EQ(run.value().message, "Script failed with exit code 3.");
  }
  // Each invalid byte run in the output becomes one replacement character.
  auto lossy = run_script_and_wait(UserScriptLanguage::bash, "printf 'a\\xffb\\xe2\\x82'");
  ASSERT_TRUE(lossy.ok());
  EXPECT_EQ(lossy.value().stdout_text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  auto fine = run_script_and_wait(UserScriptLanguage::bash, "true");
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(fine.value().ok);
  EXPECT_EQ(fine.value().message, "Script finished successfully.");
  EXPECT_EQ(run_script_and_wait(UserScriptLanguage::node, " \n ").error(), "Script code cannot be empty.");
}

#endif

TEST(ScriptRuns, MissingRuntime) {
  // PATH names a directory that does not exist, so no runtime is found; reset ends the override
  // right after both calls, before any assertion.
  std::optional<testing_support::ScopedEnv> path(std::in_place, "PATH", "/nonexistent-vontre-dir");
  auto run = run_script_and_wait(UserScriptLanguage::python, "print(1)");
  // Python: Windows has PowerShell in its system directories.
  auto start = start_script_without_waiting({"a", "My script", UserScriptLanguage::python, "print(1)", 0, 0});
  path.reset();
  ASSERT_FALSE(run.ok());
  EXPECT_TRUE(run.error().starts_with("Could not execute script runtime. Ensure it is installed. Details: "))
      << run.error();
  EXPECT_TRUE(run.error().ends_with(")")) << "the system's text ends with (os error N)";
  ASSERT_FALSE(start.ok());
  EXPECT_TRUE(start.error().starts_with("Could not start script 'My script': ")) << start.error();
}

#ifndef _WIN32
// Linux only: bash writes what it ran to a FIFO.
TEST(ScriptRuns, StartWithoutWaitingPassesStoredCodeUntrimmed) {
  const fs::path fifo = fs::temp_directory_path() / ("vontre-start-" + std::to_string(::getpid()));
  fs::remove(fifo);
  // mkfifo fails if the path exists, hence the removal first; the pid in the name keeps concurrent
  // runs apart.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A non-blocking open returns at once although no writer exists yet.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // $BASH_EXECUTION_STRING is the text bash received with -c, so the FIFO receives the exact code
  // passed.
  const std::string code = "  printf '%s' \"$BASH_EXECUTION_STRING\" > '" + fifo.string() + "'  ";
  ASSERT_TRUE(start_script_without_waiting(script("a", "n", 0, code)).ok());
  // The child runs on its own; its write to the FIFO is the condition waited for.
  const std::string received = read_fifo_until_closed(fd);
  ::close(fd);
  fs::remove(fifo);
  // Equality with the padded code shows the stored code is passed untrimmed; blank code is still
  // refused.
  EXPECT_EQ(received, code);
  EXPECT_EQ(start_script_without_waiting(script("a", "n", 0, " ")).error(), "Script code cannot be empty.");
}
#endif

}  // namespace
}  // namespace vontre
