#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace vontre::platform {
namespace {

TEST(WindowsCommandLine, QuotesEachArgumentByTheArgvRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\path\\", "C:\\path\\"},                 // no quoting: backslashes stay literal
      {"C:\\my path\\", "\"C:\\my path\\\\\""},     // trailing backslashes doubled before the closing quote
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},                 // backslash before a quote: 2n+1
      {"a\\\\b c", "\"a\\\\b c\""},                 // backslashes not before a quote are literal
      {"&|<>^%", "&|<>^%"},                         // no interpreter reads it: nothing to escape
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
}

TEST(WindowsCommandLine, BuildsTheWholeLineAndRefusesWhatCannotBeCarried) {
  EXPECT_EQ(build_windows_command_line("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                                       {"-Command", "Get-StartApps | Select-Object"}),
            "\"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -Command \"Get-StartApps | Select-Object\"");
  EXPECT_EQ(build_windows_command_line("app", {}), "\"app\"");
  EXPECT_EQ(build_windows_command_line("a\"b", {}), std::nullopt);
  EXPECT_EQ(build_windows_command_line("app", {std::string("x\0y", 3)}), std::nullopt);
}

}  // namespace
}  // namespace vontre::platform
