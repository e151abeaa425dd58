/*
 * Checks the grid validators' rules and the exact message each failure gives. Most tests start
 * from a valid value, apply one edit from a table, and expect either success (an empty message) or
 * one message. Many edits break two rules at once, so the tables also pin down which rule is
 * checked first. Messages name where the fault sits, as in Button 1 hold action step 2 step 1,
 * with buttons and steps counted from 1.
 */
#include "grid/grid_validation.h"

#include <gtest/gtest.h>

#include <functional>

#include "grid/grid_layout_writer.h"
#include "grid_test_util.h"

namespace vontre {
namespace {

using namespace testing_grid;

GridAction multi(std::vector<GridActionStep> steps) { return ga::MultiAction{std::move(steps)}; }
std::vector<GridActionStep> steps(std::size_t n, GridAction a = ga::None{}) {
  return std::vector<GridActionStep>(n, step(0, a));
}
// n multi-actions nested in each other, the innermost step running none.
GridAction nest(int n) {
  GridAction a = ga::None{};
  for (int i = 0; i < n; ++i) a = multi({step(0, a)});
  return a;
}

TEST(GridValidation, StoreRulesInOrder) {
  using Edit = std::function<void(GridLayoutStore&)>;
  // Adds a valid 1x1 layout under the given id and name, for the rules that compare layouts.
  auto second = [](GridLayoutStore& s, std::string id, std::string name) {
    s.layouts.push_back(SavedGridLayout{std::move(id), std::move(name), single(ga::None{})});
  };
  // The table shows that saved ids are trimmed before the length, duplicate and match checks: 81
  // letters between blanks are reported without the blanks, and " default " duplicates default.
  // The active id is not trimmed, since " default" fails to match, and ids that differ only in
  // case are distinct.
  struct Case {
    const char* what;
    Edit edit;
    const char* message;  // empty: valid
  } cases[] = {
      {"valid", [](GridLayoutStore&) {}, ""},
      {"version 0 before everything", [](GridLayoutStore& s) { s.version = 0; s.layouts.clear(); },
       "Layout store version must be greater than 0."},
      {"no layouts", [](GridLayoutStore& s) { s.layouts.clear(); }, "At least one layout must exist."},
      {"blank active id", [](GridLayoutStore& s) { s.active_layout_id = " \xE3\x80\x80"; },
       "Active layout id cannot be empty."},
      {"blank layout id", [](GridLayoutStore& s) { s.layouts[0].id = "\t"; }, "Layout id cannot be empty."},
      {"long id", [](GridLayoutStore& s) { s.layouts[0].id = " " + std::string(81, 'i') + " "; },
       "Layout id 'iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii' exceeds 80 characters."},
      {"80-character id of multi-byte letters",
       [](GridLayoutStore& s) {
         // 80 repeats of a two-byte sequence make 160 bytes yet pass, so the 80 limit counts
         // characters, not bytes; the active id is set too so it still matches.
         std::string id;
         for (int i = 0; i < 80; ++i) id += "\xC3\xA9";
         s.layouts[0].id = id;
         s.active_layout_id = id;
       },
       ""},
      {"duplicate trimmed id", [&](GridLayoutStore& s) { second(s, " default ", "Other"); },
       "Duplicate layout id 'default' found."},
      {"ids differ by case", [&](GridLayoutStore& s) { second(s, "Default", "Other"); }, ""},
      {"blank name", [](GridLayoutStore& s) { s.layouts[0].name = "  "; }, "Layout 'default' name cannot be empty."},
      {"long name", [](GridLayoutStore& s) { s.layouts[0].name = std::string(49, 'n'); },
       "Layout 'default' name cannot exceed 48 characters."},
      {"second layout invalid, active one fine",
       [&](GridLayoutStore& s) {
         // Layouts other than the active one are validated too.
         second(s, "b", "B");
         s.layouts[1].layout.rows = 0;
       },
       "Grid rows must be between 1 and 8."},
      {"second layout invalid and no active match",
       [&](GridLayoutStore& s) {
         // With both faults present the rows message wins, so layout contents are checked before
         // the active id is matched.
         second(s, "b", "B");
         s.layouts[1].layout.rows = 0;
         s.active_layout_id = "zzz";
       },
       "Grid rows must be between 1 and 8."},
      {"active id with a leading blank", [](GridLayoutStore& s) { s.active_layout_id = " default"; },
       "Active layout id must match one saved layout."},
      {"saved id between blanks matches", [](GridLayoutStore& s) { s.layouts[0].id = " default "; }, ""},
  };
  // Each case edits its own fresh store, so edits do not carry over.
  for (const auto& c : cases) {
    GridLayoutStore s = store_of(single(ga::None{}));
    c.edit(s);
    auto r = validate_grid_layout_store(s);
    // message is a C string, so an empty one is detected by its first character.
    if (*c.message == '\0') {
      // The conditional reads error() only when r failed.
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.message) << c.what;
    }
  }
}

TEST(GridValidation, LayoutRulesInOrder) {
  using Edit = std::function<void(GridLayout&)>;
  // The columns check comes before the button count, and the count message names columns x rows,
  // so 4 columns and 3 rows expect 12. A label's emptiness is judged after trimming but its length
  // before: 30 letters between two blanks (32 characters) pass, while 31 letters between blanks
  // (33) fail.
  struct Case {
    const char* what;
    Edit edit;
    const char* message;
  } cases[] = {
      {"default", [](GridLayout&) {}, ""},
      {"9 columns and a wrong count", [](GridLayout& l) { l.columns = 9; l.buttons.pop_back(); },
       "Grid columns must be between 1 and 8."},
      {"0 rows", [](GridLayout& l) { l.rows = 0; }, "Grid rows must be between 1 and 8."},
      {"15 buttons", [](GridLayout& l) { l.buttons.pop_back(); }, "Grid must contain exactly 16 buttons for a 4x4 layout."},
      {"4x3", [](GridLayout& l) { l.rows = 3; }, "Grid must contain exactly 12 buttons for a 4x3 layout."},
      {"grid colour", [](GridLayout& l) { l.style.background_color = std::string(33, 'c'); },
       "Grid background color cannot exceed 32 characters."},
      {"grid media", [](GridLayout& l) { l.style.background_media_url = std::string(2049, 'm'); },
       "Grid background media URL cannot exceed 2048 characters."},
      {"blank label", [](GridLayout& l) { l.buttons[1].label = " \t "; }, "Button 2 label cannot be empty."},
      {"30 characters between blanks", [](GridLayout& l) { l.buttons[0].label = " " + std::string(30, 'x') + " "; }, ""},
      {"33 characters", [](GridLayout& l) { l.buttons[0].label = " " + std::string(31, 'x') + " "; },
       "Button 1 label cannot exceed 32 characters."},
      {"main action before interactions",
       [](GridLayout& l) {
         // Both the main action and the on_tap slot are invalid; the main action's error is
         // reported, labelled tap action, so it is checked before the interactions.
         l.buttons[2].action = ga::BrightnessSet{101};
         l.buttons[2].interactions.on_tap = GridAction{ga::OpenUrl{""}};
       },
       "Button 3 tap action brightness value must be 0-100."},
      {"interaction contexts", [](GridLayout& l) { l.buttons[0].interactions.on_double_tap = GridAction{ga::OpenUrl{""}}; },
       "Button 1 double tap action URL cannot be empty."},
      {"unset slots are not checked, a none slot is valid",
       [](GridLayout& l) { l.buttons[0].interactions.on_release = GridAction{}; }, ""},
      {"action before style",
       [](GridLayout& l) {
         // The release action's error beats the out-of-range font size 9, so actions are checked
         // before button style.
         l.buttons[0].interactions.on_release = GridAction{ga::RunScript{" "}};
         l.buttons[0].style.title_font_size = 9;
       },
       "Button 1 release action script id cannot be empty."},
      {"button colour", [](GridLayout& l) { l.buttons[3].style.background_color = std::string(33, 'c'); },
       "Button 4 background color cannot exceed 32 characters."},
      {"button media", [](GridLayout& l) { l.buttons[3].style.background_media_url = std::string(2049, 'm'); },
       "Button 4 background media URL cannot exceed 2048 characters."},
      {"font 73", [](GridLayout& l) { l.buttons[0].style.title_font_size = 73; },
       "Button 1 title font size must be between 10 and 72."},
      {"font 10 and 72", [](GridLayout& l) { l.buttons[0].style.title_font_size = 10; l.buttons[1].style.title_font_size = 72; }, ""},
  };
  // Each case starts from the default 4x4 layout of 16 buttons.
  for (const auto& c : cases) {
    GridLayout l = default_grid_layout();
    c.edit(l);
    auto r = validate_grid_layout(l);
    if (*c.message == '\0') {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.message) << c.what;
    }
  }
}

TEST(GridValidation, ActionRules) {
  // nest(7) wraps seven multi-actions, and the message holds one step 1 per wrapper, so the depth
  // refusal is reported from inside the innermost step; nest(6) passes.
  const std::string seven_deep = "Button 1 tap action step 1 step 1 step 1 step 1 step 1 step 1 step 1 action nesting is too deep.";
  struct Case {
    GridAction action;
    std::string message;
  } cases[] = {
      {ga::BrightnessAdjust{0}, "Button 1 tap action brightness delta cannot be 0."},
      {ga::BrightnessAdjust{-101}, "Button 1 tap action brightness delta must be between -100 and 100."},
      {ga::BrightnessAdjust{-100}, ""},
      {ga::BrightnessAdjust{100}, ""},
      {ga::BrightnessSet{100}, ""},
      {ga::BrightnessSet{101}, "Button 1 tap action brightness value must be 0-100."},
      {ga::OpenUrl{" \n "}, "Button 1 tap action URL cannot be empty."},
      {ga::OpenUrl{"HTTP://x"}, "Button 1 tap action URL must start with http:// or https://."},
      {ga::OpenUrl{"ftp://x"}, "Button 1 tap action URL must start with http:// or https://."},
      {ga::OpenUrl{"http://"}, ""},
      {ga::OpenUrl{"  https://x  "}, ""},
      {ga::LaunchApp{" ", {}}, "Button 1 tap action command cannot be empty."},
      {ga::LaunchApp{"c", std::vector<std::string>(12, "a")}, ""},
      {ga::LaunchApp{"c", std::vector<std::string>(13, "a")}, "Button 1 tap action command has too many args."},
      {ga::SetVariable{" my_var ", ""}, ""},
      {ga::SetVariable{"A1", ""}, ""},
      {ga::SetVariable{"  ", ""}, "Button 1 tap action variable name cannot be empty."},
      {ga::SetVariable{std::string(65, 'a'), ""}, "Button 1 tap action variable name cannot exceed 64 characters."},
      {ga::SetVariable{std::string(64, 'a'), std::string(4096, 'v')}, ""},
      {ga::SetVariable{"1A", ""}, "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {ga::SetVariable{"_A", ""}, "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {ga::SetVariable{"A-B", ""}, "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {ga::SetVariable{"\xC3\xA4", ""}, "Button 1 tap action variable name must use A-Z, 0-9 and underscores."},
      {ga::SetVariable{"A", std::string(4097, 'v')}, "Button 1 tap action variable value cannot exceed 4096 characters."},
      {ga::RunScript{"\t"}, "Button 1 tap action script id cannot be empty."},
      {ga::RunScript{std::string(120, 's')}, ""},
      {ga::RunScript{std::string(121, 's')}, "Button 1 tap action script id cannot exceed 120 characters."},
      {multi({}), "Button 1 tap action multi action must contain at least one step."},
      {multi(steps(24)), ""},
      {multi(steps(25)), "Button 1 tap action multi action cannot exceed 24 steps."},
      {multi({step(60000, ga::None{})}), ""},
      {multi({step(60001, ga::OpenUrl{""})}), "Button 1 tap action step 1 delay must be between 0 and 60000ms."},
      {multi({step(0, ga::None{}), step(0, ga::OpenUrl{""})}), "Button 1 tap action step 2 URL cannot be empty."},
      {ga::MultiActionSwitch{{}, {}, false}, "Button 1 tap action switch on-sequence must contain at least one step."},
      {ga::MultiActionSwitch{steps(1), {}, false}, "Button 1 tap action switch off-sequence must contain at least one step."},
      {ga::MultiActionSwitch{steps(25), steps(25), false}, "Button 1 tap action switch on-sequence cannot exceed 24 steps."},
      {ga::MultiActionSwitch{steps(1), steps(25), false}, "Button 1 tap action switch off-sequence cannot exceed 24 steps."},
      {ga::MultiActionSwitch{steps(1), {step(0, ga::None{}), step(0, ga::BrightnessAdjust{0})}, true},
       "Button 1 tap action step 2 brightness delta cannot be 0."},
      {nest(6), ""},
      {nest(7), seven_deep},
  };
  for (const auto& c : cases) {
    auto r = validate_grid_layout(single(c.action));
    if (c.message.empty()) {
      // On an unexpected refusal, the failing action is printed as a whole pretty store, followed
      // by the error.
      EXPECT_TRUE(r) << write_grid_layout_store_pretty(store_of(single(c.action))) << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r) << c.message;
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

// A bad step's context grows by one step N for each multi-action it sits in, and interaction slots
// use their own label, here hold.
TEST(GridValidation, ContextsGrowWithNesting) {
  GridLayout l = default_grid_layout();
  l.buttons[2].action = multi({step(0, ga::None{}), step(0, ga::OpenUrl{""})});
  EXPECT_EQ(validate_grid_layout(l).error(), "Button 3 tap action step 2 URL cannot be empty.");
  GridLayout hold = default_grid_layout();
  hold.buttons[0].interactions.on_hold =
      GridAction{multi({step(0, ga::None{}), step(0, multi({step(0, ga::RunScript{""})}))})};
  EXPECT_EQ(validate_grid_layout(hold).error(), "Button 1 hold action step 2 step 1 script id cannot be empty.");
  // The button and step indexes passed in are zero-based and printed plus one, so 4 gives Button 5
  // and 2 gives step 3.
  EXPECT_EQ(validate_grid_action_step(step(70000, ga::None{}), 4, "press action", 2, 1).error(),
            "Button 5 press action step 3 delay must be between 0 and 60000ms.");
}

// The default store is valid and holds one layout with id default, and its sixteenth button
// carries only the label Button 16 with a default action.
TEST(GridValidation, Defaults) {
  const GridLayoutStore store = default_grid_layout_store();
  EXPECT_TRUE(validate_grid_layout_store(store));
  ASSERT_EQ(store.layouts.size(), 1u);
  EXPECT_EQ(store.active_layout_id, "default");
  EXPECT_EQ(store.layouts[0].name, "Default Layout");
  const GridLayout& l = store.layouts[0].layout;
  ASSERT_EQ(l.buttons.size(), 16u);
  EXPECT_EQ(l.buttons[0], button("Brightness -10", ga::BrightnessAdjust{-10}));
  EXPECT_EQ(l.buttons[5], button("Brightness 100", ga::BrightnessSet{100}));
  EXPECT_EQ(l.buttons[6], button("Open Vontre", ga::OpenUrl{std::string(vontre_product_url())}));
  EXPECT_EQ(l.buttons[7], button("Open Local UI", ga::OpenUrl{"http://127.0.0.1:3875"}));
  EXPECT_EQ(l.buttons[15], button("Button 16"));
  EXPECT_EQ(std::string(vontre_product_url()).rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace vontre
