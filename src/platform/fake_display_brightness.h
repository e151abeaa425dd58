// Test double of the display-brightness component: a scripted list of displays
// with levels held in memory, and errors to return on demand.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/display_brightness.h"

namespace vontre::platform {

class FakeDisplayBrightness : public DisplayBrightness {
 public:
  std::vector<DisplayEntry> entries;          // what list_displays returns
  std::map<std::string, unsigned> levels;     // current level per display id
  std::optional<DisplayError> get_error;      // returned by get_percent when set
  std::optional<DisplayError> set_error;      // returned by set_percent when set
  std::optional<int> set_offset;              // a set stores percent + offset (a display that rounds)
  unsigned list_calls = 0;

  std::vector<DisplayEntry> list_displays() override {
    std::lock_guard lock(mutex_);
    ++list_calls;
    return entries;
  }
  Result<unsigned, DisplayError> get_percent(const BrightnessDisplay& display) override {
    std::lock_guard lock(mutex_);
    if (get_error) return err(*get_error);
    return levels[display.id];
  }
  Status<DisplayError> set_percent(const BrightnessDisplay& display, unsigned percent) override {
    std::lock_guard lock(mutex_);
    if (set_error) return err(*set_error);
    levels[display.id] = static_cast<unsigned>(static_cast<int>(percent) + set_offset.value_or(0));
    return {};
  }

 private:
  std::mutex mutex_;
};

}  // namespace vontre::platform
