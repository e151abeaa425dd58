/*
 * Checks grid records and builds the default store. validate_grid_layout_store checks the store's
 * own fields and passes each saved layout to validate_grid_layout. That function checks the grid
 * size, style lengths and every button, sending each action through validate_grid_action. Multi
 * actions and switches recurse through validate_grid_action_step with a growing depth and context
 * text. Every check returns at the first failure, with a message built from a 1-based button
 * number and the context.
 */
#include "grid/grid_validation.h"

#include <unordered_set>

#include "support/text.h"

#ifndef VONTRE_PRODUCT_URL
// Used only when the build does not define the macro.
#define VONTRE_PRODUCT_URL "https://vontre.app"
#endif

namespace vontre {

namespace ga = grid_action;

namespace {

// Limits for each sequence: at most 24 steps, step delays up to 60000 ms, and a nesting depth
// below 7.
constexpr std::size_t max_steps = 24;
constexpr std::uint32_t max_delay_ms = 60000;
constexpr std::uint32_t max_action_depth = 7;

Err<std::string> fail(std::string message) { return err(std::move(message)); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Trimmed, ASCII upper case: the form the variables store keeps names in.
bool valid_variable_chars(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = c >= 'A' && c <= 'Z';
    // The first character must be a letter, and the rest letters, digits or underscores. Lower
    // case never reaches this check because the caller upper-cases first, so my_var1 passes as
    // MY_VAR1 while 1X fails.
    if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Status<std::string> validate_steps(const std::vector<GridActionStep>& steps, std::uint64_t button_index,
                                   std::string_view context, std::uint32_t depth) {
  // Each step gets depth + 1 and its 0-based index k; the first failing step's message is returned
  // unchanged.
  for (std::size_t k = 0; k < steps.size(); ++k)
    if (auto s = validate_grid_action_step(steps[k], button_index, context, k, depth + 1); !s) return s;
  return {};
}

}  // namespace

Status<std::string> validate_grid_action(const GridAction& action, std::uint64_t button_index,
                                         std::string_view context, std::uint32_t depth) {
  // Produces a prefix such as Button 3 tap action, from the 0-based index plus one.
  const std::string at = "Button " + std::to_string(button_index + 1) + " " + std::string(context) + " ";
  // Checked before the kind, so any action at depth 7 fails. A button's action is depth 0 and the
  // steps of its multi action are depth 1, so at most six multi actions or switches can nest.
  if (depth >= max_action_depth) return fail(at + "action nesting is too deep.");
  if (const auto* a = std::get_if<ga::BrightnessAdjust>(&action)) {
    if (a->delta == 0) return fail(at + "brightness delta cannot be 0.");
    if (a->delta < -100 || a->delta > 100) return fail(at + "brightness delta must be between -100 and 100.");
  } else if (const auto* a = std::get_if<ga::BrightnessSet>(&action)) {
    if (a->value > 100) return fail(at + "brightness value must be 0-100.");
  } else if (const auto* a = std::get_if<ga::OpenUrl>(&action)) {
    // Only the trimmed URL is tested; the stored URL keeps its white space.
    auto url = trim_white_space(a->url);
    if (url.empty()) return fail(at + "URL cannot be empty.");
    if (!starts_with(url, "http://") && !starts_with(url, "https://"))
      return fail(at + "URL must start with http:// or https://.");
  } else if (const auto* a = std::get_if<ga::LaunchApp>(&action)) {
    if (is_blank(a->command)) return fail(at + "command cannot be empty.");
    if (a->args.size() > 12) return fail(at + "command has too many args.");
  } else if (const auto* a = std::get_if<ga::SetVariable>(&action)) {
    // Checks run on the normalised name, so the length and character rules apply after trimming
    // and upper-casing.
    const std::string name = ascii_upper(trim_white_space(a->name));
    if (name.empty()) return fail(at + "variable name cannot be empty.");
    if (char_count(name) > 64) return fail(at + "variable name cannot exceed 64 characters.");
    if (!valid_variable_chars(name)) return fail(at + "variable name must use A-Z, 0-9 and underscores.");
    // The value is measured as stored, untrimmed.
    if (char_count(a->value) > 4096) return fail(at + "variable value cannot exceed 4096 characters.");
  } else if (const auto* a = std::get_if<ga::RunScript>(&action)) {
    if (is_blank(a->script_id)) return fail(at + "script id cannot be empty.");
    if (char_count(a->script_id) > 120) return fail(at + "script id cannot exceed 120 characters.");
  } else if (const auto* a = std::get_if<ga::MultiAction>(&action)) {
    if (a->steps.empty()) return fail(at + "multi action must contain at least one step.");
    if (a->steps.size() > max_steps)
      return fail(at + "multi action cannot exceed " + std::to_string(max_steps) + " steps.");
    // Step checks run only after the count checks pass; depth is passed unchanged because
    // validate_steps adds one.
    return validate_steps(a->steps, button_index, context, depth);
  } else if (const auto* a = std::get_if<ga::MultiActionSwitch>(&action)) {
    if (a->on_steps.empty()) return fail(at + "switch on-sequence must contain at least one step.");
    if (a->off_steps.empty()) return fail(at + "switch off-sequence must contain at least one step.");
    if (a->on_steps.size() > max_steps)
      return fail(at + "switch on-sequence cannot exceed " + std::to_string(max_steps) + " steps.");
    if (a->off_steps.size() > max_steps)
      return fail(at + "switch off-sequence cannot exceed " + std::to_string(max_steps) + " steps.");
    // On-steps are checked before off-steps, so when both sequences hold an error, the on-sequence
    // is reported.
    if (auto s = validate_steps(a->on_steps, button_index, context, depth); !s) return s;
    return validate_steps(a->off_steps, button_index, context, depth);
  }
  return {};
}

Status<std::string> validate_grid_action_step(const GridActionStep& step, std::uint64_t button_index,
                                              std::string_view context, std::uint64_t step_index,
                                              std::uint32_t depth) {
  // Steps are numbered from 1 in messages, and the context grows with each nesting level, for
  // example tap action step 2 step 1.
  const std::string k = std::to_string(step_index + 1);
  if (step.delay_ms > max_delay_ms)
    return fail("Button " + std::to_string(button_index + 1) + " " + std::string(context) + " step " + k +
                " delay must be between 0 and " + std::to_string(max_delay_ms) + "ms.");
  // The nested action is validated under the extended context; depth is not raised again here
  // because validate_steps already added one.
  return validate_grid_action(*step.action, button_index, std::string(context) + " step " + k, depth);
}

Status<std::string> validate_grid_layout(const GridLayout& layout) {
  // Both dimensions run from 1 to 8, so a grid holds between 1 and 64 buttons.
  if (layout.columns < 1 || layout.columns > 8) return fail("Grid columns must be between 1 and 8.");
  if (layout.rows < 1 || layout.rows > 8) return fail("Grid rows must be between 1 and 8.");
  // Computed in size_t, so a 3 by 2 grid must hold exactly 6 buttons.
  const std::size_t expected = std::size_t{layout.columns} * layout.rows;
  if (layout.buttons.size() != expected)
    return fail("Grid must contain exactly " + std::to_string(expected) + " buttons for a " +
                std::to_string(layout.columns) + "x" + std::to_string(layout.rows) + " layout.");
  if (char_count(layout.style.background_color) > 32) return fail("Grid background color cannot exceed 32 characters.");
  if (char_count(layout.style.background_media_url) > 2048)
    return fail("Grid background media URL cannot exceed 2048 characters.");
  for (std::size_t index = 0; index < layout.buttons.size(); ++index) {
    const GridButton& b = layout.buttons[index];
    const std::string n = "Button " + std::to_string(index + 1) + " ";
    if (is_blank(b.label)) return fail(n + "label cannot be empty.");
    if (char_count(b.label) > 32) return fail(n + "label cannot exceed 32 characters.");
    // The main action shares the context text tap action with the onTap slot, so a message does
    // not tell the two apart.
    if (auto s = validate_grid_action(b.action, index, "tap action", 0); !s) return s;
    const std::pair<const std::optional<GridAction>*, const char*> slots[] = {
        {&b.interactions.on_tap, "tap action"},       {&b.interactions.on_double_tap, "double tap action"},
        {&b.interactions.on_hold, "hold action"},     {&b.interactions.on_press, "press action"},
        {&b.interactions.on_release, "release action"}};
    // Unset slots are skipped; set ones start again at depth 0.
    for (const auto& [slot, context] : slots)
      if (*slot)
        if (auto s = validate_grid_action(**slot, index, context, 0); !s) return s;
    if (char_count(b.style.background_color) > 32) return fail(n + "background color cannot exceed 32 characters.");
    if (char_count(b.style.background_media_url) > 2048)
      return fail(n + "background media URL cannot exceed 2048 characters.");
    if (b.style.title_font_size < 10 || b.style.title_font_size > 72)
      return fail(n + "title font size must be between 10 and 72.");
  }
  return {};
}

Status<std::string> validate_grid_layout_store(const GridLayoutStore& store) {
  if (store.version == 0) return fail("Layout store version must be greater than 0.");
  if (store.layouts.empty()) return fail("At least one layout must exist.");
  if (is_blank(store.active_layout_id)) return fail("Active layout id cannot be empty.");
  // The views point into the store's own strings, which outlive this call.
  std::unordered_set<std::string_view> ids;
  bool active_found = false;
  for (const auto& saved : store.layouts) {
    const std::string_view id = trim_white_space(saved.id);
    const std::string_view name = trim_white_space(saved.name);
    if (id.empty()) return fail("Layout id cannot be empty.");
    if (char_count(id) > 80) return fail("Layout id '" + std::string(id) + "' exceeds 80 characters.");
    // Ids are compared trimmed, so a and a padded with spaces count as duplicates.
    if (!ids.insert(id).second) return fail("Duplicate layout id '" + std::string(id) + "' found.");
    if (name.empty()) return fail("Layout '" + std::string(id) + "' name cannot be empty.");
    if (char_count(name) > 48) return fail("Layout '" + std::string(id) + "' name cannot exceed 48 characters.");
    if (auto s = validate_grid_layout(saved.layout); !s) return s;
    // The active id is compared untrimmed against the trimmed id, so it must equal the id without
    // any surrounding white space.
    if (id == store.active_layout_id) active_found = true;
  }
  if (!active_found) return fail("Active layout id must match one saved layout.");
  return {};
}

// Returns the macro's text; a string literal has static storage, so the view stays valid.
std::string_view vontre_product_url() { return VONTRE_PRODUCT_URL; }

GridLayout default_grid_layout() {
  GridLayout layout;
  layout.version = 1;
  layout.columns = 4;
  layout.rows = 4;
  auto add = [&](std::string label, GridAction action) {
    GridButton b;
    b.label = std::move(label);
    b.action = std::move(action);
    layout.buttons.push_back(std::move(b));
  };
  add("Brightness -10", ga::BrightnessAdjust{-10});
  add("Brightness +10", ga::BrightnessAdjust{10});
  add("Brightness 25", ga::BrightnessSet{25});
  add("Brightness 50", ga::BrightnessSet{50});
  add("Brightness 75", ga::BrightnessSet{75});
  add("Brightness 100", ga::BrightnessSet{100});
  add("Open Vontre", ga::OpenUrl{std::string(vontre_product_url())});
  add("Open Local UI", ga::OpenUrl{"http://127.0.0.1:3875"});
  // Positions 9 to 16 complete the 16 buttons that validate_grid_layout requires for 4 columns and
  // 4 rows.
  for (int position = 9; position <= 16; ++position) add("Button " + std::to_string(position), ga::None{});
  return layout;
}

// The single layout has id default and is made active, which satisfies the store's active-id rule.
GridLayoutStore default_grid_layout_store() {
  GridLayoutStore store;
  store.version = 1;
  store.active_layout_id = "default";
  store.layouts.push_back(SavedGridLayout{"default", "Default Layout", default_grid_layout()});
  return store;
}

}  // namespace vontre
