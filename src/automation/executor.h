// The action executor: runs one planned leaf step of a press (nothing, brightness,
// open a URL, launch a program) and the two press steps that work on the shared
// stores (set a user variable, start a user script).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "automation/brightness.h"
#include "automation/user_scripts.h"
#include "grid/grid_action.h"
#include "support/result.h"
#include "variables/user_variables.h"

namespace vontre {

struct ActionOutcome {
  std::string message;
  std::optional<std::uint8_t> brightness_level;  // set by brightness steps only
};

// none, brightness_set, brightness_adjust, open_url, launch_app; the other kinds
// fail with their "must be expanded before execution" texts.
Result<ActionOutcome> execute_grid_action(const GridAction& action, BrightnessController& controller);

// "Variable {} set." with the name trimmed and in capitals.
std::string set_variable_message(std::string_view name);

// Upserts the variable under the store's update mutex, saves variables.json at
// `variables_path` and replaces the shared map; "Variable {} set." on success.
Result<std::string> execute_set_variable_action(SharedUserVariables& variables,
                                                const std::filesystem::path& variables_path, std::string_view name,
                                                std::string_view value);

// Starts the stored script whose id equals the trimmed `script_id`, without
// waiting; "Started script: {}" on success.
Result<std::string> execute_run_script_action(const SharedUserScripts& scripts, std::string_view script_id);

}  // namespace vontre
