/*
 * Checks that read_foreground_context, run with no DISPLAY variable on Linux, reports the
 * application as "Unknown" and gives no window title.
 */
#include "variables/foreground.h"

#include <gtest/gtest.h>

#include "common/env.h"

#include <optional>
#include <string>

namespace vontre {
namespace {

TEST(ForegroundContextProbe, NoDisplayGivesUnknownAndNoTitle) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: a Windows session always has a foreground window";
#endif
  const testing_support::ScopedEnv no_display("DISPLAY", std::nullopt);
  const ForegroundContext context = read_foreground_context();
  EXPECT_EQ(context.focused_application, "Unknown");
  EXPECT_FALSE(context.window_title.has_value());
}

}  // namespace
}  // namespace vontre
