/*
 * Quotes each argument by the rules CommandLineToArgvW uses to split a command line, then joins
 * the quoted program and the quoted arguments with single spaces. Any text holding a NUL, or a
 * program holding a double quote, gives none.
 */
#include "platform/windows_command_line.h"

namespace vontre::platform {

// A run of backslashes is held back until the next character shows whether it precedes a quote.
// For example, `my dir\` becomes `"my dir\\"`, and `a\"b` becomes `"a\\\"b"`.
std::string quote_windows_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::optional<std::string> build_windows_command_line(const std::string& program,
                                                      const std::vector<std::string>& args) {
  if (program.find('"') != std::string::npos || program.find('\0') != std::string::npos) return std::nullopt;
  std::string line = "\"" + program + "\"";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::nullopt;
    line.push_back(' ');
    line += quote_windows_argument(arg);
  }
  return line;
}

}  // namespace vontre::platform
