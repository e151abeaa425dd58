/*
 * Exercises the smart-layout config file and its JSON readers. A missing file is written as the
 * default config, a readable file is normalised in memory but left untouched on disk, and an
 * unusable file is moved aside under a "smart-layout.json.invalid-" name and replaced by the
 * default. Saving normalises, writes pretty JSON, and refuses an invalid config without altering
 * the existing file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/smart_layout_config.h"
#include "automation/smart_layout_test_util.h"
#include "support/json_reader.h"
#include "common/temp_files.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;

using testing_files::read_all;
using testing_files::write_all;

// path_ sits in a "nested" directory that does not exist at first, so load and save meet a missing
// parent.
class SmartLayoutFile : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    fs::create_directories(path_.parent_path());
    write_all(path_, text);
  }
  std::string read() const { return read_all(path_); }
  // Lists files a load moved aside; directory_iterator throws if path_'s directory does not exist,
  // so call it only after a load or write.
  std::vector<fs::path> set_aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path_.parent_path()))
      if (e.path().filename().string().starts_with("smart-layout.json.invalid-")) out.push_back(e.path());
    return out;
  }

  testing_files::TempDir dir_;
  // Relies on dir_ being constructed first, which holds because members initialise in declaration
  // order.
  fs::path path_ = dir_.path() / "nested" / "smart-layout.json";
};

// Expected default text: two-space indentation, no trailing newline.
constexpr const char* kDefaultFile =
    "{\n  \"version\": 1,\n  \"enabled\": false,\n  \"fallbackLayoutId\": \"default\",\n  \"rules\": []\n}";

// The second load reads back the first one's file and must neither rewrite it nor move it aside.
TEST_F(SmartLayoutFile, MissingFileWritesTheDefault) {
  auto loaded = load_smart_layout_config(path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_TRUE(smart_layout_config_eq(*loaded, default_smart_layout_config()));
  EXPECT_EQ(read(), kDefaultFile);
  auto again = load_smart_layout_config(path_);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(smart_layout_config_eq(*again, *loaded));
  EXPECT_EQ(read(), kDefaultFile);
  EXPECT_TRUE(set_aside().empty());
}

// In memory, version 7 becomes 1, ids are trimmed, " mode " becomes "MODE", "extra" is ignored, a
// three-element array is accepted as a rule, and missing fields default to focused_application,
// contains and enabled; the file keeps its text.
TEST_F(SmartLayoutFile, ValidFileIsUsedAndLeftAsItIs) {
  const std::string text =
      R"({"version": 7, "enabled": true, "fallbackLayoutId": " main ", "extra": [1,{}],
          "rules": [["r1", "chrome", "l1"],
                    {"id": " r2 ", "appMatcher": "x", "layoutId": "l2", "source": {"user_variable": null},
                     "matchType": "equals", "userVariableName": " mode "}]} )";
  write(text);
  auto loaded = load_smart_layout_config(path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->version, 1);
  EXPECT_TRUE(loaded->enabled);
  EXPECT_EQ(loaded->fallback_layout_id, "main");
  ASSERT_EQ(loaded->rules.size(), 2u);
  EXPECT_EQ(loaded->rules[0].source, SmartLayoutRuleSource::focused_application);
  EXPECT_EQ(loaded->rules[0].match_type, SmartLayoutMatchType::contains);
  EXPECT_TRUE(loaded->rules[0].enabled);
  EXPECT_EQ(loaded->rules[1].id, "r2");
  EXPECT_EQ(loaded->rules[1].user_variable_name, "MODE");
  EXPECT_EQ(loaded->rules[1].source, SmartLayoutRuleSource::user_variable);
  EXPECT_EQ(read(), text);
}

// Each text is rejected, yet the load succeeds with the default, rewrites the file and leaves
// exactly one copy of the original bytes. A repeated key is refused here although parse_json_value
// accepts one below.
TEST_F(SmartLayoutFile, UnusableFilesAreKeptAsideAndReplaced) {
  const char* cases[] = {
      R"({"version": 0})",                                             // fails normalisation
      R"({"version": 1, "version": 1})",                               // repeated key
      R"({"version": 256})",                                           // out of range
      R"({"version": 1, "rules": [{"id": "a", "app_matcher": "x", "layoutId": "l"}]})",  // snake_case key
      R"({"version": 1, "rules": [{"id": "a", "appMatcher": "x", "layoutId": "l", "source": "Window_title"}]})",
      "{\"version\": 1} x",                                            // trailing text
      "",
  };
  for (const char* text : cases) {
    // Clearing the directory drops the previous case's set-aside file, so the count of one covers
    // this case only.
    fs::remove_all(path_.parent_path());
    write(text);
    auto loaded = load_smart_layout_config(path_);
    ASSERT_TRUE(loaded.ok()) << text;
    EXPECT_TRUE(smart_layout_config_eq(*loaded, default_smart_layout_config())) << text;
    EXPECT_EQ(read(), kDefaultFile) << text;
    auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_EQ(read_all(aside[0]), text);
  }
}

// The save returns the normalised config and writes all eight rule fields in a fixed key order,
// enums as lower-case names.
TEST_F(SmartLayoutFile, SaveNormalisesAndRefusesInvalidConfigs) {
  SmartLayoutConfig config;
  config.version = 3;
  config.enabled = true;
  config.rules = {test::rule(" a ", "chrome", "l1")};
  config.rules[0].match_type = SmartLayoutMatchType::equals;
  config.rules[0].source = SmartLayoutRuleSource::browser_tab_url;
  auto saved = save_smart_layout_config(path_, config);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved->rules[0].id, "a");
  EXPECT_EQ(read(),
            "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"fallbackLayoutId\": \"\",\n  \"rules\": [\n    {\n"
            "      \"id\": \"a\",\n      \"appMatcher\": \"chrome\",\n      \"layoutId\": \"l1\",\n"
            "      \"browserTabUrlRegex\": \"\",\n      \"userVariableName\": \"\",\n      \"enabled\": true,\n"
            "      \"matchType\": \"equals\",\n      \"source\": \"browser_tab_url\"\n    }\n  ]\n}");
  auto reread = load_smart_layout_config(path_);
  ASSERT_TRUE(reread.ok());
  EXPECT_TRUE(smart_layout_config_eq(*reread, *saved));

  // Version 0 is refused and the file still loads as the earlier save, so a refused save writes
  // nothing.
  config.version = 0;
  auto refused = save_smart_layout_config(path_, config);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, IoErrorKind::invalid_input);
  EXPECT_EQ(refused.error().message, "Smart layout config version must be greater than 0.");
  EXPECT_TRUE(smart_layout_config_eq(*load_smart_layout_config(path_), *saved));
}

// path_ becomes a regular file, so treating it as a directory makes the save fail.
TEST_F(SmartLayoutFile, SaveReportsAnUnwritableDirectory) {
  write("not a directory");
  auto saved = save_smart_layout_config(path_ / "smart-layout.json", default_smart_layout_config());
  EXPECT_FALSE(saved.ok());
}

TEST(SmartLayoutJson, ValueReaderAndCompactWriter) {
  auto minimal = smart_layout_config_from_json_value(nlohmann::json::parse(R"({"version": 2})"));
  ASSERT_TRUE(minimal.ok());
  EXPECT_FALSE(minimal->enabled);
  EXPECT_EQ(minimal->fallback_layout_id, "");
  EXPECT_TRUE(minimal->rules.empty());

  // A parsed argument keeps a repeated key's last value.
  auto repeated = parse_json_value(R"({"version": 0, "version": 3})");
  ASSERT_TRUE(repeated.ok());
  auto last_wins = smart_layout_config_from_json_value(*repeated);
  ASSERT_TRUE(last_wins.ok());
  EXPECT_EQ(last_wins->version, 3);

  // Positional form is version, enabled, fallback id, rules, each rule listing its eight fields in
  // the order the compact writer emits them.
  auto from_array = smart_layout_config_from_json_value(
      nlohmann::json::parse(R"([1, true, "f", [["a", "b", "c", "", "", false, "equals", "window_title"]]])"));
  ASSERT_TRUE(from_array.ok()) << from_array.error().to_string();
  EXPECT_EQ(serialize_smart_layout_config(*from_array),
            R"({"version":1,"enabled":true,"fallbackLayoutId":"f","rules":[{"id":"a","appMatcher":"b",)"
            R"("layoutId":"c","browserTabUrlRegex":"","userVariableName":"","enabled":false,)"
            R"("matchType":"equals","source":"window_title"}]})");

  // Messages are compared verbatim, including backquotes and the u8 range wording for -1.
  struct Bad {
    const char* json;
    const char* message;
  };
  const Bad bad[] = {
      {R"({"enabled": true})", "missing field `version`"},
      {R"({"version": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"version": 1, "fallbackLayoutId": null})", "invalid type: null, expected a string"},
      {R"({"version": 1, "rules": [["a", "b"]]})", "invalid length 2, expected struct SmartLayoutRule with 8 elements"},
      {R"({"version": 1, "rules": [{"id": "a", "appMatcher": "b", "layoutId": "c", "matchType": "Equals"}]})",
       "unknown variant `Equals`, expected `equals` or `contains`"},
  };
  for (const auto& b : bad) {
    auto r = smart_layout_config_from_json_value(nlohmann::json::parse(b.json));
    ASSERT_FALSE(r.ok()) << b.json;
    EXPECT_EQ(r.error().message, b.message) << b.json;
  }
}

}  // namespace
}  // namespace vontre
