/*
 * Tests the display brightness controller against a fake backend and how backend error texts map
 * to error kinds. Rig builds one controller over a shared fake whose entries hold a working
 * display named panel followed by an error entry. The ErrorKinds test shows that an error entry
 * placed first is reported even when a display follows it. Each test sets fields of the fake
 * (entries, levels, set offset, set error) before calling the controller.
 */
#include "automation/brightness.h"

#include <gtest/gtest.h>

#include "platform/fake_display_brightness.h"

namespace vontre {
namespace {

using platform::BrightnessDisplay;
using platform::DisplayError;
using platform::FakeDisplayBrightness;

struct Rig {
  std::shared_ptr<FakeDisplayBrightness> fake = std::make_shared<FakeDisplayBrightness>();
  // Members initialise in declaration order, so fake already exists when the controller is given
  // it; swapping the two fields would hand the controller an empty pointer.
  DisplayBrightnessController controller{fake};
  explicit Rig(unsigned level) {
    fake->entries = {BrightnessDisplay{"panel"}, DisplayError{"second display is never looked at"}};
    fake->levels["panel"] = level;
  }
};

// Text containing "denied" in any letter case becomes PermissionDenied with an empty detail, and
// any other text becomes Backend keeping the whole text.
TEST(ClassifyBrightnessError, Table) {
  const std::vector<std::pair<std::string, BrightnessError>> cases = {
      {"ACCESS IS DENIED.", {BrightnessErrorKind::PermissionDenied, {}}},
      {"Permission denied (os error 13)", {BrightnessErrorKind::PermissionDenied, {}}},
      {"request DENIED by policy", {BrightnessErrorKind::PermissionDenied, {}}},
      {"I/O Failure", {BrightnessErrorKind::Backend, "I/O Failure"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(classify_brightness_error(text), expected) << text;
  EXPECT_EQ((BrightnessError{BrightnessErrorKind::Backend, "x"}.text()), "brightness backend error: x");
  EXPECT_EQ((BrightnessError{BrightnessErrorKind::Unsupported, {}}.text()),
            "brightness control is unsupported on this device");
  EXPECT_EQ((BrightnessError{BrightnessErrorKind::PermissionDenied, {}}.text()),
            "brightness control permission denied");
}

TEST(DisplayBrightnessControllerTest, AdjustClampsAndListsAfresh) {
  struct Case {
    unsigned start;
    std::int16_t delta;
    std::uint8_t expected;
  };
  // Worked cases: 90+30=120 clamps to 100, 10-30=-20 clamps to 0, and the int16 extremes 100+32767
  // and 50-32768 still land on 100 and 0 without wrapping.
  for (const Case c : {Case{90, 30, 100}, Case{10, -30, 0}, Case{100, 32767, 100}, Case{50, -32768, 0},
                       Case{40, 5, 45}}) {
    Rig rig(c.start);
    auto level = rig.controller.adjust_brightness(c.delta);
    ASSERT_TRUE(level.ok());
    EXPECT_EQ(level.value(), c.expected) << c.start << " " << c.delta;
    // The display list is fetched again for each of get, set and read-back instead of being kept
    // between them.
    EXPECT_EQ(rig.fake->list_calls, 3u) << "get, set, read-back";
  }
}

TEST(DisplayBrightnessControllerTest, ReadingsAreClampedAndSetReadsBack) {
  Rig rig(150);
  auto level = rig.controller.get_brightness();
  ASSERT_TRUE(level.ok());
  // The fake stores 150, and the controller reports it as 100.
  EXPECT_EQ(level.value(), 100);
  // The fake now reports one less than what was set, so the result of 39 rather than 40 shows
  // set_brightness returns the read-back level.
  rig.fake->set_offset = -1;
  auto set = rig.controller.set_brightness(40);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set.value(), 39);
}

TEST(DisplayBrightnessControllerTest, ErrorKinds) {
  Rig none(0);
  // With no entries at all the controller answers Unsupported.
  none.fake->entries.clear();
  EXPECT_EQ(none.controller.set_brightness(1).error().kind, BrightnessErrorKind::Unsupported);

  Rig first_is_error(0);
  first_is_error.fake->entries = {DisplayError{"Access is denied."}, BrightnessDisplay{"panel"}};
  EXPECT_EQ(first_is_error.controller.get_brightness().error().kind, BrightnessErrorKind::PermissionDenied);

  Rig read_fails(0);
  // Setting fails while reading still works, so adjust gets past its read and returns the set
  // error as Backend with the text kept.
  read_fails.fake->set_error = DisplayError{"bus error"};
  EXPECT_EQ(read_fails.controller.adjust_brightness(5).error(),
            (BrightnessError{BrightnessErrorKind::Backend, "bus error"}));
}

}  // namespace
}  // namespace vontre
