/*
 * Runs one press step and turns the result into either a message or an error text. The step acts
 * on a BrightnessController, on the platform's URL opener and process launcher, or on the shared
 * variable and script stores. Brightness steps put the level the controller reports afterwards
 * into ActionOutcome, and every other step leaves it empty. execute_grid_action refuses
 * set_variable, run_script and both multi kinds. The first two have their own functions here,
 * which work through the stores' update and read calls.
 */
#include "automation/executor.h"

#include <algorithm>

#include "platform/process.h"
#include "support/text.h"

namespace vontre {

namespace {

Result<ActionOutcome> brightness_outcome(BrightnessResult<std::uint8_t> level, std::string_view verb) {
  // A controller failure becomes its BrightnessError text, for example "brightness control
  // permission denied".
  if (!level.ok()) return err(level.error().text());
  // The message uses the level the controller returned, which may differ from the requested one; a
  // reading of 40 gives "Brightness set to 40%.".
  return ActionOutcome{"Brightness " + std::string(verb) + " to " + std::to_string(level.value()) + "%.",
                       level.value()};
}

}  // namespace

Result<ActionOutcome> execute_grid_action(const GridAction& action, BrightnessController& controller) {
  using namespace grid_action;
  switch (action.kind()) {
    case GridActionKind::none:
      return ActionOutcome{"No action is assigned.", std::nullopt};
    case GridActionKind::brightness_set:
      return brightness_outcome(controller.set_brightness(std::get<BrightnessSet>(action).value), "set");
    case GridActionKind::brightness_adjust:
      return brightness_outcome(controller.adjust_brightness(std::get<BrightnessAdjust>(action).delta), "adjusted");
    case GridActionKind::open_url: {
      const std::string& url = std::get<OpenUrl>(action).url;
      // The opener gets the text that validation checked: the stored URL trimmed.
      auto opened = platform::open_url(std::string(trim_white_space(url)));
      // The error quotes the stored URL untrimmed, even though the opener was given the trimmed
      // text.
      if (!opened.ok()) return err("Could not open target '" + url + "': " + opened.error());
      return ActionOutcome{"Opened URL: " + url, std::nullopt};
    }
    case GridActionKind::launch_app: {
      const auto& launch = std::get<LaunchApp>(action);
      // Unlike the URL, the command and args are passed exactly as stored, with no trimming.
      auto started = platform::start_detached(launch.command, launch.args);
      if (!started.ok()) return err("Could not launch '" + launch.command + "': " + started.error());
      return ActionOutcome{"Launched app: " + launch.command, std::nullopt};
    }
    case GridActionKind::set_variable:
      return err("Set variable actions must be expanded before execution.");
    case GridActionKind::run_script:
      return err("Script actions must be expanded before execution.");
    // Both multi kinds break out of the switch and share the error after it.
    case GridActionKind::multi_action:
    case GridActionKind::multi_action_switch:
      break;
  }
  return err("Multi actions must be expanded before execution.");
}

Result<std::string> execute_set_variable_action(SharedUserVariables& variables,
                                                const std::filesystem::path& variables_path, std::string_view name,
                                                std::string_view value) {
  // The callback gets its own copy of the map, and it saves the file itself, so both the upsert
  // and the save run inside the same update call. Whatever save_variable_store returns becomes the
  // callback's result.
  auto saved = variables.update([&](UserVariableMap copy) -> Result<UserVariableMap> {
    auto changed = upsert_variable_in_store(std::move(copy), name, value, std::nullopt);
    if (!changed.ok()) return changed;
    return save_variable_store(variables_path, changed.value());
  });
  if (!saved.ok()) return std::move(saved).propagate();
  // The message is built from the name argument, trimmed and upper-cased, not from anything the
  // store returned.
  return set_variable_message(name);
}

std::string set_variable_message(std::string_view name) {
  return "Variable " + ascii_upper(trim_white_space(name)) + " set.";
}

Result<std::string> execute_run_script_action(const SharedUserScripts& scripts, std::string_view script_id) {
  // The lookup works on this local snapshot, so changes made to the shared store afterwards do not
  // affect it.
  const UserScriptsStore store = scripts.read();
  const std::string_view id = trim_white_space(script_id);
  // Compares the trimmed id exactly and case-sensitively against the stored ids as they are, and
  // takes the first match.
  const auto found = std::find_if(store.scripts.begin(), store.scripts.end(),
                                  [&](const UserScript& script) { return script.id == id; });
  if (found == store.scripts.end()) return err("Selected script is missing. Re-link this button action.");
  // Success only means the script started; its exit status is never awaited.
  if (auto started = start_script_without_waiting(*found); !started.ok()) return std::move(started).propagate();
  return "Started script: " + found->name;
}

}  // namespace vontre
