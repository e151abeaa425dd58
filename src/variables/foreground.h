// The foreground probe: the focused application's executable file name and the
// foreground window's title, as the variables and the context watcher use them.
#pragma once

#include <optional>
#include <string>

namespace vontre {

struct ForegroundContext {
  std::string focused_application;          // trimmed file name, or "Unknown"; never empty
  std::optional<std::string> window_title;  // trimmed title; none when absent or blank
  bool operator==(const ForegroundContext&) const = default;
};

// Never fails: whatever cannot be read becomes "Unknown" or no title.
ForegroundContext read_foreground_context();

}  // namespace vontre
