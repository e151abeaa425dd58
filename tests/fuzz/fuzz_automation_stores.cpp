// The readers of smart-layout.json, scripts.json and variables.json on one
// input each, as their loads use them (read, then normalise or validate).
// Whatever a load would keep, the file writer's text loads back as the same
// value.
#include "automation/smart_layout_config.h"
#include "automation/user_scripts.h"
#include "fuzz_check.h"
#include "variables/user_variables.h"

namespace {

using namespace vontre;

// smart-layout.json: read and normalised.
Result<SmartLayoutConfig, std::string> load_smart_layout_text(std::string_view text) {
  auto parsed = parse_smart_layout_config(text);
  if (!parsed) return err(parsed.error().to_string());
  return normalize_smart_layout_config(*parsed);
}

// scripts.json: read and validated.
Result<UserScriptsStore> load_scripts_text(std::string_view text) {
  auto store = read_scripts_store_text(text);
  if (!store.ok()) return store;
  if (auto valid = validate_scripts_store(store.value()); !valid.ok()) return std::move(valid).propagate();
  return store;
}

void check_smart_layout(std::string_view text) {
  const auto config = load_smart_layout_text(text);
  if (!config) return;
  const auto again = load_smart_layout_text(write_smart_layout_config_pretty(*config));
  FUZZ_CHECK(again && *again == *config);
}

void check_scripts(std::string_view text) {
  const auto store = load_scripts_text(text);
  if (!store.ok()) return;
  const auto again = load_scripts_text(write_scripts_store_pretty(store.value()));
  FUZZ_CHECK(again.ok() && again.value() == store.value());
}

void check_variables(std::string_view text) {
  const auto map = parse_variable_store_text(text);
  if (!map.ok()) return;
  FUZZ_CHECK(check_user_variable_map(map.value()).ok());
  const auto again = parse_variable_store_text(write_variable_store_text(map.value()));
  FUZZ_CHECK(again.ok() && again.value() == map.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_smart_layout(text);
  check_scripts(text);
  check_variables(text);
  return 0;
}
