// The desktop command layer: dispatch_invoke answers the 29 commands of the
// desktop window (name matching, argument reading, the commands' steps and
// their compact JSON answers or error texts). Commands run on the shell's main
// thread; each takes the DesktopState that setup handed to the shell.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace vontre {

// The 29 command names, in table order.
extern const std::array<std::string_view, 29> kDesktopCommandNames;

// Answers a call of one of the 29 commands; none for any other name (the shell
// then answers "Command {} not found").
std::optional<shell::CommandAnswer> dispatch_invoke(const std::string& name, const nlohmann::json& args,
                                                    shell::ManagedState& managed);

// The installed-applications answer from raw names: trimmed (lines split at
// line feeds, a carriage return before one dropped), blanks skipped, invalid
// UTF-8 replaced by U+FFFD, sorted by bytes, duplicates once.
std::vector<std::string> normalize_installed_application_names(const std::vector<std::string>& raw);

}  // namespace vontre
