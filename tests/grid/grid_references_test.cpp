/*
 * Checks how a button's action for a trigger is chosen, and how references to a script id or a
 * media path are removed from a store. Both strip functions return a copy and a changed flag. They
 * replace each matching action with none at any nesting depth, and they return a copy equal to the
 * input with the flag false when nothing matches. A store stripped of script references must still
 * validate.
 */
#include "grid/grid_references.h"

#include <gtest/gtest.h>

#include "grid/grid_validation.h"
#include "grid_test_util.h"

namespace vontre {
namespace {

using namespace testing_grid;

// With no interaction set, tap falls back to the main action and every other trigger gives none.
// Once set, each trigger returns its own slot.
TEST(ActionForTrigger, OnlyTapFallsBackToTheMainAction) {
  GridButton b = button("b", ga::OpenUrl{"http://main"});
  const GridTriggerKind all[] = {GridTriggerKind::tap, GridTriggerKind::double_tap, GridTriggerKind::hold,
                                 GridTriggerKind::press, GridTriggerKind::release};
  const GridAction unset_expected[] = {ga::OpenUrl{"http://main"}, ga::None{}, ga::None{}, ga::None{}, ga::None{}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(action_for_trigger(b, all[i]), unset_expected[i]) << i;

  // The aggregate order of interactions is tap, double tap, hold, press, release, matching all[],
  // so slot i holds i + 1.
  b.interactions = {GridAction{ga::BrightnessSet{1}}, GridAction{ga::BrightnessSet{2}}, GridAction{ga::BrightnessSet{3}},
                    GridAction{ga::BrightnessSet{4}}, GridAction{ga::BrightnessSet{5}}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(action_for_trigger(b, all[i]), GridAction{ga::BrightnessSet{static_cast<std::uint8_t>(i + 1)}}) << i;

  b.interactions.on_tap = GridAction{ga::None{}};  // a none slot does nothing, it does not fall back
  EXPECT_EQ(action_for_trigger(b, GridTriggerKind::tap), GridAction{ga::None{}});
}

// Changing the button after the call leaves the returned action as it was.
TEST(ActionForTrigger, ResultIsIndependentOfTheButton) {
  GridButton b = button("b", ga::MultiAction{{step(1, ga::OpenUrl{"http://a"})}});
  GridAction a = action_for_trigger(b, GridTriggerKind::tap);
  std::get<ga::OpenUrl>(*std::get<ga::MultiAction>(b.action).steps[0].action).url = "http://changed";
  EXPECT_EQ(std::get<ga::OpenUrl>(*std::get<ga::MultiAction>(a).steps[0].action).url, "http://a");
}

// Holds run_script ids that differ from s1 by padding, case and a longer suffix, plus s1 nested
// three multi actions deep and in both branches of a switch.
GridLayoutStore script_store() {
  GridLayout l;
  l.version = 1;
  l.columns = 4;
  l.rows = 1;
  l.buttons.push_back(button("1", ga::RunScript{" s1 "}));
  l.buttons.push_back(button("2", ga::RunScript{"S1"}));
  l.buttons.push_back(button("3", ga::MultiAction{{step(7, ga::RunScript{"s1"}), step(8, ga::RunScript{"s10"})}}));
  GridButton sw = button("4");
  sw.interactions.on_hold = GridAction{ga::MultiActionSwitch{
      {step(1, ga::MultiAction{{step(2, ga::MultiAction{{step(3, ga::RunScript{"s1"})}})}})},
      {step(4, ga::RunScript{"s1"})}, true}};
  l.buttons.push_back(sw);
  return store_of(l);
}

TEST(StripScriptReferences, ReplacesMatchingRunScriptsWithNoneAtAnyDepth) {
  const GridLayoutStore store = script_store();
  ASSERT_TRUE(validate_grid_layout_store(store));
  // The ids match after trimming whitespace, with case kept: s1 with a tab matches " s1 " and s1
  // but not S1 or s10.
  auto [copy, changed] = strip_script_references(store, "s1\t");
  EXPECT_TRUE(changed);
  GridLayoutStore expected = store;
  auto& b = expected.layouts[0].layout.buttons;
  b[0].action = ga::None{};
  std::get<ga::MultiAction>(b[2].action).steps[0].action = GridAction{ga::None{}};
  b[3].interactions.on_hold = GridAction{ga::MultiActionSwitch{
      {step(1, ga::MultiAction{{step(2, ga::MultiAction{{step(3, ga::None{})}})}})}, {step(4, ga::None{})}, true}};
  EXPECT_EQ(copy, expected);
  EXPECT_TRUE(validate_grid_layout_store(copy));

  // Blank ids and an id used nowhere change nothing, and the flag stays false.
  for (const char* id : {"  ", "", "s2"}) {
    auto [same, none_changed] = strip_script_references(store, id);
    EXPECT_FALSE(none_changed) << id;
    EXPECT_EQ(same, store) << id;
  }
}

// After trimming, a reference matches when it is the bare path, or an http or https URL in any
// letter case with a host whose path is exactly the given path, ignoring query and fragment. A
// match clears both media URLs and turns each OpenUrl, nested ones included, into none, while the
// background color stays. Queries on bare paths, a change of case, longer paths, other schemes, an
// empty host and relative paths do not match.
TEST(StripMediaReferences, MatchesThePathOrAnAbsoluteUrlWithThatPath) {
  struct Case {
    const char* text;
    bool cleared;
  } cases[] = {
      {"/media/a.png", true},
      {"  /media/a.png \t", true},
      {"http://192.168.1.5:3875/media/a.png", true},
      {"  https://host/media/a.png  ", true},
      {"HTTP://host/media/a.png", true},
      {"http://host/media/a.png?v=2", true},
      {"http://host/media/a.png#top", true},
      {"/media/a.png?v=2", false},
      {"/media/A.png", false},
      {"/media/sub/media/a.png", false},
      {"http://foreign.example/x/media/a.png", false},
      {"ftp://host/media/a.png", false},
      {"http:///media/a.png", false},
      {"media/a.png", false},
      {"", false},
  };
  for (const auto& c : cases) {
    GridLayout l = single(ga::OpenUrl{c.text});
    l.style.background_media_url = c.text;
    l.buttons[0].style.background_media_url = c.text;
    l.buttons[0].style.background_color = "#abc";
    l.buttons[0].interactions.on_press = GridAction{ga::MultiAction{{step(9, ga::OpenUrl{c.text})}}};
    const GridLayoutStore store = store_of(l);
    auto [copy, changed] = strip_media_references(store, " /media/a.png ");
    EXPECT_EQ(changed, c.cleared) << c.text;
    GridLayoutStore expected = store;
    if (c.cleared) {
      GridLayout& e = expected.layouts[0].layout;
      e.style.background_media_url.clear();
      e.buttons[0].style.background_media_url.clear();
      e.buttons[0].action = ga::None{};
      e.buttons[0].interactions.on_press = GridAction{ga::MultiAction{{step(9, ga::None{})}}};
    }
    EXPECT_EQ(copy, expected) << c.text;
  }
  // A media path that is blank after trimming matches nothing, even a store that refers to a media
  // path.
  auto [copy, changed] = strip_media_references(store_of(single(ga::OpenUrl{"/media/a.png"})), "   ");
  EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace vontre
