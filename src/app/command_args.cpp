/*
 * Looks up a key in a call's arguments, with JSON that is not an object counting as keyless.
 * Builds the two failure texts used by CommandArgs, and adapts the shared text and u32 readers to
 * a bare JSON value through ValueIn.
 */
#include "app/command_args.h"

namespace vontre {

const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(reason);
}

std::string CommandArgs::missing_key(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

JsonResult<std::string> read_text_arg(const nlohmann::json& value) {
  ValueIn in(value);
  return read_text(in);
}

JsonResult<std::uint32_t> read_u32_arg(const nlohmann::json& value) {
  ValueIn in(value);
  return read_u32(in);
}

}  // namespace vontre
