/*
 * Reads and writes user scripts, their store and the command payloads as JSON, checks them, edits
 * the store, and runs scripts. Readers go through record specs and turn JSON errors into plain
 * text with as_text_error, and writers emit keys in a fixed order through JsonWriter. The edits
 * take the store by value and return an edited, checked copy that save_scripts_store validates
 * again before writing atomically. load_scripts_store hands reading, checking, the default store
 * and saving to load_store_file. Both runners build the program and argument list with
 * build_script_command; one waits and captures output, the other starts detached.
 */
#include "automation/user_scripts.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <limits>

#include "automation/lower_case.h"
#include "platform/process.h"
#include "support/json_record.h"
#include "support/json_writer.h"
#include "support/store_file.h"
#include "support/text.h"

namespace vontre {

namespace {

std::int64_t now_ms() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  // A clock reading before the epoch gives 0.
  if (since_epoch.count() < 0) return 0;
  // The milliseconds are computed in long double and clamped to the int64 maximum, so the cast
  // below stays in range.
  const auto ms = duration_cast<duration<long double, std::milli>>(since_epoch).count();
  if (ms >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(ms);
}

std::uint32_t random_u32() {
  // The function-local static runs sodium_init once, on the first call, before randombytes_random
  // is used.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  return randombytes_random();
}

// "script-{ms}-{8 lower-case hex digits}" from a fresh clock reading.
std::string new_script_id() {
  // Nine bytes hold eight hex digits plus the terminating NUL. %08x pads with zeros, so 0x1a2b
  // becomes "00001a2b", giving for example "script-1234-00001a2b".
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random_u32()));
  return "script-" + std::to_string(now_ms()) + "-" + hex;
}



const EnumSpec& language_spec() {
  static const EnumSpec spec{{"bash", "node", "python"}};
  return spec;
}

const EnumReader<UserScriptLanguage> read_language{&language_spec()};

// createdAtMs and updatedAtMs may be left out of a stored script; the other four fields are
// required.
const RecordSpec<UserScript>& user_script_spec() {
  static const RecordSpec<UserScript> spec{
      "struct UserScript",
      {
          field("id", &UserScript::id, read_text),
          field("name", &UserScript::name, read_text),
          field("language", &UserScript::language, read_language),
          field("code", &UserScript::code, read_text),
          field("createdAtMs", &UserScript::created_at_ms, read_i64, Presence::defaulted),
          field("updatedAtMs", &UserScript::updated_at_ms, read_i64, Presence::defaulted),
      }};
  return spec;
}

// The scripts list may be left out, but version is required.
const RecordSpec<UserScriptsStore>& scripts_store_spec() {
  static const RecordSpec<UserScriptsStore> spec{
      "struct UserScriptsStore",
      {
          field("version", &UserScriptsStore::version, read_u8),
          field("scripts", &UserScriptsStore::scripts, list_of(record_reader(user_script_spec())),
                Presence::defaulted),
      }};
  return spec;
}

// The object form leaves "id" out for a new script; the array form always has it.
RecordSpec<UpsertUserScriptPayload> make_upsert_spec(Presence id_presence) {
  // The id may be null in both forms; only whether the key may be missing depends on id_presence.
  return {"struct UpsertUserScriptPayload",
          {
              field("id", &UpsertUserScriptPayload::id, nullable(read_text), id_presence),
              field("name", &UpsertUserScriptPayload::name, read_text),
              field("language", &UpsertUserScriptPayload::language, read_language),
              field("code", &UpsertUserScriptPayload::code, read_text),
          }};
}

const RecordSpec<RunUserScriptPayload>& run_spec() {
  static const RecordSpec<RunUserScriptPayload> spec{
      "struct RunUserScriptPayload",
      {
          field("language", &RunUserScriptPayload::language, read_language),
          field("code", &RunUserScriptPayload::code, read_text),
      }};
  return spec;
}

template <class T>
Result<T> as_text_error(JsonResult<T> result) {
  // Turns the JSON error into its text so every reader here returns the same plain error type.
  if (!result.ok()) return err(result.error().to_string());
  return std::move(result).value();
}

template <class T>
Result<T> read_form(const RecordSpec<T>& spec, const nlohmann::json& value, bool want_array) {
  // An array given to the object reader, or an object given to the array reader, fails with the
  // spec's expected-type text. Other value types go on to read_value, which reports its own error.
  if (value.is_array() != want_array && (value.is_array() || value.is_object())) {
    return err(ValueIn(value).invalid_type(spec.expecting).to_string());
  }
  return as_text_error(read_value(value, record_reader(spec)));
}
}  // namespace

Result<UserScriptsStore> read_scripts_store_text(std::string_view text) {
  // This only parses the text. Validation happens in load_scripts_store and save_scripts_store.
  return as_text_error(parse_text(text, record_reader(scripts_store_spec())));
}

Result<UserScript> read_user_script_text(std::string_view text) {
  return as_text_error(parse_text(text, record_reader(user_script_spec())));
}

Result<UserScriptLanguage> read_user_script_language_value(const nlohmann::json& value) {
  return as_text_error(read_value(value, read_language));
}

Result<UpsertUserScriptPayload> deserialize_upsert_user_script_payload_map(const nlohmann::json& object) {
  // The spec is built once per reader and kept in a function-local static.
  static const auto spec = make_upsert_spec(Presence::defaulted);
  return read_form(spec, object, false);
}

Result<UpsertUserScriptPayload> deserialize_upsert_user_script_payload_seq(const nlohmann::json& array) {
  static const auto spec = make_upsert_spec(Presence::required);
  return read_form(spec, array, true);
}

Result<RunUserScriptPayload> deserialize_run_user_script_payload_map(const nlohmann::json& object) {
  return read_form(run_spec(), object, false);
}

Result<RunUserScriptPayload> deserialize_run_user_script_payload_seq(const nlohmann::json& array) {
  return read_form(run_spec(), array, true);
}

Result<UpsertUserScriptPayload> read_upsert_user_script_payload(const nlohmann::json& value) {
  // Anything that is not an array, including a string or a number, goes to the object form, whose
  // reader reports the type error.
  return value.is_array() ? deserialize_upsert_user_script_payload_seq(value)
                          : deserialize_upsert_user_script_payload_map(value);
}

Result<RunUserScriptPayload> read_run_user_script_payload(const nlohmann::json& value) {
  return value.is_array() ? deserialize_run_user_script_payload_seq(value)
                          : deserialize_run_user_script_payload_map(value);
}

namespace {

// The keys are written in the same order as the record spec's fields.
void write_script(JsonWriter& w, const UserScript& script) {
  w.begin_object();
  w.key("id").string(script.id);
  w.key("name").string(script.name);
  w.key("language").string(user_script_language_name(script.language));
  w.key("code").string(script.code);
  w.key("createdAtMs").number(script.created_at_ms);
  w.key("updatedAtMs").number(script.updated_at_ms);
  w.end_object();
}

std::string write_store(const UserScriptsStore& store, JsonWriter::Style style) {
  JsonWriter w(style);
  w.begin_object();
  // The version is widened to std::uint64_t for the writer's number call.
  w.key("version").number(std::uint64_t{store.version});
  w.key("scripts").begin_array();
  for (const auto& script : store.scripts) write_script(w, script);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string write_script_text(const UserScript& script, JsonWriter::Style style) {
  JsonWriter w(style);
  write_script(w, script);
  return w.take();
}

}  // namespace

std::string write_user_script_pretty(const UserScript& script) {
  return write_script_text(script, JsonWriter::Style::pretty);
}

std::string write_user_script_compact(const UserScript& script) {
  return write_script_text(script, JsonWriter::Style::compact);
}

std::string write_scripts_store_pretty(const UserScriptsStore& store) {
  return write_store(store, JsonWriter::Style::pretty);
}

std::string serialize_user_scripts_store(const UserScriptsStore& store) {
  return write_store(store, JsonWriter::Style::compact);
}

std::string serialize_script_run_result(const ScriptRunResult& result) {
  JsonWriter w(JsonWriter::Style::compact);
  w.begin_object();
  w.key("ok").boolean(result.ok);
  w.key("exitCode").number(std::int64_t{result.exit_code});
  w.key("stdout").string(result.stdout_text);
  w.key("stderr").string(result.stderr_text);
  w.key("message").string(result.message);
  w.end_object();
  return w.take();
}

Result<UserScriptsStore> save_scripts_store(const std::filesystem::path& path, const UserScriptsStore& store) {
  // Validation runs before the write, so a store that fails the checks is not written. Write
  // errors come back as their text.
  if (auto valid = validate_scripts_store(store); !valid.ok()) return std::move(valid).propagate();
  if (auto written = write_file_atomic(path, write_scripts_store_pretty(store)); !written.ok()) {
    return err(written.error().text());
  }
  return store;
}

Result<UserScriptsStore> load_scripts_store(const std::filesystem::path& path) {
  StoreFileRules<UserScriptsStore> rules;
  rules.prefix = "user scripts store unusable";
  // Both reading and validation happen here, so a file that parses but breaks a store rule is
  // treated as unusable too.
  rules.parse = [](std::string_view text) -> Result<UserScriptsStore> {
    auto store = read_scripts_store_text(text);
    if (!store.ok()) return store;
    if (auto valid = validate_scripts_store(store.value()); !valid.ok()) return std::move(valid).propagate();
    return store;
  };
  rules.make_default = [] { return UserScriptsStore{}; };
  // This captures path by reference, which is sound only because rules is used within this call
  // alone.
  rules.save = [&path](const UserScriptsStore& store) -> Result<UserScriptsStore, IoError> {
    auto saved = save_scripts_store(path, store);
    if (!saved.ok()) return err(IoError::other(saved.error()));
    return std::move(saved).value();
  };
  auto loaded = load_store_file(path, rules);
  // The IoError from load_store_file is turned into plain text, matching the other store
  // functions.
  if (!loaded.ok()) return err(loaded.error().text());
  return std::move(loaded).value();
}

std::string_view user_script_language_name(UserScriptLanguage language) {
  switch (language) {
    case UserScriptLanguage::bash:
      return "bash";
    case UserScriptLanguage::node:
      return "node";
    case UserScriptLanguage::python:
      return "python";
  }
  // A value outside the three enumerators is named "bash".
  return "bash";
}

// Each check reads the trimmed text, but the stored fields themselves are not trimmed. The checks
// run in the order id, name, code, and the first failure is returned.
Status<> validate_user_script(const UserScript& script) {
  const std::string_view id = trim_white_space(script.id);
  if (id.empty()) return err("Script id cannot be empty.");
  if (char_count(id) > kMaxScriptIdChars) {
    return err(std::string("Script id '") + std::string(id) + "' cannot exceed " + std::to_string(kMaxScriptIdChars) + " characters.");
  }
  const std::string_view name = trim_white_space(script.name);
  if (name.empty()) return err("Script name cannot be empty.");
  if (char_count(name) > kMaxScriptNameChars) {
    return err(std::string("Script name cannot exceed ") + std::to_string(kMaxScriptNameChars) + " characters.");
  }
  const std::string_view code = trim_white_space(script.code);
  if (code.empty()) return err("Script code cannot be empty.");
  if (char_count(code) > kMaxScriptCodeChars) {
    return err(std::string("Script code cannot exceed ") + std::to_string(kMaxScriptCodeChars) + " characters.");
  }
  return {};
}

Status<> validate_scripts_store(const UserScriptsStore& store) {
  // A version of 0 is rejected; any other version number is accepted.
  if (store.version == 0) return err("Scripts store version must be greater than 0.");
  if (store.scripts.size() > kMaxScripts) {
    return err(std::string("Scripts store cannot exceed ") + std::to_string(kMaxScripts) + " scripts.");
  }
  for (std::size_t i = 0; i < store.scripts.size(); ++i) {
    const UserScript& script = store.scripts[i];
    if (auto valid = validate_user_script(script); !valid.ok()) return valid;
    // Duplicates are found by comparing each untrimmed id with every earlier one. Each script's
    // own checks run first, so the first problem by position is the one reported.
    for (std::size_t j = 0; j < i; ++j) {
      if (store.scripts[j].id == script.id) return err(std::string("Duplicate script id '") + script.id + "' found.");
    }
  }
  return {};
}

bool user_script_order(const UserScript& a, const UserScript& b) {
  // The most recently updated script comes first. Ties go to the lower-cased name in ascending
  // order, and stable_sort keeps remaining ties in their existing order.
  if (a.updated_at_ms != b.updated_at_ms) return a.updated_at_ms > b.updated_at_ms;
  // UTF-8 byte order is code-point order.
  return unicode_lower(a.name) < unicode_lower(b.name);
}

Result<UserScriptsStore> upsert_script_in_store(UserScriptsStore store, std::optional<std::string_view> id,
                                                std::string_view name, UserScriptLanguage language,
                                                std::string_view code) {
  // The name is trimmed and cut to 72 characters, and the code is cut to 20000 characters without
  // trimming. Over-long input is therefore shortened rather than rejected; for example, an
  // 80-character name keeps its first 72.
  std::string new_name = take_chars(trim_white_space(name), kMaxScriptNameChars);
  std::string new_code = take_chars(code, kMaxScriptCodeChars);
  const std::string_view wanted_id = id ? trim_white_space(*id) : std::string_view{};
  const std::int64_t now = now_ms();
  // A nonblank id edits the script whose id equals it exactly; an absent or blank id creates a new
  // script.
  if (!wanted_id.empty()) {
    auto found = std::find_if(store.scripts.begin(), store.scripts.end(),
                              [&](const UserScript& s) { return s.id == wanted_id; });
    if (found == store.scripts.end()) return err("Script could not be found.");
    // The replacement keeps the stored id and creation time and takes the current time as its
    // update time.
    UserScript replacement{found->id, std::move(new_name), language, std::move(new_code), found->created_at_ms, now};
    if (auto valid = validate_user_script(replacement); !valid.ok()) return std::move(valid).propagate();
    *found = std::move(replacement);
  } else {
    UserScript script{new_script_id(), std::move(new_name), language,
                      std::move(new_code), now, now};
    if (auto valid = validate_user_script(script); !valid.ok()) return std::move(valid).propagate();
    store.scripts.push_back(std::move(script));
  }
  // An edited or new script carries the latest clock reading, so the sort places it ahead of
  // scripts with older update times.
  std::stable_sort(store.scripts.begin(), store.scripts.end(), user_script_order);
  store.version = 1;
  // This whole-store check catches what the single-script check cannot: more than 400 scripts or a
  // repeated id.
  if (auto valid = validate_scripts_store(store); !valid.ok()) return std::move(valid).propagate();
  return store;
}

Result<UserScriptsStore> remove_script_from_store(UserScriptsStore store, std::string_view script_id) {
  const std::string_view id = trim_white_space(script_id);
  if (id.empty()) return err("Script id cannot be empty.");
  // Every script whose id exactly equals the trimmed id is removed.
  const auto removed = std::erase_if(store.scripts, [&](const UserScript& s) { return s.id == id; });
  if (removed == 0) return err("Script could not be found.");
  // The version is reset to 1 here, as upsert does, and no further validation runs.
  store.version = 1;
  return store;
}

ScriptCommand build_script_command(UserScriptLanguage language, std::string_view code) {
  // The code is copied into a single argument of the argument list, not spliced into a command
  // line.
  std::string text(code);
  switch (language) {
#ifdef _WIN32
    case UserScriptLanguage::bash:
      // On Windows, "bash" runs through PowerShell's -Command option.
      return {"powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", text}};
    case UserScriptLanguage::python:
      return {"python", {"-c", text}};
#else
    case UserScriptLanguage::bash:
      return {"bash", {"--noprofile", "--norc", "-c", text}};
    case UserScriptLanguage::python:
      return {"python3", {"-c", text}};
#endif
    case UserScriptLanguage::node:
      break;
  }
  // Node is the same on every platform, so its case breaks out of the switch to this return.
  return {"node", {"-e", text}};
}

Result<ScriptRunResult> run_script_and_wait(UserScriptLanguage language, std::string_view code) {
  const std::string_view trimmed = trim_white_space(code);
  // The code is trimmed and the trimmed text is what runs. Unlike an upsert, over-long code is
  // rejected here.
  if (trimmed.empty()) return err("Script code cannot be empty.");
  if (char_count(trimmed) > kMaxScriptCodeChars) {
    return err(std::string("Script code cannot exceed ") + std::to_string(kMaxScriptCodeChars) + " characters.");
  }
  const ScriptCommand command = build_script_command(language, trimmed);
  auto run = platform::run_and_capture(command.program, command.args);
  // The call fails only when the runtime cannot be started. A nonzero exit still counts as success
  // and is reported through ok and message.
  if (!run.ok()) {
    return err(std::string("Could not execute script runtime. Ensure it is installed. Details: ") + run.error());
  }
  ScriptRunResult result;
  result.exit_code = static_cast<std::int32_t>(run.value().exit_code);
  result.ok = result.exit_code == 0;
  // Both output streams are turned into UTF-8 text with lossy conversion.
  result.stdout_text = utf8_lossy(run.value().stdout_bytes);
  result.stderr_text = utf8_lossy(run.value().stderr_bytes);
  // For example, exit code 2 gives "Script failed with exit code 2.".
  result.message = result.ok ? std::string("Script finished successfully.")
                             : std::string("Script failed with exit code ") + std::to_string(result.exit_code) + ".";
  return result;
}

Status<> start_script_without_waiting(const UserScript& script) {
  // The whole script is checked first. The stored code then runs untrimmed, and any start failure
  // names the script.
  if (auto valid = validate_user_script(script); !valid.ok()) return valid;
  const ScriptCommand command = build_script_command(script.language, script.code);
  auto started = platform::start_detached(command.program, command.args);
  if (!started.ok()) return err(std::string("Could not start script '") + script.name + "': " + started.error());
  return {};
}

}  // namespace vontre
