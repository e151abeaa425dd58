/*
 * Tests the user variable rules and store. It covers name validation and normalisation, and the
 * upsert, remove and map-check functions that return a new map or an error message. It also covers
 * the JSON file kept by load_variable_store and save_variable_store, and SharedUserVariables under
 * concurrent updates. Last is the snapshot that puts six system variables beside the user map. The
 * store functions take a map and return a Result, so a caller such as the update callback can
 * chain validation and saving and pass on the first error.
 */
#include "variables/user_variables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vontre {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  std::string input;
  std::string expected;  // the normalised name, or the error message
  bool ok;
};

// Names are trimmed of White_Space and uppercased before the checks, so " my_var " passes and 64
// lowercase letters pass as 64 capitals. After that, the first character must be A-Z and the rest
// A-Z, digits or underscore, with at most 64 characters.
TEST(VariableNames, ValidationTable) {
  const std::vector<NameCase> cases = {
      {" my_var ", "MY_VAR", true},
      {"1ABC", "Variable name must start with A-Z.", false},
      {"_A", "Variable name must start with A-Z.", false},
      {"MY-VAR", "Variable name must use only uppercase A-Z, digits, and underscores.", false},
      {"caf\xC3\xA9", "Variable name must use only uppercase A-Z, digits, and underscores.", false},
      {"   ", "Variable name cannot be empty.", false},
      {"", "Variable name cannot be empty.", false},
      {"\xE2\x80\x83x1\xE2\x80\x83", "X1", true},  // em spaces are White_Space
      {std::string(64, 'a'), std::string(64, 'A'), true},
      {std::string(65, 'A'), "Variable name cannot exceed 64 characters.", false},
  };
  for (const auto& c : cases) {
    auto result = validate_variable_name(c.input);
    ASSERT_EQ(result.ok(), c.ok) << c.input;
    // The ternary picks which side of the Result to compare, so one table covers both outcomes.
    EXPECT_EQ(c.ok ? result.value() : result.error(), c.expected) << c.input;
  }
}

TEST(VariableNames, NormalizeCutsAndKeepsOtherCharacters) {
  // normalize_variable_name only trims and uppercases ASCII letters; it keeps characters that
  // validation would refuse.
  EXPECT_EQ(normalize_variable_name("  my-var\xC3\xA9 "), "MY-VAR\xC3\xA9");
  // The cut is at 64 characters, not bytes: 63 letters plus the first of the two non-ASCII
  // characters.
  EXPECT_EQ(normalize_variable_name(std::string(63, 'a') + "\xC3\xA9\xC3\xA9"), std::string(63, 'A') + "\xC3\xA9");
  EXPECT_TRUE(is_system_variable_name("CURRENT_WINDOW_TITLE"));
  // The system-name check is case-sensitive, while the store functions normalise first and so
  // refuse "current_window_title".
  EXPECT_FALSE(is_system_variable_name("current_window_title"));
}

struct StoreCase {
  const char* what;
  std::string name;
  std::string value;
  std::optional<std::string> previous;
  std::string error;  // empty: success
};

// Every row must fail with its message. Values over 4096 characters are refused, and an empty or
// invalid previous name gets the same validation message as a new name.
TEST(UserVariableStore, UpsertRulesTable) {
  const UserVariableMap start = {{"OLD", "1"}, {"NEW", "2"}};
  const std::vector<StoreCase> cases = {
      {"system name", "current_window_title", "x", std::nullopt,
       "CURRENT_WINDOW_TITLE is a system variable and cannot be edited."},
      {"long value", "A", std::string(4097, 'v'), std::nullopt, "Variable value cannot exceed 4096 characters."},
      {"empty previous", "A", "x", std::string(""), "Variable name cannot be empty."},
      {"bad previous", "A", "x", std::string("9"), "Variable name must start with A-Z."},
      {"bad name", "9", "x", std::nullopt, "Variable name must start with A-Z."},
  };
  for (const auto& c : cases) {
    // The table holds std::string while upsert takes an optional string_view, so the view points
    // into the row, which outlives the call.
    std::optional<std::string_view> previous;
    if (c.previous) previous = *c.previous;
    auto result = upsert_variable_in_store(start, c.name, c.value, previous);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

TEST(UserVariableStore, UpsertCreatesChangesAndRenames) {
  const UserVariableMap start = {{"OLD", "1"}, {"NEW", "2"}};
  // The name is normalised but the value keeps its spaces, and an empty value is allowed below.
  auto created = upsert_variable_in_store(start, " my_var ", "  spaced  ", std::nullopt);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value().at("MY_VAR"), "  spaced  ");

  auto in_place = upsert_variable_in_store(start, "old", "", std::string_view("OLD"));
  ASSERT_TRUE(in_place.ok());
  EXPECT_EQ(in_place.value(), (UserVariableMap{{"OLD", ""}, {"NEW", "2"}}));

  // Renaming "old" onto the existing NEW drops OLD and overwrites NEW, leaving one entry.
  auto renamed_onto = upsert_variable_in_store(start, "NEW", "x", std::string_view("old"));
  ASSERT_TRUE(renamed_onto.ok());
  EXPECT_EQ(renamed_onto.value(), (UserVariableMap{{"NEW", "x"}}));

  // A previous name absent from the map is not an error; the new name is added, giving three
  // entries.
  auto renamed = upsert_variable_in_store(start, "FRESH", "y", std::string_view("MISSING"));
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed.value().size(), 3u);

  auto longest = upsert_variable_in_store({}, "A", std::string(4096, 'v'), std::nullopt);
  EXPECT_TRUE(longest.ok());
}

TEST(UserVariableStore, RemoveRules) {
  const UserVariableMap start = {{"A", "1"}};
  // The name is trimmed and uppercased before lookup, and removing an absent name returns the map
  // unchanged instead of failing.
  auto system = remove_variable_from_store(start, "current_window_title");
  ASSERT_FALSE(system.ok());
  EXPECT_EQ(system.error(), "CURRENT_WINDOW_TITLE is a system variable and cannot be deleted.");
  auto missing = remove_variable_from_store(start, "B");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.value(), start);
  auto removed = remove_variable_from_store(start, " a ");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value().empty());
}

TEST(UserVariableStore, MapCheckTable) {
  // An empty expected string means the map passes; otherwise it is the exact error. Names are
  // compared after normalising, so "abc" and "ABC" clash, and a system name such as
  // BROWSER_PROFILE_ID is reserved.
  const std::vector<std::pair<UserVariableMap, std::string>> cases = {
      {{{"A", "1"}, {"B", "2"}}, ""},
      {{{"abc", "1"}, {"ABC", "2"}}, "Duplicate variable name 'ABC' found."},
      {{{"BROWSER_PROFILE_ID", "1"}}, "BROWSER_PROFILE_ID is reserved for system variables."},
      {{{"A", std::string(4097, 'x')}}, "Variable 'A' value cannot exceed 4096 characters."},
      {{{"1A", ""}}, "Variable name must start with A-Z."},
  };
  for (const auto& [map, error] : cases) {
    auto checked = check_user_variable_map(map);
    EXPECT_EQ(checked.ok(), error.empty()) << error;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), error);
    }
  }
}

class VariablesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and test name keep runs from sharing a directory, which is wiped before and after
    // each test. path_ sits in a nested folder, so load and save must create it.
    dir_ = fs::temp_directory_path() /
           ("vontre-vars-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    path_ = dir_ / "nested" / "variables.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) {
    fs::create_directories(path_.parent_path());
    // Writes the bytes in binary mode with no newline translation, so each test controls the exact
    // content.
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t set_aside_count() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      // Counts the files load moved aside, which get the variables.json.invalid- prefix.
      if (entry.path().filename().string().starts_with("variables.json.invalid-")) ++n;
    }
    return n;
  }

  fs::path dir_;
  fs::path path_;
};

// What a missing or refused store is replaced with: version 1 and an empty list, pretty-printed
// with no trailing newline.
constexpr const char* kDefaultFile = "{\n  \"version\": 1,\n  \"userVariables\": []\n}";

TEST_F(VariablesFile, SaveWritesThePrettyForm) {
  // Entries are written sorted by name, so B given first comes out after A, and the quotes in the
  // value are escaped.
  auto saved = save_variable_store(path_, {{"B", "two"}, {"A", "\"one\""}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read(),
            "{\n  \"version\": 1,\n  \"userVariables\": [\n    {\n      \"name\": \"A\",\n      \"value\": "
            "\"\\\"one\\\"\"\n    },\n    {\n      \"name\": \"B\",\n      \"value\": \"two\"\n    }\n  ]\n}");
  // Save runs the same reserved-name check, so a system name is refused with the map-check
  // message.
  auto refused = save_variable_store(path_, {{"CURRENT_WINDOW_TITLE", ""}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "CURRENT_WINDOW_TITLE is reserved for system variables.");
}

TEST_F(VariablesFile, MissingFileWritesTheDefault) {
  auto loaded = load_variable_store(path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded.value().empty());
  EXPECT_EQ(read(), kDefaultFile);
  EXPECT_EQ(set_aside_count(), 0u);
}

TEST_F(VariablesFile, ValidFilesLoadUnchanged) {
  const std::vector<std::pair<std::string, UserVariableMap>> cases = {
      {R"({"version":1,"userVariables":[{"name":"abc","value":" v "}]})", {{"ABC", " v "}}},
      {R"({"userVariables":[["B","2"],{"value":"1","name":"A","x":null}],"version":7,"extra":[1]} )",
       {{"A", "1"}, {"B", "2"}}},
      {R"([1,[]])", {}},
  };
  for (const auto& [text, expected] : cases) {
    write(text);
    auto loaded = load_variable_store(path_);
    ASSERT_TRUE(loaded.ok()) << text;
    EXPECT_EQ(loaded.value(), expected) << text;
    EXPECT_EQ(read(), text) << "a valid file is not rewritten";
  }
  EXPECT_EQ(set_aside_count(), 0u);
}

TEST_F(VariablesFile, UnusableFilesAreSetAsideAndReplaced) {
  // Each text is refused: a duplicate after normalising, an over-long value, versions 0 and 300,
  // or a system name. So are a null value, a repeated key, a missing list, trailing text, bytes
  // before the opening brace, invalid UTF-8 in a value, and an array without the list.
  const std::vector<std::string> cases = {
      R"({"version":1,"userVariables":[{"name":"abc","value":""},{"name":"ABC","value":""}]})",
      R"({"version":1,"userVariables":[{"name":"A","value":")" + std::string(4097, 'x') + R"("}]})",
      R"({"version":0,"userVariables":[]})",
      R"({"version":300,"userVariables":[]})",
      R"({"version":1,"userVariables":[{"name":"CURRENT_WINDOW_TITLE","value":""}]})",
      R"({"version":1,"userVariables":[{"name":"A","value":null}]})",
      R"({"version":1,"version":1,"userVariables":[]})",
      R"({"version":1})",
      R"({"version":1,"userVariables":[]} x)",
      "\xEF\xBB\xBF{\"version\":1,\"userVariables\":[]}",
      "{\"version\":1,\"userVariables\":[{\"name\":\"A\",\"value\":\"\xFF\"}]}",
      R"([1])",
  };
  std::size_t n = 0;
  for (const auto& text : cases) {
    write(text);
    auto loaded = load_variable_store(path_);
    ASSERT_TRUE(loaded.ok()) << text;
    EXPECT_TRUE(loaded.value().empty()) << text;
    EXPECT_EQ(read(), kDefaultFile) << text;
    // Each refused file is moved aside under its own name, so the count grows by one per case and
    // no earlier copy is overwritten.
    EXPECT_EQ(set_aside_count(), ++n) << "the refused file is kept aside: " << text;
  }
}

TEST_F(VariablesFile, ConcurrentWritersLoseNoChange) {
  SharedUserVariables store;
  constexpr int kPerWriter = 40;
  // Two threads each add 40 distinct names through update, which passes the callback a copy of the
  // current map. A lost update would leave fewer than 80 names.
  auto writer = [&](char prefix) {
    for (int i = 0; i < kPerWriter; ++i) {
      // The prefix goes in front of the number, giving A0 to A39 and B0 to B39, so the two writers
      // never collide.
      const std::string name = std::to_string(i).insert(0, 1, prefix);
      auto result = store.update([&](UserVariableMap copy) -> Result<UserVariableMap> {
        auto changed = upsert_variable_in_store(std::move(copy), name, "v", std::nullopt);
        // A failed upsert is returned as it is, skipping the save.
        if (!changed.ok()) return changed;
        return save_variable_store(path_, changed.value());
      });
      ASSERT_TRUE(result.ok()) << result.error();
    }
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  a.join();
  b.join();
  EXPECT_EQ(store.read().size(), 2u * kPerWriter);
  auto loaded = load_variable_store(path_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), store.read()) << "the file holds the last write, which has every change";
}

TEST(VariablesSnapshotTest, SystemValuesAndJson) {
  // System values are trimmed, and missing or blank ones read "Unknown", while the user value
  // keeps its spaces. The six system entries come in a fixed order, and the JSON lists system
  // variables before user ones.
  const auto snapshot = build_variables_snapshot({{"A", " x "}}, "  code.exe ", std::string_view("   "),
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(snapshot.system_variables.size(), 6u);
  EXPECT_EQ(snapshot.system_variables[0], (VariableEntry{"CURRENT_FOCUSED_APPLICATION", "code.exe"}));
  EXPECT_EQ(snapshot.system_variables[1], (VariableEntry{"CURRENT_WINDOW_TITLE", "Unknown"}));
  EXPECT_EQ(snapshot.system_variables[5], (VariableEntry{"CURRENT_BROWSER_TAB_URL", "Unknown"}));
  EXPECT_EQ(serialize_variables_snapshot(snapshot),
            R"({"systemVariables":[{"name":"CURRENT_FOCUSED_APPLICATION","value":"code.exe"},)"
            R"({"name":"CURRENT_WINDOW_TITLE","value":"Unknown"},{"name":"BROWSER_PROFILE_ID","value":"Unknown"},)"
            R"({"name":"BROWSER_PROFILE_NAME","value":"Unknown"},{"name":"CURRENT_BROWSER_TAB_TITLE","value":"Unknown"},)"
            R"({"name":"CURRENT_BROWSER_TAB_URL","value":"Unknown"}],"userVariables":[{"name":"A","value":" x "}]})");
  // Here all four browser arguments are given, filling entries 2 to 5, and the profile id is
  // trimmed.
  const auto browser = build_variables_snapshot({}, "a", std::nullopt, std::string_view(" id "),
                                                std::string_view("n"), std::string_view("t"),
                                                std::string_view("https://x/"));
  EXPECT_EQ(browser.system_variables[2].value, "id");
  EXPECT_EQ(browser.system_variables[5].value, "https://x/");
}

}  // namespace
}  // namespace vontre
