// The argument layer of the desktop commands: reads one key of a call's JSON
// arguments with the shell's rules (absent or null optional arguments, the
// missing-key reason, the reader's own type and value messages) and frames
// every failure as "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json_record.h"
#include "support/result.h"

namespace vontre {

// One call: its command name and its arguments. Arguments that are JSON but
// not an object count as an object without keys.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::string_view command() const { return command_; }

  // The value under `key`, or none when absent (not an object counts as absent).
  const nlohmann::json* find(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {reason}".
  std::string invalid(std::string_view key, std::string_view reason) const;
  // "command {command} missing required key {key}".
  std::string missing_key(std::string_view key) const;

  // A required argument read by `reader` (called with a const nlohmann::json&,
  // returning a Result whose error is a text or a JsonError).
  template <class Reader>
  auto required(std::string_view key, Reader&& reader) const
      -> Result<typename std::decay_t<decltype(reader(std::declval<const nlohmann::json&>()))>::value_type> {
    const nlohmann::json* value = find(key);
    if (value == nullptr) return err(invalid(key, missing_key(key)));
    auto read = reader(*value);
    if (!read) return err(invalid(key, reason_of(read.error())));
    return std::move(read).value();
  }

  // An optional argument: absent or null gives none.
  template <class Reader>
  auto optional(std::string_view key, Reader&& reader) const -> Result<
      std::optional<typename std::decay_t<decltype(reader(std::declval<const nlohmann::json&>()))>::value_type>> {
    using T = typename std::decay_t<decltype(reader(std::declval<const nlohmann::json&>()))>::value_type;
    const nlohmann::json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    auto read = reader(*value);
    if (!read) return err(invalid(key, reason_of(read.error())));
    return std::optional<T>(std::move(read).value());
  }

 private:
  static const std::string& reason_of(const std::string& text) { return text; }
  static std::string reason_of(const JsonError& error) { return error.to_string(); }

  std::string_view command_;
  const nlohmann::json& args_;
};

// Readers of the argument types on the generic value.
JsonResult<std::string> read_text_arg(const nlohmann::json& value);
JsonResult<std::uint32_t> read_u32_arg(const nlohmann::json& value);

}  // namespace vontre
