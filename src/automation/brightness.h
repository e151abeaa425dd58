// The display-brightness interface of presses and remote brightness messages,
// and DisplayBrightnessController, its implementation over the platform's
// display-brightness component (the first display listed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display_brightness.h"
#include "support/result.h"

namespace vontre {

enum class BrightnessErrorKind : std::uint8_t { Unsupported, PermissionDenied, Backend };

struct BrightnessError {
  BrightnessErrorKind kind = BrightnessErrorKind::Backend;
  std::string backend_text;  // the component's text, for Backend only

  // "brightness control is unsupported on this device", "brightness control
  // permission denied" or "brightness backend error: {}".
  std::string text() const;
  bool operator==(const BrightnessError&) const = default;
};

template <class T>
using BrightnessResult = Result<T, BrightnessError>;

// Whole percentages 0..100; callable from several tasks at once.
class BrightnessController {
 public:
  virtual ~BrightnessController() = default;
  virtual BrightnessResult<std::uint8_t> get_brightness() = 0;
  // Sets `level` and returns the level the display reports afterwards.
  virtual BrightnessResult<std::uint8_t> set_brightness(std::uint8_t level) = 0;
  // Changes the level by `delta` within 0..100; returns the level reported afterwards.
  virtual BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t delta) = 0;
};

// PermissionDenied when the text, fully lower-cased, contains "permission",
// "access is denied" or "denied"; otherwise Backend carrying the text unchanged.
BrightnessError classify_brightness_error(const std::string& component_error_text);

// Lists the displays afresh for every operation and uses the first entry; keeps
// no state of its own beyond the component it was given.
class DisplayBrightnessController final : public BrightnessController {
 public:
  // The system's component.
  DisplayBrightnessController();
  explicit DisplayBrightnessController(std::shared_ptr<platform::DisplayBrightness> component);

  BrightnessResult<platform::BrightnessDisplay> first_brightness_display();
  BrightnessResult<std::uint8_t> get_brightness() override;
  BrightnessResult<std::uint8_t> set_brightness(std::uint8_t level) override;
  BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t delta) override;

 private:
  std::shared_ptr<platform::DisplayBrightness> component_;
};

}  // namespace vontre
