/*
 * Tests the layout readers for buttons, layouts, stores and the small enumerations. Each is read
 * either from raw JSON text through a JsonCursor or from a parsed generic JSON value. Records
 * accept an object form with camelCase keys and a positional array form, and both paths must give
 * equal records and equal messages. The tests also fix the places where the paths differ: repeated
 * keys, extra array elements, which of several bad keys is reported first, and how nesting depth
 * is limited inside actions but skipped under unknown button keys.
 */
#include "grid/grid_layout.h"

#include <gtest/gtest.h>

#include "grid_test_util.h"

namespace vontre {
namespace {

using namespace testing_grid;

// Reads one button and then calls finish, so any text left after the button fails the read. A
// failed finish is converted with propagate into the button result type.
JsonResult<GridButton> button_from_text(const std::string& text) {
  JsonCursor c(text);
  auto b = read_grid_button_text(c);
  if (!b) return b;
  if (auto s = c.finish(); !s) return s.propagate();
  return b;
}

JsonResult<GridButton> button_from_value(const std::string& text) {
  // A button is read from a value inside a layout argument.
  auto v = parse_json_value(R"({"version":1,"columns":1,"rows":1,"buttons":[)" + text + "]}");
  if (!v) return v.propagate();
  auto l = read_grid_layout_object(*v);
  if (!l) return l.propagate();
  // The wrapper layout holds exactly one button, so after a successful layout read the parsed
  // button is element 0.
  return l->buttons.at(0);
}

// The array form lists label, action, interactions and style. Trailing fields may be left out, and
// a shorter interactions array leaves its remaining slots unset. Interaction slots run tap, double
// tap, hold, press, release, so the second slot sets on_double_tap. An alignment may be a bare
// string or a single-key map whose value is null. A null slot and deeply nested unknown keys are
// ignored.
TEST(GridLayoutReader, ButtonsOnBothPaths) {
  GridButton label_only = button("a");
  GridButton styled = button("a", ga::OpenUrl{"http://x"});
  styled.interactions.on_double_tap = GridAction{ga::None{}};
  // Style fields in order: background color, background media URL, horizontal align, vertical
  // align, title font size. 255 is the largest font size the u8 reader accepts.
  styled.style = GridButtonStyle{"#fff", "/media/a.png", GridHorizontalAlign::right, GridVerticalAlign::bottom, 255};
  struct Case {
    std::string json;
    GridButton expected;
  } cases[] = {
      {R"({"label":"a"})", label_only},
      {R"(["a"])", label_only},
      {R"({"label":"a","interactions":{"onTap":null},"unknown":{"deep":[1,2,{"x":null}]}})", label_only},
      {R"({"label":"a","interactions":[]})", label_only},
      {R"({"style":{"titleFontSize":255,"titleVerticalAlign":{"bottom":null},"titleHorizontalAlign":"right",)"
       R"("backgroundMediaUrl":"/media/a.png","backgroundColor":"#fff"},"label":"a",)"
       R"("action":{"type":"open_url","url":"http://x"},"interactions":[null,{"type":"none"}]})",
       styled},
      {R"(["a",["open_url","http://x"],[null,["none"],null],["#fff","/media/a.png","right","bottom",255]])", styled},
  };
  for (const auto& c : cases) {
    auto t = button_from_text(c.json);
    ASSERT_TRUE(t) << c.json << ": " << t.error().to_string();
    EXPECT_EQ(*t, c.expected) << c.json;
    auto v = button_from_value(c.json);
    ASSERT_TRUE(v) << c.json << ": " << v.error().to_string();
    EXPECT_EQ(*v, c.expected) << c.json;
  }
}

// null is refused where a whole action, interactions or style record, or a string, is expected,
// even though null inside interactions marks an unset slot. An empty array is short of the four
// button fields, and a numeric kind index is refused inside interactions.
TEST(GridLayoutReader, ButtonErrorsOnBothPaths) {
  struct Case {
    std::string json;
    std::string message;
  } cases[] = {
      {R"({"label":"a","action":null})", "invalid type: null, expected internally tagged enum GridAction"},
      {R"({"label":"a","interactions":null})", "invalid type: null, expected struct GridButtonInteractions"},
      {R"({"label":"a","style":null})", "invalid type: null, expected struct GridButtonStyle"},
      {R"({"label":"a","style":{"backgroundColor":null}})", "invalid type: null, expected a string"},
      {R"({"label":null})", "invalid type: null, expected a string"},
      {R"({"label":"a","style":{"titleFontSize":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"label":"a","style":{"titleFontSize":-1}})", "invalid value: integer `-1`, expected u8"},
      {R"({"label":"a","style":{"titleFontSize":16.0}})", "invalid type: floating point `16.0`, expected u8"},
      {R"({"label":"a","style":{"titleFontSize":"16"}})", "invalid type: string \"16\", expected u8"},
      {R"({"label":"a","style":{"titleHorizontalAlign":"Left"}})",
       "unknown variant `Left`, expected one of `left`, `center`, `right`"},
      {R"({"label":"a","style":{"titleHorizontalAlign":{"right":true}}})",
       "invalid type: boolean `true`, expected unit"},
      {R"({"label":"a","style":{"titleHorizontalAlign":{"right":null,"left":null}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"label":"a","style":{"titleVerticalAlign":1}})", "invalid type: integer `1`, expected string or map"},
      {R"({"label":"a","interactions":{"onTap":{"type":3}}})", "invalid type: integer `3`, expected variant identifier"},
      {R"({})", "missing field `label`"},
      {R"([])", "invalid length 0, expected struct GridButton with 4 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct GridButton"},
  };
  // Like the action tests, the text message and the value path's to_string must both equal the
  // bare expected message.
  for (const auto& c : cases) {
    auto t = button_from_text(c.json);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error().message, c.message) << c.json;
    auto v = button_from_value(c.json);
    ASSERT_FALSE(v) << c.json;
    EXPECT_EQ(v.error().to_string(), c.message) << c.json;
  }
}

// A minimal object-form store with one saved layout and one labelled button. Tests below append
// text to it, or skip its first character to splice in an extra key.
const char* store_text = R"({"version":1,"activeLayoutId":"default","layouts":[{"id":"default","name":"D",)"
                         R"("layout":{"version":1,"columns":1,"rows":1,"buttons":[{"label":"a"}]}}]})";

// Four spellings of one store must read equal on the text path and on the generic value path: the
// object form, the positional array form, the array form padded with whitespace, and the object
// form with an unknown leading key.
TEST(GridLayoutReader, StoresAndLayoutsInBothForms) {
  GridLayoutStore expected = store_of(single(ga::None{}));
  expected.layouts[0].name = "D";
  expected.layouts[0].layout.buttons[0].label = "a";
  // Positions: store version, active layout id, then saved layouts as id, name and layout. The
  // layout array is version, columns, rows, style as background color and media URL, then buttons.
  const std::string array_form = R"([1,"default",[["default","D",[1,1,1,["",""],[["a"]]]]]])";
  for (const std::string& text : {std::string(store_text), array_form,
                                  " \t\r\n" + array_form + "\n ",
                                  std::string(R"({"extra":{"x":[]},)") + (store_text + 1)}) {
    auto t = parse_grid_layout_store(text);
    ASSERT_TRUE(t) << text << ": " << t.error().to_string();
    EXPECT_EQ(*t, expected) << text;
    auto v = parse_json_value(text);
    ASSERT_TRUE(v);
    auto r = read_grid_layout_store_value(*v);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, expected) << text;
  }
  // The object reader and the array reader each accept only their own form, while
  // read_grid_layout_store_value above accepts both.
  auto object = parse_json_value(store_text);
  EXPECT_TRUE(read_grid_layout_store_object(*object));
  EXPECT_EQ(read_grid_layout_store_array(*object).error().message,
            "invalid type: map, expected struct GridLayoutStore");
  auto array = parse_json_value(array_form);
  EXPECT_TRUE(read_grid_layout_store_array(*array));
  EXPECT_FALSE(read_grid_layout_store_object(*array));
  // A layout without a style key reads with a default-constructed style.
  auto layout = parse_grid_layout(R"({"version":1,"columns":1,"rows":1,"buttons":[]})");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->style, GridLayoutStyle{});
}

// Text errors carry a line and column. The value path differs for an extra store element, which
// the text reader sees as trailing characters but the array reader counts, and for a repeated key,
// which the value path reads, as the empty value_error marks.
TEST(GridLayoutReader, WholeTextAndShapeErrors) {
  struct Case {
    std::string text;
    std::string text_error;
    std::string value_error;  // empty: the generic value reads
  } cases[] = {
      {R"([1,"default"])", "invalid length 2, expected struct GridLayoutStore with 3 elements at line 1 column 13",
       "invalid length 2, expected struct GridLayoutStore with 3 elements"},
      {R"([1,"default",[],4])", "trailing characters at line 1 column 17",
       "invalid length 4, expected fewer elements in array"},
      {R"({"version":1,"version":1,"activeLayoutId":"a","layouts":[]})",
       "duplicate field `version` at line 1 column 23", ""},
      {R"({"version":1,"layouts":[]})", "missing field `activeLayoutId` at line 1 column 26",
       "missing field `activeLayoutId`"},
      {std::string(store_text) + " x", "trailing characters at line 1 column 152", "trailing characters at line 1 column 152"},
      {std::string(store_text) + "{}", "trailing characters at line 1 column 151", "trailing characters at line 1 column 151"},
      {"\xEF\xBB\xBF" + std::string(store_text), "expected value at line 1 column 1", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto t = parse_grid_layout_store(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().to_string(), c.text_error) << c.text;
    auto v = parse_json_value(c.text);
    // When the generic parse itself fails, its error is passed on unchanged. Text faults such as
    // trailing input, a leading byte sequence or empty input therefore give the same positioned
    // message on both sides.
    JsonResult<GridLayoutStore> r = v ? read_grid_layout_store_value(*v) : JsonResult<GridLayoutStore>(v.propagate());
    if (c.value_error.empty()) {
      EXPECT_TRUE(r) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().to_string(), c.value_error) << c.text;
    }
  }
}

TEST(GridLayoutReader, LayoutArgumentAgainstFileText) {
  // columns twice: the argument keeps the second value, the file refuses.
  const std::string twice = R"({"version":1,"columns":1,"columns":2,"rows":1,"buttons":[]})";
  EXPECT_EQ(parse_grid_layout(twice).error().message, "duplicate field `columns`");
  // The dereference relies on the value parse and layout read succeeding, and columns comes back
  // as 2.
  EXPECT_EQ(read_grid_layout_object(*parse_json_value(twice))->columns, 2);
  // A sixth element fails on both paths.
  const std::string six = R"([1,1,1,{},[],"extra"])";
  // The text reader stops after the five layout fields and then finds text left over, while the
  // array reader counts all six elements.
  EXPECT_EQ(parse_grid_layout(six).error().message, "trailing characters");
  EXPECT_EQ(read_grid_layout_array(*parse_json_value(six)).error().message,
            "invalid length 6, expected fewer elements in array");
  // Without buttons the array is short.
  EXPECT_EQ(read_grid_layout_array(*parse_json_value("[1,1,1]")).error().message,
            "invalid length 4, expected struct GridLayout with 5 elements");
  // Several wrong keys: text reports the first in the text, the value the first in byte order.
  const std::string wrong = R"({"version":"x","rows":"y","buttons":5,"columns":1})";
  // The text reader reaches version first and reports its string. The value reader checks buttons
  // first because it sorts before columns, rows and version by bytes, so the integer 5 is
  // reported.
  EXPECT_EQ(parse_grid_layout(wrong).error().message, "invalid type: string \"x\", expected u8");
  EXPECT_EQ(read_grid_layout_object(*parse_json_value(wrong)).error().message,
            "invalid type: integer `5`, expected a sequence");
  // Missing keys are reported in declaration order after the walk.
  EXPECT_EQ(read_grid_layout_object(*parse_json_value(R"({"buttons":[]})")).error().message,
            "missing field `version`");
}

// Builds a store whose single button action carries an unknown key x holding the given value, so
// that value's nesting counts toward the depth limit.
std::string store_with_action_value(const std::string& value) {
  return R"({"version":1,"activeLayoutId":"default","layouts":[{"id":"default","name":"D","layout":)"
         R"({"version":1,"columns":1,"rows":1,"buttons":[{"label":"a","action":{"type":"none","x":)" +
         value + "}}]}}]}";
}

// depth opening brackets followed by as many closing ones; for example, arrays(2) gives [[]].
std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// With seven levels already open, 120 arrays reach depth 127 and are accepted, while 121 reach 128
// and are refused on both paths.
TEST(GridLayoutReader, NestingLimitCountsEverythingInsideAnAction) {
  // store 1, layouts 2, saved 3, layout 4, buttons 5, button 6, action 7, then the arrays.
  EXPECT_TRUE(parse_grid_layout_store(store_with_action_value(arrays(120))));
  auto deep = parse_grid_layout_store(store_with_action_value(arrays(121)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // The generic value counts the same levels.
  EXPECT_TRUE(parse_json_value(store_with_action_value(arrays(120))));
  EXPECT_FALSE(parse_json_value(store_with_action_value(arrays(121))));
}

// A million nested arrays under an unknown button key are skipped without tripping the limit, and
// the label still reads afterwards. The same value under an unknown action key is counted and
// refused.
TEST(GridLayoutReader, DeepUnknownValueIsSkippedInAButtonButNotInAnAction) {
  const std::string million = arrays(1000000);
  const std::string in_button =
      R"({"version":1,"activeLayoutId":"default","layouts":[{"id":"default","name":"D","layout":)"
      R"({"version":1,"columns":1,"rows":1,"buttons":[{"label":"a","zz":)" +
      million + "}]}}]}";
  auto skipped = parse_grid_layout_store(in_button);
  ASSERT_TRUE(skipped) << skipped.error().to_string();
  EXPECT_EQ(skipped->layouts[0].layout.buttons[0].label, "a");
  auto refused = parse_grid_layout_store(store_with_action_value(million));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

// Trigger kinds, like the alignment enums, accept a bare string or a map with one key and a null
// value. Case variants, empty maps, numbers, null and arrays are refused, and each refusal names
// the expected shape.
TEST(GridLayoutReader, Enumerations) {
  struct Case {
    const char* json;
    std::optional<GridTriggerKind> expected;
    const char* error;
  } cases[] = {
      {R"("double_tap")", GridTriggerKind::double_tap, ""},
      {R"({"double_tap":null})", GridTriggerKind::double_tap, ""},
      {R"("release")", GridTriggerKind::release, ""},
      {R"("Tap")", std::nullopt,
       "unknown variant `Tap`, expected one of `tap`, `double_tap`, `hold`, `press`, `release`"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"(0)", std::nullopt, "invalid type: integer `0`, expected string or map"},
      {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
      {R"(["tap"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = read_grid_trigger_kind(*parse_json_value(c.json));
    if (c.expected) {
      ASSERT_TRUE(r) << c.json;
      EXPECT_EQ(*r, *c.expected);
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().to_string(), c.error) << c.json;
    }
  }
  EXPECT_EQ(*read_grid_horizontal_align_value(*parse_json_value(R"({"right":null})")), GridHorizontalAlign::right);
  EXPECT_EQ(*read_grid_vertical_align_value(*parse_json_value(R"("top")")), GridVerticalAlign::top);
  // The text reader accepts leading whitespace and whitespace around the colon of the map form.
  JsonCursor c(R"( {"left" : null} )");
  EXPECT_EQ(*read_grid_horizontal_align_text(c), GridHorizontalAlign::left);
  // A map with two keys is refused on the text path as well.
  JsonCursor bad(R"({"top":null,"bottom":null})");
  EXPECT_FALSE(read_grid_vertical_align_text(bad));
}

}  // namespace
}  // namespace vontre
