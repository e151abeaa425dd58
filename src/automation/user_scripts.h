// User scripts: the records and their JSON forms, scripts.json, the checks of a
// script and of the store, the two store edits with the list order, and the two
// runners (the editor's test run with captured output, the press's start
// without waiting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/shared_store.h"

namespace vontre {

inline constexpr std::size_t kMaxScriptIdChars = 120;
inline constexpr std::size_t kMaxScriptNameChars = 72;
inline constexpr std::size_t kMaxScriptCodeChars = 20000;
inline constexpr std::size_t kMaxScripts = 400;

// "bash" runs in PowerShell on Windows and in bash elsewhere.
enum class UserScriptLanguage : std::uint8_t { bash, node, python };

std::string_view user_script_language_name(UserScriptLanguage language);

struct UserScript {
  std::string id;
  std::string name;
  UserScriptLanguage language = UserScriptLanguage::bash;
  std::string code;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  bool operator==(const UserScript&) const = default;
};

struct UserScriptsStore {
  std::uint8_t version = 1;
  std::vector<UserScript> scripts;
  bool operator==(const UserScriptsStore&) const = default;
};

// The one shared store of the process (desktop commands and presses).
using SharedUserScripts = SharedStore<UserScriptsStore>;

struct UpsertUserScriptPayload {
  std::optional<std::string> id;
  std::string name;
  UserScriptLanguage language = UserScriptLanguage::bash;
  std::string code;
  bool operator==(const UpsertUserScriptPayload&) const = default;
};

struct RunUserScriptPayload {
  UserScriptLanguage language = UserScriptLanguage::bash;
  std::string code;
  bool operator==(const RunUserScriptPayload&) const = default;
};

struct ScriptRunResult {
  bool ok = false;
  std::int32_t exit_code = 0;
  std::string stdout_text;
  std::string stderr_text;
  std::string message;
};

// A runtime program and its arguments; the code is one argument.
struct ScriptCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ScriptCommand&) const = default;
};

// Readers. Text readers follow the strict store-file rules (whole text, no
// repeated keys); the payload readers take the command's JSON argument value.
Result<UserScriptsStore> read_scripts_store_text(std::string_view text);
Result<UserScript> read_user_script_text(std::string_view text);
Result<UserScriptLanguage> read_user_script_language_value(const nlohmann::json& value);
Result<UpsertUserScriptPayload> deserialize_upsert_user_script_payload_map(const nlohmann::json& object);
Result<UpsertUserScriptPayload> deserialize_upsert_user_script_payload_seq(const nlohmann::json& array);
Result<RunUserScriptPayload> deserialize_run_user_script_payload_map(const nlohmann::json& object);
Result<RunUserScriptPayload> deserialize_run_user_script_payload_seq(const nlohmann::json& array);
// Object or array form, by the value's type.
Result<UpsertUserScriptPayload> read_upsert_user_script_payload(const nlohmann::json& value);
Result<RunUserScriptPayload> read_run_user_script_payload(const nlohmann::json& value);

// Writers: all six keys in declaration order.
std::string write_user_script_pretty(const UserScript& script);
std::string write_user_script_compact(const UserScript& script);
std::string write_scripts_store_pretty(const UserScriptsStore& store);  // scripts.json
std::string serialize_user_scripts_store(const UserScriptsStore& store);
std::string serialize_script_run_result(const ScriptRunResult& result);

Status<> validate_user_script(const UserScript& script);
Status<> validate_scripts_store(const UserScriptsStore& store);

Result<UserScriptsStore> upsert_script_in_store(UserScriptsStore store, std::optional<std::string_view> id,
                                                std::string_view name, UserScriptLanguage language,
                                                std::string_view code);
Result<UserScriptsStore> remove_script_from_store(UserScriptsStore store, std::string_view script_id);

// Whether `a` goes before `b`: later update first, then lower-cased name.
bool user_script_order(const UserScript& a, const UserScript& b);

// Checks the store and writes scripts.json whole (atomically); returns the saved copy.
Result<UserScriptsStore> save_scripts_store(const std::filesystem::path& path, const UserScriptsStore& store);

// Reads scripts.json; a missing file gives the built-in store, an unusable one is
// set aside and replaced by it. Fails only when the built-in store cannot be written.
Result<UserScriptsStore> load_scripts_store(const std::filesystem::path& path);

ScriptCommand build_script_command(UserScriptLanguage language, std::string_view code);

// The editor's test run: trims the code, runs it with both streams captured and
// waits for the end. Fails only on bad code or when the runtime cannot start.
Result<ScriptRunResult> run_script_and_wait(UserScriptLanguage language, std::string_view code);

// The press's run: starts the stored code and returns at once.
Status<> start_script_without_waiting(const UserScript& script);

}  // namespace vontre
