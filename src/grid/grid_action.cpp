/*
 * Converts grid actions and timed action steps between JSON and the GridAction variant. A reader
 * accepts an action in one of two forms: an object whose "type" member names the kind, or an array
 * whose first element is the kind and whose remaining elements are that kind's fields in order.
 * The kind index then selects a per-kind RecordSpec that reads the remaining fields. Text input is
 * buffered piece by piece except for the kind. Step lists are read only from buffered values, and
 * a step's action re-enters read_grid_action_buffered, so MultiAction and MultiActionSwitch nest
 * recursively. The writers emit the object form, with "type" first when a JsonWriter is used.
 */
#include "grid/grid_action.h"

#include <array>
#include <span>

#include "support/json_record.h"

namespace vontre {

namespace ga = grid_action;

namespace {

// Listed in GridActionKind order, so a position here is both the enum value and the variant
// alternative index. grid_action_kind_name and find_kind depend on this order matching the enum
// and GridActionVariant.
constexpr std::array<std::string_view, 9> kind_names = {
    "none",       "brightness_adjust", "brightness_set", "open_url",           "launch_app",
    "set_variable", "run_script",      "multi_action",   "multi_action_switch"};
// Nine. read_kind accepts a numeric kind only when it is below this count, so 8 is the largest
// index and 9 is rejected.
constexpr std::size_t kind_count = kind_names.size();

// Steps are always read from the buffered form; on another input the value is
// buffered first.
struct StepListReader {
  // Chosen at compile time. A BufferedIn already holds the value. Any other input is first asked
  // for its buffered form, and an error from buffering is returned unchanged.
  template <class In>
  JsonResult<std::vector<GridActionStep>> operator()(In& in) const {
    if constexpr (std::is_same_v<std::decay_t<In>, BufferedIn>) {
      return read_grid_action_step_list(in.value());
    } else {
      auto buffered = in.buffered();
      if (!buffered) return buffered.propagate();
      return read_grid_action_step_list(*buffered);
    }
  }
};
// Field reader for every steps list in the MultiAction and MultiActionSwitch specs.
constexpr StepListReader read_steps{};

// Each spec is a function-local static: it is built once on first use, with thread-safe
// initialisation, and shared by every later read.
const RecordSpec<ga::None>& none_spec() {
  static const RecordSpec<ga::None> spec{"struct variant GridAction::None", {}};
  return spec;
}
const RecordSpec<ga::BrightnessAdjust>& brightness_adjust_spec() {
  static const RecordSpec<ga::BrightnessAdjust> spec{"struct variant GridAction::BrightnessAdjust",
                                                     {field("delta", &ga::BrightnessAdjust::delta, read_i16)}};
  return spec;
}
const RecordSpec<ga::BrightnessSet>& brightness_set_spec() {
  static const RecordSpec<ga::BrightnessSet> spec{"struct variant GridAction::BrightnessSet",
                                                  {field("value", &ga::BrightnessSet::value, read_u8)}};
  return spec;
}
const RecordSpec<ga::OpenUrl>& open_url_spec() {
  static const RecordSpec<ga::OpenUrl> spec{"struct variant GridAction::OpenUrl",
                                            {field("url", &ga::OpenUrl::url, read_text)}};
  return spec;
}
const RecordSpec<ga::LaunchApp>& launch_app_spec() {
  static const RecordSpec<ga::LaunchApp> spec{
      "struct variant GridAction::LaunchApp",
      {field("command", &ga::LaunchApp::command, read_text),
       field("args", &ga::LaunchApp::args, list_of(read_text), Presence::defaulted)}};
  return spec;
}
const RecordSpec<ga::SetVariable>& set_variable_spec() {
  static const RecordSpec<ga::SetVariable> spec{
      "struct variant GridAction::SetVariable",
      {field("name", &ga::SetVariable::name, read_text), field("value", &ga::SetVariable::value, read_text)}};
  return spec;
}
const RecordSpec<ga::RunScript>& run_script_spec() {
  static const RecordSpec<ga::RunScript> spec{
      "struct variant GridAction::RunScript",
      {field("scriptId", &ga::RunScript::script_id, read_text, Presence::required, "script_id")}};
  return spec;
}
const RecordSpec<ga::MultiAction>& multi_action_spec() {
  static const RecordSpec<ga::MultiAction> spec{
      "struct variant GridAction::MultiAction",
      {field("steps", &ga::MultiAction::steps, read_steps, Presence::defaulted)}};
  return spec;
}
const RecordSpec<ga::MultiActionSwitch>& multi_action_switch_spec() {
  static const RecordSpec<ga::MultiActionSwitch> spec{
      "struct variant GridAction::MultiActionSwitch",
      {field("onSteps", &ga::MultiActionSwitch::on_steps, read_steps, Presence::defaulted, "on_steps"),
       field("offSteps", &ga::MultiActionSwitch::off_steps, read_steps, Presence::defaulted, "off_steps"),
       field("initialStateOn", &ga::MultiActionSwitch::initial_state_on, read_boolean, Presence::defaulted,
             "initial_state_on")}};
  return spec;
}

// The action field uses a callback rather than a plain reader. The callback buffers the value,
// reads it with read_grid_action_buffered (which also takes integer kinds), and stores it in the
// step's Boxed pointer.
const RecordSpec<GridActionStep>& step_spec() {
  static const RecordSpec<GridActionStep> spec{
      "struct GridActionStep",
      {field("delayMs", &GridActionStep::delay_ms, read_u32, Presence::defaulted, "delay_ms"),
       field_with<GridActionStep>("action", Presence::required, [](GridActionStep& step, auto& in) -> JsonStatus {
         auto buffered = in.buffered();
         if (!buffered) return buffered.propagate();
         auto action = read_grid_action_buffered(*buffered);
         if (!action) return action.propagate();
         // Builds a Boxed from the GridAction through its converting constructor, then
         // move-assigns it into the step.
         step.action = std::move(action).value();
         return {};
       })}};
  return spec;
}

// Turns a per-kind record into a GridAction through the variant's inherited converting
// constructor. A failed result is passed on as its error.
template <class K>
JsonResult<GridAction> wrap(JsonResult<K> r) {
  if (!r) return r.propagate();
  return GridAction(std::move(r).value());
}

// Reads the fields of the kind from a buffered object (the entries) or from
// the elements that follow the kind in the array form.
template <class Source>
JsonResult<GridAction> read_kind_fields(std::size_t kind, const Source& source) {
  // A BufferedValue source is an object whose members are read by key. Any other source is the
  // span of elements after the kind, read by position. For example, ["brightness_set", 40] gives
  // kind 2 and the span [40], and that 40 fills value.
  auto read = [&](const auto& spec) {
    if constexpr (std::is_same_v<Source, BufferedValue>) {
      BufferedIn in(source);
      return wrap(read_record(spec, in));
    } else {
      return wrap(read_record_elements(spec, source));
    }
  };
  // Callers pass only indices below kind_count, so every reachable value has a case here. The
  // trailing error covers anything outside the enum.
  switch (static_cast<GridActionKind>(kind)) {
    case GridActionKind::none: return read(none_spec());
    case GridActionKind::brightness_adjust: return read(brightness_adjust_spec());
    case GridActionKind::brightness_set: return read(brightness_set_spec());
    case GridActionKind::open_url: return read(open_url_spec());
    case GridActionKind::launch_app: return read(launch_app_spec());
    case GridActionKind::set_variable: return read(set_variable_spec());
    case GridActionKind::run_script: return read(run_script_spec());
    case GridActionKind::multi_action: return read(multi_action_spec());
    case GridActionKind::multi_action_switch: return read(multi_action_switch_spec());
  }
  return err(JsonError{"invalid action kind"});
}

// The message lists all nine accepted names.
JsonError unknown_kind(std::string_view name) {
  return JsonError{unknown_variant_message(name, std::span<const std::string_view>(kind_names))};
}

// Linear, exact and case-sensitive comparison. Returns the first matching index, or nullopt when
// nothing matches.
std::optional<std::size_t> find_kind(std::string_view name) {
  for (std::size_t i = 0; i < kind_count; ++i)
    if (kind_names[i] == name) return i;
  return std::nullopt;
}

// The kind from a buffered value: a name, or (allow_index) an integer 0 to 8.
JsonResult<std::size_t> read_kind(const BufferedValue& v, bool allow_index) {
  // A name is accepted whatever allow_index is.
  if (v.kind == JsonKind::string) {
    if (auto k = find_kind(v.string)) return *k;
    return err(unknown_kind(v.string));
  }
  // Only unsigned integers count as indices, so a negative or fractional number falls through to
  // the wrong-type error. For example, 7 gives multi_action, while 9 gets the out-of-range
  // message.
  if (allow_index && v.kind == JsonKind::number && v.number.kind == JsonNumber::Kind::unsigned_integer) {
    if (v.number.u < kind_count) return static_cast<std::size_t>(v.number.u);
    return err(JsonError{"invalid value: " + describe_number(v.number) + ", expected variant index 0 <= i < 9"});
  }
  return err(BufferedIn(v).invalid_type("variant identifier"));
}

// Text-cursor counterpart of read_kind that accepts names only. It peeks first, so a non-string
// kind gets a type error. fix_position attaches the cursor's position to an unknown-name error.
JsonResult<std::size_t> read_kind_text(JsonCursor& c) {
  auto k = c.peek_kind();
  if (!k) return k.propagate();
  if (*k != JsonKind::string) return err(c.invalid_type("variant identifier"));
  auto name = c.read_string();
  if (!name) return name.propagate();
  if (auto kind = find_kind(*name)) return *kind;
  return err(c.fix_position(unknown_kind(*name)));
}

// Scans every member instead of stopping at the first "type", so a second "type" is reported as a
// duplicate. For example, {"type":"open_url","url":"x"} gives kind 3, and read_kind_fields then
// reads url from the same object.
JsonResult<GridAction> read_action(const BufferedValue& v, bool allow_index) {
  if (v.kind == JsonKind::object) {
    std::optional<std::size_t> kind;
    for (const auto& member : v.members) {
      if (member.key != "type") continue;
      if (kind) return err(JsonError{"duplicate field `type`"});
      auto k = read_kind(member.value, allow_index);
      if (!k) return k.propagate();
      kind = *k;
    }
    if (!kind) return err(JsonError{"missing field `type`"});
    return read_kind_fields(*kind, v);  // "type" is passed over like any unknown key
  }
  if (v.kind == JsonKind::array) {
    // An empty array has no kind, so it gets the same missing-field message as an object without
    // "type".
    if (v.elements.empty()) return err(JsonError{"missing field `type`"});
    auto k = read_kind(v.elements[0], allow_index);
    if (!k) return k.propagate();
    // subspan(1) drops the kind, leaving only the field elements in order.
    return read_kind_fields(*k, std::span<const BufferedValue>(v.elements).subspan(1));
  }
  return err(BufferedIn(v).invalid_type("internally tagged enum GridAction"));
}

}  // namespace

// Has no range check of its own. A kind taken from a GridAction is its variant index, which is
// always 0 to 8.
std::string_view grid_action_kind_name(GridActionKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

// Reads straight from the cursor. The kind is parsed as text (names only), and every other member
// or element is buffered and handed to read_kind_fields. This lets "type" appear anywhere in an
// object.
JsonResult<GridAction> read_grid_action_text(JsonCursor& c) {
  auto k = c.peek_kind();
  if (!k) return k.propagate();
  std::optional<std::size_t> kind;
  // Both branches either return early or assign this value, so the initial None is never returned.
  JsonResult<GridAction> result = GridAction{};
  if (*k == JsonKind::object) {
    if (auto s = c.begin_object(); !s) return s.propagate();
    BufferedValue rest;
    rest.kind = JsonKind::object;
    while (true) {
      auto key = c.next_key();
      if (!key) return key.propagate();
      if (!*key) break;
      // "type" is read here and left out of rest. In read_action, by contrast, it stays in the
      // object and is skipped by the record reader.
      if (**key == "type") {
        if (kind) return err(c.error_here("duplicate field `type`"));
        auto read = read_kind_text(c);
        if (!read) return read.propagate();
        kind = *read;
        continue;
      }
      auto value = c.read_buffered();
      if (!value) return value.propagate();
      rest.members.push_back(BufferedMember{std::move(**key), std::move(value).value()});
    }
    if (!kind) return err(c.error_here("missing field `type`"));
    result = read_kind_fields(*kind, rest);
  } else if (*k == JsonKind::array) {
    if (auto s = c.begin_array(); !s) return s.propagate();
    auto first = c.next_element();
    if (!first) return first.propagate();
    if (!*first) return err(c.error_here("missing field `type`"));
    // The first element must be a name; integer kinds are refused here, unlike the buffered path
    // for steps.
    auto read = read_kind_text(c);
    if (!read) return read.propagate();
    std::vector<BufferedValue> rest;
    while (true) {
      auto more = c.next_element();
      if (!more) return more.propagate();
      if (!*more) break;
      auto value = c.read_buffered();
      if (!value) return value.propagate();
      rest.push_back(std::move(value).value());
    }
    result = read_kind_fields(*read, std::span<const BufferedValue>(rest));
  } else {
    return err(c.invalid_type("internally tagged enum GridAction"));
  }
  // A field error from the buffered rest is given the cursor's current position, which by now is
  // past the action's members.
  if (!result) return err(c.fix_position(std::move(result).error()));
  return result;
}

JsonResult<GridAction> read_grid_action_value(const nlohmann::json& value) {
  // Only objects and arrays pass. The value is then buffered and read with allow_index false, so
  // integer kinds are refused here, as they are for text.
  if (!value.is_object() && !value.is_array())
    return err(ValueIn(value).invalid_type("internally tagged enum GridAction"));
  return read_action(to_buffered(value), false);
}

// allow_index is true, so a step's action may give its kind as 0 to 8.
JsonResult<GridAction> read_grid_action_buffered(const BufferedValue& value) { return read_action(value, true); }

JsonResult<GridActionStep> read_grid_action_step(const BufferedValue& value) {
  BufferedIn in(value);
  return read_record(step_spec(), in);
}

// Requires an array and stops at the first bad step, returning that step's error and none of the
// steps read before it.
JsonResult<std::vector<GridActionStep>> read_grid_action_step_list(const BufferedValue& value) {
  if (value.kind != JsonKind::array) return err(BufferedIn(value).invalid_type("a sequence"));
  std::vector<GridActionStep> steps;
  steps.reserve(value.elements.size());
  for (const auto& element : value.elements) {
    auto step = read_grid_action_step(element);
    if (!step) return step.propagate();
    steps.push_back(std::move(step).value());
  }
  return steps;
}

// ---------------------------------------------------------------------------
// Writers

namespace {

// Forward declaration, because write_action and write_steps call each other through the
// multi-action kinds.
void write_steps(JsonWriter& w, const std::vector<GridActionStep>& steps);

// Writes "type" and then the alternative's fields in declaration order. None writes only "type",
// and LaunchApp writes args even when the list is empty.
void write_action(JsonWriter& w, const GridAction& action) {
  w.begin_object();
  w.key("type").string(grid_action_kind_name(action));
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ga::BrightnessAdjust>) {
          // Widened to 64 bits before writing. Brace initialisation forbids narrowing, so this
          // stops compiling if the field ever becomes wider than the target.
          w.key("delta").number(std::int64_t{a.delta});
        } else if constexpr (std::is_same_v<T, ga::BrightnessSet>) {
          w.key("value").number(std::uint64_t{a.value});
        } else if constexpr (std::is_same_v<T, ga::OpenUrl>) {
          w.key("url").string(a.url);
        } else if constexpr (std::is_same_v<T, ga::LaunchApp>) {
          w.key("command").string(a.command);
          w.key("args").begin_array();
          for (const auto& arg : a.args) w.string(arg);
          w.end_array();
        } else if constexpr (std::is_same_v<T, ga::SetVariable>) {
          w.key("name").string(a.name);
          w.key("value").string(a.value);
        } else if constexpr (std::is_same_v<T, ga::RunScript>) {
          w.key("scriptId").string(a.script_id);
        } else if constexpr (std::is_same_v<T, ga::MultiAction>) {
          w.key("steps");
          write_steps(w, a.steps);
        } else if constexpr (std::is_same_v<T, ga::MultiActionSwitch>) {
          w.key("onSteps");
          write_steps(w, a.on_steps);
          w.key("offSteps");
          write_steps(w, a.off_steps);
          w.key("initialStateOn").boolean(a.initial_state_on);
        }
      },
      static_cast<const GridActionVariant&>(action));
  w.end_object();
}

void write_step(JsonWriter& w, const GridActionStep& step) {
  w.begin_object();
  w.key("delayMs").number(std::uint64_t{step.delay_ms});
  w.key("action");
  // Dereferences the Boxed pointer, which is non-null unless the step was moved from.
  write_action(w, *step.action);
  w.end_object();
}

void write_steps(JsonWriter& w, const std::vector<GridActionStep>& steps) {
  w.begin_array();
  for (const auto& step : steps) write_step(w, step);
  w.end_array();
}

// Value-form twin of write_steps. Each pair list becomes an object, and the nested action recurses
// through grid_action_to_json_value.
nlohmann::json steps_to_json_value(const std::vector<GridActionStep>& steps) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& step : steps)
    out.push_back({{"delayMs", step.delay_ms}, {"action", grid_action_to_json_value(*step.action)}});
  return out;
}

}  // namespace

// The pretty and compact functions make identical calls, so any difference in layout comes from
// the writer passed in.
void write_grid_action_pretty(JsonWriter& writer, const GridAction& action) { write_action(writer, action); }
void write_grid_action_compact(JsonWriter& writer, const GridAction& action) { write_action(writer, action); }
void write_grid_action_step_pretty(JsonWriter& writer, const GridActionStep& step) { write_step(writer, step); }
void write_grid_action_step_compact(JsonWriter& writer, const GridActionStep& step) { write_step(writer, step); }

// Uses the same keys as write_action. nlohmann::json's default object keeps its keys sorted, so in
// this form "type" is not necessarily first.
nlohmann::json grid_action_to_json_value(const GridAction& action) {
  nlohmann::json out = nlohmann::json::object();
  out["type"] = std::string(grid_action_kind_name(action));
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ga::BrightnessAdjust>) {
          out["delta"] = std::int64_t{a.delta};
        } else if constexpr (std::is_same_v<T, ga::BrightnessSet>) {
          out["value"] = std::uint64_t{a.value};
        } else if constexpr (std::is_same_v<T, ga::OpenUrl>) {
          out["url"] = a.url;
        } else if constexpr (std::is_same_v<T, ga::LaunchApp>) {
          out["command"] = a.command;
          // The string vector converts to a JSON array, and an empty args gives [].
          out["args"] = nlohmann::json(a.args);
        } else if constexpr (std::is_same_v<T, ga::SetVariable>) {
          out["name"] = a.name;
          out["value"] = a.value;
        } else if constexpr (std::is_same_v<T, ga::RunScript>) {
          out["scriptId"] = a.script_id;
        } else if constexpr (std::is_same_v<T, ga::MultiAction>) {
          out["steps"] = steps_to_json_value(a.steps);
        } else if constexpr (std::is_same_v<T, ga::MultiActionSwitch>) {
          out["onSteps"] = steps_to_json_value(a.on_steps);
          out["offSteps"] = steps_to_json_value(a.off_steps);
          out["initialStateOn"] = a.initial_state_on;
        }
      },
      static_cast<const GridActionVariant&>(action));
  return out;
}

}  // namespace vontre
