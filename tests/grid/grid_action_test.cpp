/*
 * Checks that the two action readers, action_from_text over raw JSON text and action_from_value
 * over the same string on the value path, accept the same spellings of a GridAction and refuse the
 * same inputs with identical messages. An action may be an object tagged by a "type" key or an
 * array whose first element names the kind. Field names may be snake_case or camelCase, and a
 * numeric kind index is accepted only inside a step's action. The paths differ only when the same
 * key is written twice: the text reader refuses it, while the value path keeps the later
 * occurrence. The last test checks that copying a nested action copies every level.
 */
#include "grid/grid_action.h"

#include <gtest/gtest.h>

#include "grid_test_util.h"

namespace vontre {
namespace {

using namespace testing_grid;

// Wraps steps in a MultiAction so the case tables can write nested multi actions as a single
// expression.
GridAction multi(std::vector<GridActionStep> steps) { return ga::MultiAction{std::move(steps)}; }

TEST(GridActionReader, ReadsTheSameOnTextAndValuePaths) {
  // Each case must read on both paths to the same value. The cases cover key order, the array
  // form, the largest and smallest i16 and the largest u8 value, both name styles, omitted
  // optional fields, ignored unknown keys (even repeated ones) and the kind index 3 read as
  // open_url inside a step.
  struct Case {
    const char* json;
    GridAction expected;
  } cases[] = {
      {R"({"url":"http://x","type":"open_url"})", ga::OpenUrl{"http://x"}},
      {R"({"type":"none","delta":5})", ga::None{}},
      {R"(["none"])", ga::None{}},
      {R"(["open_url","http://x"])", ga::OpenUrl{"http://x"}},
      {R"(["launch_app","cmd"])", ga::LaunchApp{"cmd", {}}},
      {R"({"type":"launch_app","command":"c","args":["a","b"]})", ga::LaunchApp{"c", {"a", "b"}}},
      {R"({"type":"brightness_adjust","delta":32767})", ga::BrightnessAdjust{32767}},
      {R"({"type":"brightness_adjust","delta":-32768})", ga::BrightnessAdjust{-32768}},
      {R"({"type":"brightness_set","value":255})", ga::BrightnessSet{255}},
      {R"({"type":"set_variable","name":"n","value":"v"})", ga::SetVariable{"n", "v"}},
      {R"({"type":"run_script","script_id":"s"})", ga::RunScript{"s"}},
      {R"({"type":"multi_action"})", multi({})},
      {R"({"type":"multi_action_switch"})", ga::MultiActionSwitch{}},
      {R"({"type":"multi_action_switch","on_steps":[{"delay_ms":5,"action":{"type":"none"}}],"initial_state_on":true})",
       ga::MultiActionSwitch{{step(5, ga::None{})}, {}, true}},
      {R"(["multi_action_switch",[],[[1,["none"]]]])", ga::MultiActionSwitch{{}, {step(1, ga::None{})}, false}},
      {R"({"type":"multi_action","steps":[[10,{"type":"open_url","url":"u"}]]})", multi({step(10, ga::OpenUrl{"u"})})},
      {R"({"type":"multi_action","steps":[{"action":[3,"u"]}]})", multi({step(0, ga::OpenUrl{"u"})})},
      {R"({"type":"multi_action","steps":[{"action":{"url":"u","type":3}}]})", multi({step(0, ga::OpenUrl{"u"})})},
      {R"({"type":"open_url","url":"u","delta":"x","steps":null})", ga::OpenUrl{"u"}},
      {R"({"type":"open_url","url":"u","x":1,"x":2})", ga::OpenUrl{"u"}},
      {R"({"type":"multi_action","steps":[{"delayMs":4294967295,"action":{"type":"none"}}]})",
       multi({step(4294967295u, ga::None{})})},
  };
  // Each failure message prints the JSON and, for a failed read, the reader's error, so the broken
  // spelling can be found.
  for (const auto& c : cases) {
    auto t = action_from_text(c.json);
    // ASSERT returns from the whole test on the first failing case, so *t below is reached only
    // after a successful read.
    ASSERT_TRUE(t) << c.json << ": " << t.error().to_string();
    EXPECT_EQ(*t, c.expected) << c.json;
    // The same string goes through the value path, whose result must match the text path exactly.
    auto v = action_from_value(c.json);
    ASSERT_TRUE(v) << c.json << ": " << v.error().to_string();
    EXPECT_EQ(*v, c.expected) << c.json;
  }
}

// Both paths must refuse each input. The text error's message field must equal the expected text
// and carry a nonzero line. The value error's to_string must equal the bare message, so the value
// path attaches no position.
TEST(GridActionReader, RefusesOnTextAndValuePaths) {
  // The accepted kind names, in the order every unknown-variant message lists them.
  const std::string names =
      "expected one of `none`, `brightness_adjust`, `brightness_set`, `open_url`, `launch_app`, `set_variable`, "
      "`run_script`, `multi_action`, `multi_action_switch`";
  // The cases show several rules. Kind names match exactly, without case folding or trimming.
  // Integers outside i16 or u8 are refused, not wrapped. Floats are refused even when whole. Array
  // forms must have exactly the fields of their variant. A snake_case and a camelCase spelling of
  // one field count as a duplicate. A kind index of 9 or more is out of range, because there are
  // nine kinds.
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {"null", "invalid type: null, expected internally tagged enum GridAction"},
      {R"("open_url")", "invalid type: string \"open_url\", expected internally tagged enum GridAction"},
      {"5", "invalid type: integer `5`, expected internally tagged enum GridAction"},
      {"{}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"Open_url"})", "unknown variant `Open_url`, " + names},
      {R"({"type":" none"})", "unknown variant ` none`, " + names},
      {R"({"type":"NONE","url":5})", "unknown variant `NONE`, " + names},
      {R"({"type":3,"url":"u"})", "invalid type: integer `3`, expected variant identifier"},
      {R"([3,"u"])", "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":"brightness_adjust","delta":32768})", "invalid value: integer `32768`, expected i16"},
      {R"({"type":"brightness_adjust","delta":-32769})", "invalid value: integer `-32769`, expected i16"},
      {R"({"type":"brightness_adjust","delta":1.0})", "invalid type: floating point `1.0`, expected i16"},
      {R"({"type":"brightness_adjust"})", "missing field `delta`"},
      {R"({"type":"brightness_set","value":256})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"brightness_set","value":-1})", "invalid value: integer `-1`, expected u8"},
      {R"(["brightness_set"])", "invalid length 0, expected struct variant GridAction::BrightnessSet with 1 element"},
      {R"(["set_variable","n"])", "invalid length 1, expected struct variant GridAction::SetVariable with 2 elements"},
      {R"(["launch_app"])", "invalid length 0, expected struct variant GridAction::LaunchApp with 2 elements"},
      {R"(["none",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["open_url","u","v"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"launch_app","command":"c","args":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"launch_app","command":"c","args":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"open_url","url":null})", "invalid type: null, expected a string"},
      {R"({"type":"multi_action","steps":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"multi_action_switch","initialStateOn":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"run_script","scriptId":"a","script_id":"b"})", "duplicate field `scriptId`"},
      {R"({"type":"run_script"})", "missing field `scriptId`"},
      {R"({"type":"multi_action","steps":[{"delayMs":4294967296,"action":{"type":"none"}}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"multi_action","steps":[{"delayMs":1,"delay_ms":1,"action":{"type":"none"}}]})",
       "duplicate field `delayMs`"},
      {R"({"type":"multi_action","steps":[[{"type":"none"}]]})", "invalid type: map, expected u32"},
      {R"({"type":"multi_action","steps":[[5]]})", "invalid length 1, expected struct GridActionStep with 2 elements"},
      {R"({"type":"multi_action","steps":[[5,["none"],1]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"multi_action","steps":[5]})", "invalid type: integer `5`, expected struct GridActionStep"},
      {R"({"type":"multi_action","steps":[{"action":{"type":9}}]})",
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {R"({"type":"multi_action","steps":[{"action":{"type":true}}]})",
       "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type":"multi_action","steps":[{"delayMs":1}]})", "missing field `action`"},
      {R"({"type":"multi_action","steps":[{"action":null}]})",
       "invalid type: null, expected internally tagged enum GridAction"},
  };
  for (const auto& c : cases) {
    auto t = action_from_text(c.json);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error().message, c.message) << c.json;
    // Every text error must carry a position, checked here through a nonzero line.
    EXPECT_NE(t.error().line, 0u) << c.json;
    auto v = action_from_value(c.json);
    ASSERT_FALSE(v) << c.json;
    EXPECT_EQ(v.error().to_string(), c.message) << c.json;
  }
}

// For a key repeated literally, the text reader reports a duplicate with line and column, while
// the value path reads the later occurrence. The open_url case shows this by yielding url b
// instead of a.
TEST(GridActionReader, RepeatedKeysFailInTextOnly) {
  struct Case {
    const char* json;
    const char* text_error;
    GridAction value_result;
  } cases[] = {
      {R"({"type":"none","type":"none"})", "duplicate field `type` at line 1 column 22", ga::None{}},
      {R"({"type":"open_url","url":"a","url":"b"})", "duplicate field `url` at line 1 column 39", ga::OpenUrl{"b"}},
      {R"({"type":"multi_action","steps":[{"action":{"type":"none","type":"none"}}]})",
       "duplicate field `type` at line 1 column 74", ga::MultiAction{{step(0, ga::None{})}}},
  };
  for (const auto& c : cases) {
    // For a text error, to_string appends the line and column to the message.
    EXPECT_EQ(action_from_text(c.json).error().to_string(), c.text_error) << c.json;
    auto v = action_from_value(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(*v, c.value_result) << c.json;
  }
}

TEST(GridActionReader, KindIsSettledBeforeTheRestIsRead) {
  // The wrong name is reported although the text after it is malformed.
  auto t = action_from_text(R"({"type":"nope", "url": ])");
  ASSERT_FALSE(t);
  // rfind starting at position 0 matches only at the start, so this checks the message begins with
  // the unknown-variant text and ignores the name list after it.
  EXPECT_EQ(t.error().message.rfind("unknown variant `nope`", 0), 0u);
}

// Each step holds its action behind an indirection (it is dereferenced with *). Changing a URL two
// MultiAction levels down in the copy must leave the original's URL as a, which shows the copy
// duplicated the inner actions instead of sharing them.
TEST(GridActionCopy, IsDeep) {
  GridAction original = multi({step(1, multi({step(2, ga::OpenUrl{"a"})}))});
  GridAction copy = original;
  auto& inner = std::get<ga::MultiAction>(*std::get<ga::MultiAction>(copy).steps[0].action);
  std::get<ga::OpenUrl>(*inner.steps[0].action).url = "b";
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::get<ga::OpenUrl>(
                *std::get<ga::MultiAction>(*std::get<ga::MultiAction>(original).steps[0].action).steps[0].action)
                .url,
            "a");
  // The copy still reports the kind of its outer variant.
  EXPECT_EQ(grid_action_kind_name(copy), "multi_action");
}

}  // namespace
}  // namespace vontre
