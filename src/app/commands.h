// The desktop command layer: dispatch_invoke answers the 30 commands of the
// desktop window (name matching, argument reading, the commands' steps and
// their compact JSON answers or error texts). Commands run on the shell's main
// thread; each takes the DesktopState that setup handed to the shell.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "support/result.h"

namespace vontre {

// The 30 command names, in table order (hold_grid_layouts last).
extern const std::array<std::string_view, 30> kDesktopCommandNames;

// Answers a call of one of the 30 commands; none for any other name (the shell
// then answers "Command {} not found").
std::optional<shell::CommandAnswer> dispatch_invoke(const std::string& name, const nlohmann::json& args,
                                                    shell::ManagedState& managed);

// Answers the calls of set_grid_layouts and hold_grid_layouts whose store reads straight from
// the argument text, as dispatch_invoke answers them; none for any other call (the shell then
// parses the text and calls dispatch_invoke).
std::optional<shell::CommandAnswer> dispatch_invoke_text(std::string_view name, std::string_view args_text,
                                                         shell::ManagedState& managed);

struct DesktopState;

// Stores the newest valid copy of the layouts that the window's page handed over and no save
// stored (keeping the program's own switch of the active layout as set_grid_layouts does),
// and forgets what was held. The error tells what is lost: the write's error, or why the
// newest copy was refused. Used at the stop and after the page's web process ended.
Status<std::string> store_held_grid_layouts(const DesktopState& state);

// The installed-applications answer from raw names: trimmed (lines split at
// line feeds, a carriage return before one dropped), blanks skipped, invalid
// UTF-8 replaced by U+FFFD, sorted by bytes, duplicates once.
std::vector<std::string> normalize_installed_application_names(const std::vector<std::string>& raw);

}  // namespace vontre
