/*
 * Implements the brightness controller by listing the component's displays afresh on every call
 * and acting on the first entry only. An empty list becomes Unsupported, and every text the
 * component reports goes through classify_brightness_error. set_brightness and adjust_brightness
 * both finish with get_brightness, so their result is a fresh reading rather than the level that
 * was requested.
 */
#include "automation/brightness.h"

#include <algorithm>
#include <string>
#include <variant>

#include "automation/lower_case.h"

namespace vontre {

std::string BrightnessError::text() const {
  // The two fixed kinds return directly; Backend breaks out so that the component's own text is
  // appended below.
  switch (kind) {
    case BrightnessErrorKind::Unsupported:
      return "brightness control is unsupported on this device";
    case BrightnessErrorKind::PermissionDenied:
      return "brightness control permission denied";
    case BrightnessErrorKind::Backend:
      break;
  }
  return "brightness backend error: " + backend_text;
}

BrightnessError classify_brightness_error(const std::string& component_error_text) {
  const std::string lower = unicode_lower(component_error_text);
  // Matching runs on the lower-cased copy, so "Access Is Denied" also counts, and any hit returns
  // PermissionDenied with empty backend_text.
  for (std::string_view word : {"permission", "access is denied", "denied"}) {
    if (lower.find(word) != std::string::npos) return {BrightnessErrorKind::PermissionDenied, {}};
  }
  // Backend keeps the original text, not the lower-cased copy.
  return {BrightnessErrorKind::Backend, component_error_text};
}

DisplayBrightnessController::DisplayBrightnessController()
    : component_(platform::make_system_display_brightness()) {}

DisplayBrightnessController::DisplayBrightnessController(std::shared_ptr<platform::DisplayBrightness> component)
    : component_(std::move(component)) {}

BrightnessResult<platform::BrightnessDisplay> DisplayBrightnessController::first_brightness_display() {
  std::vector<platform::DisplayEntry> displays = component_->list_displays();
  if (displays.empty()) return err(BrightnessError{BrightnessErrorKind::Unsupported, {}});
  // Only the front entry is checked; if it is a DisplayError, its message is classified even when
  // later entries are usable displays.
  if (const auto* failure = std::get_if<platform::DisplayError>(&displays.front())) {
    return err(classify_brightness_error(failure->message));
  }
  return std::get<platform::BrightnessDisplay>(std::move(displays.front()));
}

BrightnessResult<std::uint8_t> DisplayBrightnessController::get_brightness() {
  auto display = first_brightness_display();
  if (!display.ok()) return std::move(display).propagate();
  auto reading = component_->get_percent(display.value());
  if (!reading.ok()) return err(classify_brightness_error(reading.error().message));
  // Readings above 100 are capped before narrowing, so a reported 130 becomes 100.
  return static_cast<std::uint8_t>(std::min(reading.value(), 100u));
}

BrightnessResult<std::uint8_t> DisplayBrightnessController::set_brightness(std::uint8_t level) {
  auto display = first_brightness_display();
  if (!display.ok()) return std::move(display).propagate();
  auto set = component_->set_percent(display.value(), level);
  if (!set.ok()) return err(classify_brightness_error(set.error().message));
  // Reads back through get_brightness, which lists the displays again.
  return get_brightness();
}

BrightnessResult<std::uint8_t> DisplayBrightnessController::adjust_brightness(std::int16_t delta) {
  auto current = get_brightness();
  if (!current.ok()) return current;
  // The sum is done in int so it cannot wrap: 90 + 25 = 115 clamps to 100, and 10 + (-40) clamps
  // to 0.
  const int target = std::clamp(static_cast<int>(current.value()) + static_cast<int>(delta), 0, 100);
  return set_brightness(static_cast<std::uint8_t>(target));
}

}  // namespace vontre
