/*
 * Turns the platform's foreground-window probe into trimmed values, with defaults for whatever is
 * missing.
 */
#include "variables/foreground.h"

#include "platform/foreground_window.h"
#include "support/text.h"

namespace vontre {

ForegroundContext read_foreground_context() {
  const platform::ForegroundWindow window = platform::probe_foreground_window();
  ForegroundContext context{"Unknown", std::nullopt};
  if (window.executable_name) {
    const std::string_view name = trim_white_space(*window.executable_name);
    // An absent or blank name leaves the default Unknown.
    if (!name.empty()) context.focused_application = std::string(name);
  }
  if (window.title) {
    const std::string_view title = trim_white_space(*window.title);
    // A blank title stays absent.
    if (!title.empty()) context.window_title = std::string(title);
  }
  return context;
}

}  // namespace vontre
