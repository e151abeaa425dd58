/*
 * Keeps the user variables: parsing and writing variables.json, checking names and values, editing
 * a map and building the snapshot of system and user variables. Parsing, saving and editing a map
 * run each entry through check_variable, which normalises the name with validate_variable_name,
 * rejects system names and duplicates after normalisation, and bounds the value length. Edits take
 * the map by value and return the changed copy, so a failed edit leaves the caller's map as it
 * was.
 */
#include "variables/user_variables.h"

#include <string>
#include <unordered_set>

#include "support/json_record.h"
#include "support/json_writer.h"
#include "support/store_file.h"
#include "support/text.h"

namespace vontre {

// This order is the order of the sources in build_variables_snapshot, and so of the system entries
// in every snapshot.
const std::vector<std::string_view> kSystemVariableNames = {
    "CURRENT_FOCUSED_APPLICATION", "CURRENT_WINDOW_TITLE",      "BROWSER_PROFILE_ID",
    "BROWSER_PROFILE_NAME",        "CURRENT_BROWSER_TAB_TITLE", "CURRENT_BROWSER_TAB_URL",
};

namespace {

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The checks of one variable after the first `seen` names; shared by the map
// check and the load.
Result<std::string> check_variable(const std::string& name, const std::string& value,
                                   std::unordered_set<std::string>& seen) {
  auto normalized = validate_variable_name(name);
  if (!normalized.ok()) return normalized;
  const std::string& n = normalized.value();
  if (is_system_variable_name(n)) return err(n + " is reserved for system variables.");
  // Duplicates are found after normalisation: keys abc and ABC both become ABC, so the second is
  // rejected.
  if (!seen.insert(n).second) return err(std::string("Duplicate variable name '") + n + "' found.");
  // Length is counted in characters, not bytes.
  if (char_count(value) > kMaxVariableValueChars) {
    return err(std::string("Variable '") + n + "' value cannot exceed " + std::to_string(kMaxVariableValueChars) + " characters.");
  }
  return normalized;
}

// The content of variables.json.
struct VariableStoreFile {
  std::uint8_t version = 0;
  std::vector<VariableEntry> user_variables;
};

const RecordSpec<VariableEntry>& entry_spec() {
  // Built once on first use and shared by every later parse.
  static const RecordSpec<VariableEntry> spec{"struct VariableEntry",
                                              {
                                                  field("name", &VariableEntry::name, read_text),
                                                  field("value", &VariableEntry::value, read_text),
                                              }};
  return spec;
}

const RecordSpec<VariableStoreFile>& store_file_spec() {
  static const RecordSpec<VariableStoreFile> spec{
      "struct VariableStoreFile",
      {
          field("version", &VariableStoreFile::version, read_u8),
          field("userVariables", &VariableStoreFile::user_variables, list_of(record_reader(entry_spec()))),
      }};
  return spec;
}

void write_entries(JsonWriter& w, const std::vector<VariableEntry>& entries) {
  w.begin_array();
  for (const auto& entry : entries) {
    w.begin_object();
    w.key("name").string(entry.name);
    w.key("value").string(entry.value);
    w.end_object();
  }
  w.end_array();
}

std::vector<VariableEntry> map_entries(const UserVariableMap& map) {
  std::vector<VariableEntry> entries;
  entries.reserve(map.size());
  // Entries follow the map's own iteration order.
  for (const auto& [name, value] : map) entries.push_back({name, value});
  return entries;
}

}  // namespace

Result<UserVariableMap> parse_variable_store_text(std::string_view text) {
  auto file = parse_text(text, record_reader(store_file_spec()));
  if (!file.ok()) return err(file.error().to_string());
  // Version 0 is rejected; write_variable_store_text always stores 1.
  if (file.value().version == 0) return err("Variables store version must be greater than 0.");
  UserVariableMap map;
  std::unordered_set<std::string> seen;
  for (auto& entry : file.value().user_variables) {
    auto name = check_variable(entry.name, entry.value, seen);
    // The first invalid entry fails the whole file; no partial map is returned.
    if (!name.ok()) return std::move(name).propagate();
    // check_variable has already rejected duplicates, so emplace never drops an entry here.
    map.emplace(std::move(name).value(), std::move(entry.value));
  }
  return map;
}

std::string write_variable_store_text(const UserVariableMap& map) {
  JsonWriter w(JsonWriter::Style::pretty);
  w.begin_object();
  w.key("version").number(std::uint64_t{1});
  w.key("userVariables");
  write_entries(w, map_entries(map));
  w.end_object();
  return w.take();
}

Result<UserVariableMap> save_variable_store(const std::filesystem::path& path, const UserVariableMap& map) {
  // The map is checked before anything is written, so an invalid map leaves the file untouched.
  if (auto checked = check_user_variable_map(map); !checked.ok()) return std::move(checked).propagate();
  if (auto written = write_file_atomic(path, write_variable_store_text(map)); !written.ok())
    return err(written.error().text());
  return map;
}

Result<UserVariableMap> load_variable_store(const std::filesystem::path& path) {
  StoreFileRules<UserVariableMap> rules;
  rules.prefix = "user variables store unusable";
  // No migrate rule is set, so a file that fails to parse is renamed aside and an empty map is
  // saved in its place.
  rules.parse = parse_variable_store_text;
  rules.make_default = [] { return UserVariableMap{}; };
  rules.save = [&path](const UserVariableMap& map) -> Result<UserVariableMap, IoError> {
    auto saved = save_variable_store(path, map);
    // The text error is wrapped as an IoError for load_store_file and turned back into text below.
    if (!saved.ok()) return err(IoError::other(saved.error()));
    return std::move(saved).value();
  };
  auto loaded = load_store_file(path, rules);
  if (!loaded.ok()) return err(loaded.error().text());
  return std::move(loaded).value();
}

std::string serialize_variables_snapshot(const VariablesSnapshot& snapshot) {
  JsonWriter w(JsonWriter::Style::compact);
  w.begin_object();
  w.key("systemVariables");
  write_entries(w, snapshot.system_variables);
  w.key("userVariables");
  write_entries(w, snapshot.user_variables);
  w.end_object();
  return w.take();
}

Result<std::string> validate_variable_name(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return err("Variable name cannot be empty.");
  // Trimmed and upper-cased before the checks, e.g. " my_var1 " becomes MY_VAR1; only ASCII
  // letters change case.
  std::string name = ascii_upper(trimmed);
  // Length is checked before the character rules, so an over-long name gets the length message
  // even when it has bad characters.
  if (char_count(name) > kMaxVariableNameChars) {
    return err(std::string("Variable name cannot exceed ") + std::to_string(kMaxVariableNameChars) + " characters.");
  }
  // The trimmed text is not empty here, so front() has a character; e.g. 1ABC fails this test.
  if (!is_upper_letter(name.front())) return err("Variable name must start with A-Z.");
  for (std::size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!is_upper_letter(c) && !is_digit(c) && c != '_') {
      return err("Variable name must use only uppercase A-Z, digits, and underscores.");
    }
  }
  return name;
}

std::string normalize_variable_name(std::string_view text) {
  // Never fails, unlike validate_variable_name: it only trims, upper-cases and cuts to the maximum
  // length, without checking the characters.
  return take_chars(ascii_upper(trim_white_space(text)), kMaxVariableNameChars);
}

// Exact, case-sensitive match against the listed names.
bool is_system_variable_name(std::string_view text) {
  for (std::string_view name : kSystemVariableNames) {
    if (name == text) return true;
  }
  return false;
}

Status<> check_user_variable_map(const UserVariableMap& map) {
  std::unordered_set<std::string> seen;
  seen.reserve(map.size());
  for (const auto& [name, value] : map) {
    auto checked = check_variable(name, value, seen);
    if (!checked.ok()) return std::move(checked).propagate();
  }
  return {};
}

Result<UserVariableMap> upsert_variable_in_store(UserVariableMap map, std::string_view name,
                                                 std::string_view value,
                                                 std::optional<std::string_view> previous_name) {
  auto normalized = validate_variable_name(name);
  if (!normalized.ok()) return std::move(normalized).propagate();
  const std::string n = std::move(normalized).value();
  // Checked here for its own message; the full map check below repeats the rule for every entry.
  if (is_system_variable_name(n)) return err(n + " is a system variable and cannot be edited.");
  if (char_count(value) > kMaxVariableValueChars) {
    return err(std::string("Variable value cannot exceed ") + std::to_string(kMaxVariableValueChars) + " characters.");
  }
  if (previous_name) {
    auto previous = validate_variable_name(*previous_name);
    if (!previous.ok()) return std::move(previous).propagate();
    // A rename: e.g. previous old and name new erase OLD and store NEW; when both normalise to the
    // same name only the value is replaced, and a previous name absent from the map is no error.
    if (previous.value() != n) map.erase(previous.value());
  }
  map.insert_or_assign(n, std::string(value));
  // The whole map is checked again, so an invalid entry already in the map also fails the edit.
  if (auto checked = check_user_variable_map(map); !checked.ok()) return std::move(checked).propagate();
  return map;
}

Result<UserVariableMap> remove_variable_from_store(UserVariableMap map, std::string_view name) {
  auto normalized = validate_variable_name(name);
  if (!normalized.ok()) return std::move(normalized).propagate();
  if (is_system_variable_name(normalized.value())) {
    return err(normalized.value() + " is a system variable and cannot be deleted.");
  }
  // Removing a name that is not present still succeeds.
  map.erase(normalized.value());
  return map;
}

std::string system_variable_value(std::optional<std::string_view> source) {
  // No source, or a blank one, gives Unknown.
  if (!source) return "Unknown";
  const std::string_view trimmed = trim_white_space(*source);
  return trimmed.empty() ? std::string("Unknown") : std::string(trimmed);
}

VariablesSnapshot build_variables_snapshot(const UserVariableMap& map, std::string_view focused_application,
                                           std::optional<std::string_view> window_title,
                                           std::optional<std::string_view> browser_profile_id,
                                           std::optional<std::string_view> browser_profile_name,
                                           std::optional<std::string_view> tab_title,
                                           std::optional<std::string_view> tab_url) {
  // Parallel to kSystemVariableNames; the focused application is always present because its
  // parameter is not optional.
  const std::optional<std::string_view> sources[] = {focused_application, window_title, browser_profile_id,
                                                     browser_profile_name, tab_title, tab_url};
  VariablesSnapshot snapshot;
  for (std::size_t i = 0; i < kSystemVariableNames.size(); ++i) {
    snapshot.system_variables.push_back({std::string(kSystemVariableNames[i]), system_variable_value(sources[i])});
  }
  for (const auto& [name, value] : map) snapshot.user_variables.push_back({name, value});
  return snapshot;
}

}  // namespace vontre
