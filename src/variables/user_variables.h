// User variables: the name rules, the store edits that return a changed copy of
// the map, variables.json, and the snapshot of user and system variables that
// the desktop's variables view shows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/shared_store.h"

namespace vontre {

inline constexpr std::size_t kMaxVariableNameChars = 64;
inline constexpr std::size_t kMaxVariableValueChars = 4096;

// Normalised name -> value, ascending in byte order of the names.
using UserVariableMap = std::map<std::string, std::string>;

// The one shared map of the process (desktop commands and presses).
using SharedUserVariables = SharedStore<UserVariableMap>;

struct VariableEntry {
  std::string name;
  std::string value;
  bool operator==(const VariableEntry&) const = default;
};

struct VariablesSnapshot {
  std::vector<VariableEntry> system_variables;  // the six, in their fixed order
  std::vector<VariableEntry> user_variables;    // map order, values as stored
};

// The six system-variable names in their fixed order.
extern const std::vector<std::string_view> kSystemVariableNames;

// Trimmed, a-z made A-Z, then checked: 1..64 characters, A-Z first, then
// A-Z, 0-9 or "_". The normalised name, or the first failing rule's message.
Result<std::string> validate_variable_name(std::string_view text);

// Trim, ASCII upper case, first 64 characters; never fails.
std::string normalize_variable_name(std::string_view text);

bool is_system_variable_name(std::string_view text);

// Nothing, or the message of the first variable that breaks a rule.
Status<> check_user_variable_map(const UserVariableMap& map);

// Creates, changes or renames (`previous_name`) a variable on a copy of `map`.
Result<UserVariableMap> upsert_variable_in_store(UserVariableMap map, std::string_view name,
                                                 std::string_view value,
                                                 std::optional<std::string_view> previous_name);

// Removes a variable from a copy of `map`; a name that is not there removes nothing.
Result<UserVariableMap> remove_variable_from_store(UserVariableMap map, std::string_view name);

// The map that a variables.json text holds, with the checks of
// check_user_variable_map, or the reason the text is refused.
Result<UserVariableMap> parse_variable_store_text(std::string_view text);
// The file text of a map: {"version": 1, "userVariables": [...]}, pretty.
std::string write_variable_store_text(const UserVariableMap& map);

// Checks the map and writes variables.json whole (atomically); returns the saved copy.
Result<UserVariableMap> save_variable_store(const std::filesystem::path& path, const UserVariableMap& map);

// Reads variables.json; a missing file gives the default store, an unusable one is
// set aside and replaced by the default. Fails only when the default cannot be written.
Result<UserVariableMap> load_variable_store(const std::filesystem::path& path);

// The source trimmed, or "Unknown" when absent or blank.
std::string system_variable_value(std::optional<std::string_view> source);

VariablesSnapshot build_variables_snapshot(const UserVariableMap& map, std::string_view focused_application,
                                           std::optional<std::string_view> window_title,
                                           std::optional<std::string_view> browser_profile_id,
                                           std::optional<std::string_view> browser_profile_name,
                                           std::optional<std::string_view> tab_title,
                                           std::optional<std::string_view> tab_url);

// Compact JSON: {"systemVariables":[{"name":..,"value":..}..],"userVariables":[..]}.
std::string serialize_variables_snapshot(const VariablesSnapshot& snapshot);

}  // namespace vontre
