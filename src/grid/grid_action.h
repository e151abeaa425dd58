// Grid actions and action steps: the nine action kinds, their readers (from
// JSON text, from a generic value and from the buffered form in which a step's
// action is read) and their writers (file form, reply form, value form).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace vontre {

struct GridAction;

// An owning pointer with value semantics: copies deeply, never null except
// after being moved from.
template <class T>
class Boxed {
 public:
  Boxed() : p_(std::make_unique<T>()) {}
  Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  bool operator==(const Boxed& o) const { return *p_ == *o.p_; }

 private:
  std::unique_ptr<T> p_;
};

// One timed step of a sequence: wait delay_ms, then run the action.
struct GridActionStep {
  std::uint32_t delay_ms = 0;
  Boxed<GridAction> action;
  bool operator==(const GridActionStep& o) const;
};

namespace grid_action {
struct None {
  bool operator==(const None&) const = default;
};
struct BrightnessAdjust {
  std::int16_t delta = 0;
  bool operator==(const BrightnessAdjust&) const = default;
};
struct BrightnessSet {
  std::uint8_t value = 0;
  bool operator==(const BrightnessSet&) const = default;
};
struct OpenUrl {
  std::string url;
  bool operator==(const OpenUrl&) const = default;
};
struct LaunchApp {
  std::string command;
  std::vector<std::string> args;
  bool operator==(const LaunchApp&) const = default;
};
struct SetVariable {
  std::string name;
  std::string value;
  bool operator==(const SetVariable&) const = default;
};
struct RunScript {
  std::string script_id;
  bool operator==(const RunScript&) const = default;
};
struct MultiAction {
  std::vector<GridActionStep> steps;
  bool operator==(const MultiAction&) const = default;
};
struct MultiActionSwitch {
  std::vector<GridActionStep> on_steps;
  std::vector<GridActionStep> off_steps;
  bool initial_state_on = false;
  bool operator==(const MultiActionSwitch&) const = default;
};
}  // namespace grid_action

// The kinds in index order (the variant's alternative index is the kind index).
enum class GridActionKind : std::uint8_t {
  none,
  brightness_adjust,
  brightness_set,
  open_url,
  launch_app,
  set_variable,
  run_script,
  multi_action,
  multi_action_switch,
};

using GridActionVariant =
    std::variant<grid_action::None, grid_action::BrightnessAdjust, grid_action::BrightnessSet, grid_action::OpenUrl,
                 grid_action::LaunchApp, grid_action::SetVariable, grid_action::RunScript, grid_action::MultiAction,
                 grid_action::MultiActionSwitch>;

// What a grid button does. Copies are deep.
struct GridAction : GridActionVariant {
  using GridActionVariant::GridActionVariant;
  GridAction() = default;
  GridActionKind kind() const { return static_cast<GridActionKind>(index()); }
  bool operator==(const GridAction& o) const {
    return static_cast<const GridActionVariant&>(*this) == static_cast<const GridActionVariant&>(o);
  }
};

inline bool GridActionStep::operator==(const GridActionStep& o) const {
  return delay_ms == o.delay_ms && action == o.action;
}

// The JSON name of a kind ("none", "brightness_adjust", ...).
std::string_view grid_action_kind_name(GridActionKind kind);
inline std::string_view grid_action_kind_name(const GridAction& action) { return grid_action_kind_name(action.kind()); }

// Readers. The text reader reads one action at the cursor; kinds only by name.
JsonResult<GridAction> read_grid_action_text(JsonCursor& cursor);
JsonResult<GridAction> read_grid_action_value(const nlohmann::json& value);
// A step's action: the kind may also be given as an integer 0 to 8.
JsonResult<GridAction> read_grid_action_buffered(const BufferedValue& value);
JsonResult<GridActionStep> read_grid_action_step(const BufferedValue& value);
JsonResult<std::vector<GridActionStep>> read_grid_action_step_list(const BufferedValue& value);

// Writers: one object, "type" first, then every field in declaration order.
void write_grid_action_pretty(JsonWriter& writer, const GridAction& action);
void write_grid_action_compact(JsonWriter& writer, const GridAction& action);
void write_grid_action_step_pretty(JsonWriter& writer, const GridActionStep& step);
void write_grid_action_step_compact(JsonWriter& writer, const GridActionStep& step);
nlohmann::json grid_action_to_json_value(const GridAction& action);

}  // namespace vontre
