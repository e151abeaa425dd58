/*
 * Validates, normalizes, prunes, reads, writes and stores the smart-layout configuration.
 * normalize_smart_layout_config trims the text fields and checks the rules in order against
 * limits, regex compilation and the ids seen so far; the normalized config it returns always has
 * version 1. save_smart_layout_config always normalizes before writing pretty JSON atomically.
 * load_smart_layout_config parses and then runs the same normalization, leaving defaults and
 * failures to load_store_file. The JSON reader comes from static RecordSpec tables that use the
 * same key names write_config emits.
 */
#include "automation/smart_layout_config.h"

#include <string>
#include <unordered_set>

#include "automation/regex.h"
#include "support/json_record.h"
#include "support/json_writer.h"
#include "support/store_file.h"
#include "support/text.h"
#include "variables/user_variables.h"

namespace vontre {

namespace {

// The first character must be A-Z and the rest A-Z, 0-9 or underscore: "SCENE_2" passes, while
// "2SCENE" and "Scene" fail.
bool is_valid_variable_name(std::string_view name) {
  if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
  for (char c : name.substr(1)) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The views point into the store's layout ids, so the set is only usable while that store is
// alive; both callers use it locally.
std::unordered_set<std::string_view> saved_layout_ids(const GridLayoutStore& store) {
  std::unordered_set<std::string_view> ids;
  for (const auto& layout : store.layouts) ids.insert(layout.id);
  return ids;
}

// "Smart layout rule <index> <what>"; `index` counts from 1.
Err<std::string> rule_error(std::size_t index, std::string_view what) {
  // For example, rule_error(3, "id cannot be empty.") gives "Smart layout rule 3 id cannot be
  // empty.".
  return err("Smart layout rule " + std::to_string(index) + " " + std::string(what));
}

Err<std::string> rule_limit_error(std::size_t index, std::string_view what, std::size_t limit) {
  // For example, index 2 with "id" gives "Smart layout rule 2 id cannot exceed N characters.",
  // where N is the limit.
  return rule_error(index, std::string(what) + " cannot exceed " + std::to_string(limit) + " characters.");
}

// The checks of one rule, in order, against the ids and layout ids of the
// rules before it.
Result<SmartLayoutRule, std::string> normalize_rule(const SmartLayoutRule& in, std::size_t index,
                                                    std::unordered_set<std::string>& ids,
                                                    std::unordered_set<std::string>& layout_ids) {
  SmartLayoutRule out;
  out.id = std::string(trim_white_space(in.id));
  out.app_matcher = std::string(trim_white_space(in.app_matcher));
  out.layout_id = std::string(trim_white_space(in.layout_id));
  out.browser_tab_url_regex = std::string(trim_white_space(in.browser_tab_url_regex));
  out.user_variable_name = normalize_variable_name(in.user_variable_name);
  out.enabled = in.enabled;
  out.match_type = in.match_type;
  out.source = in.source;

  // Checks run in a fixed order and the first failure wins, so a rule with both an empty id and an
  // empty layout id reports only the id.
  if (out.id.empty()) return rule_error(index, "id cannot be empty.");
  if (char_count(out.id) > kSmartLayoutMaxIdChars) return rule_limit_error(index, "id", kSmartLayoutMaxIdChars);
  // Ids are compared after trimming, so " a" and "a" collide; this error names the id rather than
  // the rule's index.
  if (ids.contains(out.id)) return err("Duplicate smart layout rule id '" + out.id + "' found.");

  if (out.app_matcher.empty()) return rule_error(index, "app matcher cannot be empty.");
  if (char_count(out.app_matcher) > kSmartLayoutMaxAppMatcherChars)
    return rule_limit_error(index, "app matcher", kSmartLayoutMaxAppMatcherChars);
  // Only a focused_application rule with contains matching has its app matcher compiled, as a
  // case-insensitive regex; every other combination accepts any non-empty text up to the limit.
  if (out.source == SmartLayoutRuleSource::focused_application &&
      out.match_type == SmartLayoutMatchType::contains) {
    if (auto error = regex_compile_error(out.app_matcher, RegexCase::insensitive))
      return rule_error(index, "focused app regex is invalid: " + *error);
  }

  // The length limit applies even to an empty regex; an empty regex skips compilation, and a
  // non-empty one is compiled case-sensitively.
  if (char_count(out.browser_tab_url_regex) > kSmartLayoutMaxTabRegexChars)
    return rule_limit_error(index, "tab URL regex", kSmartLayoutMaxTabRegexChars);
  if (!out.browser_tab_url_regex.empty()) {
    if (auto error = regex_compile_error(out.browser_tab_url_regex, RegexCase::sensitive))
      return rule_error(index, "tab URL regex is invalid: " + *error);
  }

  // A variable name is required and checked only for the user_variable source; for other sources
  // the normalized name is kept unchecked.
  if (out.source == SmartLayoutRuleSource::user_variable) {
    if (out.user_variable_name.empty())
      return rule_error(index, "variable name cannot be empty for user variable source.");
    if (!is_valid_variable_name(out.user_variable_name))
      return rule_error(index, "variable name must use A-Z, 0-9 and underscores.");
  }

  if (out.layout_id.empty()) return rule_error(index, "layout id cannot be empty.");
  if (char_count(out.layout_id) > kSmartLayoutMaxIdChars)
    return rule_limit_error(index, "layout id", kSmartLayoutMaxIdChars);
  // At most one rule may point at each layout id.
  if (layout_ids.contains(out.layout_id))
    return err("Only one smart layout rule is allowed per layout id '" + out.layout_id + "'.");

  // Ids are recorded only after every check passes, so the duplicate checks compare each rule only
  // with the rules before it.
  ids.insert(out.id);
  layout_ids.insert(out.layout_id);
  return out;
}

}  // namespace

// Disabled, version 1, fallback "default" and no rules; load_smart_layout_config hands this to
// load_store_file as make_default.
SmartLayoutConfig default_smart_layout_config() {
  SmartLayoutConfig config;
  config.version = 1;
  config.enabled = false;
  config.fallback_layout_id = "default";
  return config;
}

Result<SmartLayoutConfig, std::string> normalize_smart_layout_config(const SmartLayoutConfig& config) {
  // Only version 0 is rejected; any other value is accepted and rewritten to 1 below.
  if (config.version == 0) return err("Smart layout config version must be greater than 0.");
  // The rule count is checked before any per-rule work is done.
  if (config.rules.size() > kSmartLayoutMaxRules)
    return err("Smart layout rules cannot exceed " + std::to_string(kSmartLayoutMaxRules) + ".");

  SmartLayoutConfig out;
  out.version = 1;
  out.enabled = config.enabled;
  // The fallback is only trimmed; it is not checked for emptiness or against the saved layouts
  // here.
  out.fallback_layout_id = std::string(trim_white_space(config.fallback_layout_id));
  out.rules.reserve(config.rules.size());
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> layout_ids;
  for (std::size_t i = 0; i < config.rules.size(); ++i) {
    // Passes i + 1 so messages count rules from 1; the first failing rule's error is returned and
    // the remaining rules are not examined.
    auto rule = normalize_rule(config.rules[i], i + 1, ids, layout_ids);
    if (!rule) return std::move(rule).propagate();
    out.rules.push_back(std::move(rule).value());
  }
  return out;
}

// Keeps, in their original order, only the rules whose layout id names a saved layout, and copies
// the other fields unchanged; the fallback is not checked.
SmartLayoutConfig prune_smart_layout_rules(const SmartLayoutConfig& config, const GridLayoutStore& store) {
  const auto ids = saved_layout_ids(store);
  SmartLayoutConfig out;
  out.version = config.version;
  out.enabled = config.enabled;
  out.fallback_layout_id = config.fallback_layout_id;
  for (const auto& rule : config.rules) {
    if (ids.contains(rule.layout_id)) out.rules.push_back(rule);
  }
  return out;
}

Result<void, std::string> check_smart_layout_references(const SmartLayoutConfig& config,
                                                        const GridLayoutStore& store) {
  // Unlike pruning, this reports the first rule that has an unknown layout id and changes nothing.
  const auto ids = saved_layout_ids(store);
  for (const auto& rule : config.rules) {
    if (!ids.contains(rule.layout_id))
      return err("Smart layout rule '" + rule.id + "' references unknown layout id '" + rule.layout_id + "'.");
  }
  return {};
}

bool smart_layout_config_eq(const SmartLayoutConfig& a, const SmartLayoutConfig& b) { return a == b; }

// ---------------------------------------------------------------------------
// JSON forms

namespace {

const EnumSpec& match_type_names() {
  // write_config indexes these names by the enum's integer value, so their order must follow the
  // order of the enumerators.
  static const EnumSpec spec{{"equals", "contains"}};
  return spec;
}

const EnumSpec& rule_source_names() {
  // The same ordering rule applies: the position of each name must equal the value of its
  // SmartLayoutRuleSource enumerator.
  static const EnumSpec spec{{"focused_application", "window_title", "browser_profile_id", "browser_profile_name",
                              "browser_tab_title", "browser_tab_url", "user_variable"}};
  return spec;
}

const RecordSpec<SmartLayoutRule>& rule_spec() {
  using R = SmartLayoutRule;
  constexpr auto defaulted = Presence::defaulted;
  // id, appMatcher and layoutId carry no defaulted marker, unlike the other fields.
  static const RecordSpec<R> spec{
      "struct SmartLayoutRule",
      {
          field("id", &R::id, read_text),
          field("appMatcher", &R::app_matcher, read_text),
          field("layoutId", &R::layout_id, read_text),
          field("browserTabUrlRegex", &R::browser_tab_url_regex, read_text, defaulted),
          field("userVariableName", &R::user_variable_name, read_text, defaulted),
          field("enabled", &R::enabled, read_boolean, defaulted),
          field("matchType", &R::match_type, EnumReader<SmartLayoutMatchType>{&match_type_names()}, defaulted),
          field("source", &R::source, EnumReader<SmartLayoutRuleSource>{&rule_source_names()}, defaulted),
      }};
  return spec;
}

const RecordSpec<SmartLayoutConfig>& config_spec() {
  using C = SmartLayoutConfig;
  constexpr auto defaulted = Presence::defaulted;
  // version is read with read_u8, so it must fit in a byte, and unlike the other fields it carries
  // no defaulted marker.
  static const RecordSpec<C> spec{
      "struct SmartLayoutConfig",
      {
          field("version", &C::version, read_u8),
          field("enabled", &C::enabled, read_boolean, defaulted),
          field("fallbackLayoutId", &C::fallback_layout_id, read_text, defaulted),
          field("rules", &C::rules, list_of(record_reader(rule_spec())), defaulted),
      }};
  return spec;
}

std::string write_config(const SmartLayoutConfig& config, JsonWriter::Style style) {
  JsonWriter w(style);
  w.begin_object();
  w.key("version").number(static_cast<std::uint64_t>(config.version));
  w.key("enabled").boolean(config.enabled);
  w.key("fallbackLayoutId").string(config.fallback_layout_id);
  w.key("rules").begin_array();
  for (const auto& rule : config.rules) {
    w.begin_object();
    w.key("id").string(rule.id);
    w.key("appMatcher").string(rule.app_matcher);
    w.key("layoutId").string(rule.layout_id);
    w.key("browserTabUrlRegex").string(rule.browser_tab_url_regex);
    w.key("userVariableName").string(rule.user_variable_name);
    w.key("enabled").boolean(rule.enabled);
    // The enum's integer value selects its name from the same table the reader uses.
    w.key("matchType").string(match_type_names().names[static_cast<std::size_t>(rule.match_type)]);
    w.key("source").string(rule_source_names().names[static_cast<std::size_t>(rule.source)]);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace

Result<SmartLayoutConfig, JsonError> parse_smart_layout_config(std::string_view bytes) {
  // Parses only; the result is not normalized, so callers that need the rule checks must call
  // normalize_smart_layout_config themselves.
  return parse_text(bytes, record_reader(config_spec()));
}

Result<SmartLayoutConfig, JsonError> smart_layout_config_from_json_value(const nlohmann::json& value) {
  return read_value(value, record_reader(config_spec()));
}

std::string write_smart_layout_config_pretty(const SmartLayoutConfig& config) {
  return write_config(config, JsonWriter::Style::pretty);
}

std::string serialize_smart_layout_config(const SmartLayoutConfig& config) {
  return write_config(config, JsonWriter::Style::compact);
}

// ---------------------------------------------------------------------------
// smart-layout.json

Result<SmartLayoutConfig, IoError> save_smart_layout_config(const std::filesystem::path& path,
                                                            const SmartLayoutConfig& config) {
  auto normalized = normalize_smart_layout_config(config);
  // A validation failure becomes IoError::invalid_input before anything is written.
  if (!normalized) return err(IoError::invalid_input(std::move(normalized).error()));
  // The file is written from the normalized config, so the value returned below is exactly what
  // was saved.
  if (auto written = write_file_atomic(path, write_smart_layout_config_pretty(*normalized)); !written)
    return written.propagate();
  return std::move(normalized).value();
}

Result<SmartLayoutConfig, IoError> load_smart_layout_config(const std::filesystem::path& path) {
  StoreFileRules<SmartLayoutConfig> rules;
  rules.prefix = "smart layout config unusable";
  rules.parse = [](std::string_view text) -> Result<SmartLayoutConfig, std::string> {
    auto parsed = parse_smart_layout_config(text);
    // JSON errors are reduced to text so that they share one error type with the normalization
    // errors.
    if (!parsed) return err(parsed.error().to_string());
    // A loaded file goes through the same rule checks, so a file with an invalid rule is as
    // unusable as malformed JSON.
    return normalize_smart_layout_config(*parsed);
  };
  rules.make_default = default_smart_layout_config;
  // Captures path by reference, which is only valid during this call; load_store_file gets the
  // rules only for the length of this call.
  rules.save = [&path](const SmartLayoutConfig& config) { return save_smart_layout_config(path, config); };
  return load_store_file(path, rules);
}

}  // namespace vontre
