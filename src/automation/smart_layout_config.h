// Smart-layout configuration: the rule records and their JSON forms, the
// normalisation every configuration passes before it is stored or accepted,
// smart-layout.json, pruning against the stored layouts, the reference check,
// and equality.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "grid/grid_layout.h"
#include "support/io_error.h"
#include "support/json_reader.h"
#include "support/result.h"

namespace vontre {

enum class SmartLayoutMatchType : std::uint8_t { equals = 0, contains = 1 };

enum class SmartLayoutRuleSource : std::uint8_t {
  focused_application = 0,
  window_title = 1,
  browser_profile_id = 2,
  browser_profile_name = 3,
  browser_tab_title = 4,
  browser_tab_url = 5,
  user_variable = 6,
};

struct SmartLayoutRule {
  std::string id;
  std::string app_matcher;
  std::string layout_id;
  std::string browser_tab_url_regex;
  std::string user_variable_name;
  bool enabled = true;
  SmartLayoutMatchType match_type = SmartLayoutMatchType::contains;
  SmartLayoutRuleSource source = SmartLayoutRuleSource::focused_application;

  bool operator==(const SmartLayoutRule&) const = default;
};

struct SmartLayoutConfig {
  std::uint8_t version = 1;
  bool enabled = false;
  std::string fallback_layout_id;
  std::vector<SmartLayoutRule> rules;

  bool operator==(const SmartLayoutConfig&) const = default;
};

inline constexpr std::size_t kSmartLayoutMaxRules = 128;
inline constexpr std::size_t kSmartLayoutMaxIdChars = 80;
inline constexpr std::size_t kSmartLayoutMaxAppMatcherChars = 256;
inline constexpr std::size_t kSmartLayoutMaxTabRegexChars = 512;

// Version 1, disabled, fallback "default", no rules: the configuration
// written when no usable smart-layout.json exists.
SmartLayoutConfig default_smart_layout_config();

// The normalised copy, or the text of the first failing check.
Result<SmartLayoutConfig, std::string> normalize_smart_layout_config(const SmartLayoutConfig& config);

// Rules whose layoutId names a saved layout, in order; the rest unchanged.
SmartLayoutConfig prune_smart_layout_rules(const SmartLayoutConfig& config, const GridLayoutStore& store);

// Fails with the first rule whose layoutId names no saved layout.
Result<void, std::string> check_smart_layout_references(const SmartLayoutConfig& config,
                                                        const GridLayoutStore& store);

bool smart_layout_config_eq(const SmartLayoutConfig& a, const SmartLayoutConfig& b);

// Reads one configuration from JSON text (the file form: repeated keys are errors).
Result<SmartLayoutConfig, JsonError> parse_smart_layout_config(std::string_view bytes);

// Reads a configuration from an already parsed value (the command argument).
Result<SmartLayoutConfig, JsonError> smart_layout_config_from_json_value(const nlohmann::json& value);

// The file form of smart-layout.json: pretty, keys in declaration order.
std::string write_smart_layout_config_pretty(const SmartLayoutConfig& config);

// Compact JSON text, keys in declaration order (command replies).
std::string serialize_smart_layout_config(const SmartLayoutConfig& config);

// Reads and normalises smart-layout.json; a missing or unusable file is
// replaced by the default configuration, which is saved and returned.
Result<SmartLayoutConfig, IoError> load_smart_layout_config(const std::filesystem::path& path);

// Normalises and writes smart-layout.json; returns what was written.
Result<SmartLayoutConfig, IoError> save_smart_layout_config(const std::filesystem::path& path,
                                                            const SmartLayoutConfig& config);

}  // namespace vontre
