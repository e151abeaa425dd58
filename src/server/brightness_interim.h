// The display-brightness interface the connections use; the automation
// engine's declaration once it is present.
#pragma once

#if __has_include("automation/brightness.h")
#include "automation/brightness.h"
#else
#include <cstdint>
#include <string>

#include "support/result.h"

namespace vontre {

// A failed brightness call reports a kind and backend_text; kind defaults to Backend when not set.
enum class BrightnessErrorKind : std::uint8_t { Unsupported, PermissionDenied, Backend };

struct BrightnessError {
  BrightnessErrorKind kind = BrightnessErrorKind::Backend;
  std::string backend_text;
  bool operator==(const BrightnessError&) const = default;
};

template <class T>
using BrightnessResult = Result<T, BrightnessError>;

// Abstract controller whose calls each return a byte level or a BrightnessError; adjust_brightness
// takes a signed delta, so one call can raise or lower.
class BrightnessController {
 public:
  virtual ~BrightnessController() = default;
  virtual BrightnessResult<std::uint8_t> get_brightness() = 0;
  virtual BrightnessResult<std::uint8_t> set_brightness(std::uint8_t level) = 0;
  virtual BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t delta) = 0;
};

}  // namespace vontre
#endif
