/*
 * Checks the three writers of layout data. The indented file form must match a fixture byte for
 * byte. The compact reply form has no whitespace outside strings and keeps keys in declaration
 * order. The generic JSON value, when dumped, lists keys in byte order. Every form must read back
 * to an equal store or layout, and a store read from text is written back with every field under
 * camelCase keys, with unknown keys dropped.
 */
#include "grid/grid_layout_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "grid/grid_validation.h"
#include "grid_test_util.h"

namespace vontre {
namespace {

using namespace testing_grid;

std::string fixture(const std::string& name) {
  // Binary mode keeps line endings as stored, so the byte comparison sees the fixture exactly. The
  // directory comes from the GRID_FIXTURES macro.
  std::ifstream in(std::string(GRID_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A store that uses every kind of record and action.
GridLayoutStore sample_store() {
  GridLayout l;
  l.version = 3;
  l.columns = 2;
  l.rows = 1;
  l.style = {"#123456", "/media/bg.png"};
  // The label holds a quote, a backslash, a newline and raw escaped bytes, so the fixture pins how
  // strings are escaped.
  GridButton first = button("Say \"hi\"\\\n\xC3\xA9\x01", ga::LaunchApp{"notepad", {}});
  first.interactions.on_hold =
      GridAction{ga::MultiActionSwitch{{step(250, ga::BrightnessAdjust{-5})}, {step(0, ga::SetVariable{"MODE", "x"})}, false}};
  first.style = {"", "", GridHorizontalAlign::left, GridVerticalAlign::bottom, 20};
  GridButton second = button("B", ga::MultiAction{{step(1, ga::RunScript{"s1"}), step(2, ga::OpenUrl{"https://x/"})}});
  second.interactions.on_tap = GridAction{ga::BrightnessSet{40}};
  second.interactions.on_release = GridAction{ga::None{}};
  l.buttons = {first, second};
  // Store version 2 and layout version 3 are distinct, so writing one in place of the other would
  // show in the output.
  GridLayoutStore s = store_of(l, "main");
  s.version = 2;
  s.layouts[0].name = "Main";
  return s;
}

TEST(GridLayoutWriter, FileFormIsByteExact) {
  EXPECT_EQ(write_grid_layout_store_pretty(sample_store()), fixture("sample-store.json"));
}

TEST(GridLayoutWriter, FileFormOfTheDefaultStoreAndEmptyLists) {
  // The default store's text must start with its version at two spaces of indentation. It must
  // also show the layout's style key at eight spaces with an empty background color.
  const std::string text = write_grid_layout_store_pretty(default_grid_layout_store());
  EXPECT_EQ(text.substr(0, 16), "{\n  \"version\": 1");
  EXPECT_NE(text.find("\n        \"style\": {\n          \"backgroundColor\": \"\","), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // Fields in order: version, columns, rows, style, buttons; with no buttons, the list is written
  // as [].
  GridLayoutStore empty = store_of(GridLayout{1, 1, 1, {}, {}});
  EXPECT_NE(write_grid_layout_store_pretty(empty).find("\"buttons\": []"), std::string::npos);
}

TEST(GridLayoutWriter, ReplyFormIsCompactInDeclarationOrder) {
  const GridLayoutStore store = sample_store();
  const std::string reply = serialize_grid_layout_store_reply(store);
  // Outside strings: no white space at all.
  bool in_string = false;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    // A quote toggles in_string unless a single backslash precedes it. After a double backslash
    // the backslash itself was escaped, so the quote still counts.
    if (reply[i] == '"' && (i == 0 || reply[i - 1] != '\\' || (i >= 2 && reply[i - 2] == '\\'))) in_string = !in_string;
    if (!in_string) {
      EXPECT_TRUE(reply[i] != ' ' && reply[i] != '\n' && reply[i] != '\t') << i;
    }
  }
  // rfind at 0 tests for a prefix: store keys come in declaration order, version, activeLayoutId,
  // layouts.
  EXPECT_EQ(reply.rfind(R"({"version":2,"activeLayoutId":"main","layouts":[{"id":"main","name":"Main","layout":)", 0), 0u);
  EXPECT_NE(serialize_grid_layout_reply(store.layouts[0].layout)
                .find(R"({"type":"multi_action_switch","onSteps":[{"delayMs":250,"action":)"
                      R"({"type":"brightness_adjust","delta":-5}}],"offSteps":)"),
            std::string::npos);
}

TEST(GridLayoutWriter, ValueFormKeepsKeysInByteOrder) {
  GridLayout l = sample_store().layouts[0].layout;
  // In the value dump every object lists keys by bytes: for example args, command, type for
  // launch_app, and unset interaction slots appear as null.
  const std::string text = dump_json_compact(grid_layout_to_json_value(l));
  EXPECT_EQ(text.rfind(R"({"buttons":[{"action":{"args":[],"command":"notepad","type":"launch_app"},)"
                       R"("interactions":{"onDoubleTap":null,"onHold":{"initialStateOn":false,"offSteps":)"
                       R"([{"action":{"name":"MODE","type":"set_variable","value":"x"},"delayMs":0}],)"
                       R"("onSteps":[{"action":{"delta":-5,"type":"brightness_adjust"},"delayMs":250}],)"
                       R"("type":"multi_action_switch"},"onPress":null,"onRelease":null,"onTap":null},)",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(R"("style":{"backgroundColor":"","backgroundMediaUrl":"","titleFontSize":20,)"
                      R"("titleHorizontalAlign":"left","titleVerticalAlign":"bottom"}})"),
            std::string::npos);
  const std::string tail =
      R"(],"columns":2,"rows":1,"style":{"backgroundColor":"#123456","backgroundMediaUrl":"/media/bg.png"},"version":3})";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// Both the sample and the default store must survive the file form and the reply form. Each layout
// must also survive the value form, both directly and after being dumped and parsed again.
TEST(GridLayoutWriter, EveryFormReadsBackEqual) {
  for (const GridLayoutStore& store : {sample_store(), default_grid_layout_store()}) {
    auto from_file = parse_grid_layout_store(write_grid_layout_store_pretty(store));
    ASSERT_TRUE(from_file) << from_file.error().to_string();
    EXPECT_EQ(*from_file, store);
    auto from_reply = parse_grid_layout_store(serialize_grid_layout_store_reply(store));
    ASSERT_TRUE(from_reply);
    EXPECT_EQ(*from_reply, store);
    for (const auto& saved : store.layouts) {
      auto from_value = read_grid_layout_object(grid_layout_to_json_value(saved.layout));
      ASSERT_TRUE(from_value) << from_value.error().to_string();
      EXPECT_EQ(*from_value, saved.layout);
      // The value form also survives the text it is sent as.
      auto sent = parse_json_value(dump_json_compact(grid_layout_to_json_value(saved.layout)));
      ASSERT_TRUE(sent);
      EXPECT_EQ(*read_grid_layout_object(*sent), saved.layout);
    }
  }
}

// The input uses snake_case keys, kind index 6 in a step, and an unknown extra key. It must be
// written back with camelCase keys and the kind name run_script. The missing offSteps must appear
// as an empty list, unset interactions as null and the style as its defaults, center, center and
// 16, while extra is not written at all.
TEST(GridLayoutWriter, ReadRecordsAreWrittenWithEveryFieldAndTheirOwnKeys) {
  auto store = parse_grid_layout_store(
      R"({"version":1,"activeLayoutId":"a","layouts":[{"id":"a","name":"A","layout":{"version":1,"columns":1,)"
      R"("rows":1,"extra":1,"buttons":[{"label":"x","action":{"type":"multi_action_switch","on_steps":)"
      R"([{"delay_ms":3,"action":[6,"s"]}],"initial_state_on":true}}]}}]})");
  ASSERT_TRUE(store) << store.error().to_string();
  const std::string reply = serialize_grid_layout_store_reply(*store);
  EXPECT_NE(reply.find(R"("action":{"type":"multi_action_switch","onSteps":[{"delayMs":3,"action":)"
                       R"({"type":"run_script","scriptId":"s"}}],"offSteps":[],"initialStateOn":true},)"
                       R"("interactions":{"onTap":null,"onDoubleTap":null,"onHold":null,"onPress":null,"onRelease":null},)"
                       R"("style":{"backgroundColor":"","backgroundMediaUrl":"","titleHorizontalAlign":"center",)"
                       R"("titleVerticalAlign":"center","titleFontSize":16}})"),
            std::string::npos)
      << reply;
  EXPECT_EQ(reply.find("extra"), std::string::npos);
}

}  // namespace
}  // namespace vontre
