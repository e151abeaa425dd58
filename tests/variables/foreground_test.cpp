#include "variables/foreground.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vontre {
namespace {

TEST(ForegroundContextProbe, NoDisplayGivesUnknownAndNoTitle) {
  const char* display = std::getenv("DISPLAY");
  const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
  ::unsetenv("DISPLAY");
  const ForegroundContext context = read_foreground_context();
  if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
  EXPECT_EQ(context.focused_application, "Unknown");
  EXPECT_FALSE(context.window_title.has_value());
}

}  // namespace
}  // namespace vontre
