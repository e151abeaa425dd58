// Building a Windows command line from an argument vector so that
// CommandLineToArgvW (and the C runtime) split it back into exactly those
// arguments. Portable, so it is tested everywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vontre::platform {

// One argument after the program name, quoted when it is empty or holds a space,
// tab, line feed, vertical tab or double quote; backslashes are doubled only
// where they precede a double quote (inside or at the closing quote).
std::string quote_windows_argument(const std::string& argument);

// The whole command line: the program in double quotes (CommandLineToArgvW reads
// the first word without backslash escapes) followed by each quoted argument,
// separated by one space. None when the program holds a double quote or any
// text holds a NUL character, which no command line can carry.
std::optional<std::string> build_windows_command_line(const std::string& program,
                                                      const std::vector<std::string>& args);

}  // namespace vontre::platform
