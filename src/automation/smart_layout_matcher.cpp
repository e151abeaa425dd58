/*
 * Chooses the layout to activate for one snapshot of the desktop context.
 * evaluate_smart_layout_rules prepares the context once: it trims the focused application and
 * trims and lower-cases each optional field into PreparedContext. It then collects the ids of the
 * saved layouts and walks the enabled rules in order, returning the first rule that names a saved
 * layout and passes rule_passes. rule_passes gets the compared value through source_value. When no
 * rule passes, a saved "default" layout wins over the configured fallback.
 */
#include "automation/smart_layout_matcher.h"

#include <unordered_set>

#include "automation/regex.h"
#include "support/text.h"
#include "variables/user_variables.h"

namespace vontre {

namespace {

// Trimmed and ASCII lower-cased; absent reads as empty.
std::string compared_value(const std::optional<std::string_view>& field) {
  // A field that is absent and one that is present but blank both come out empty, and rule_passes
  // fails any rule that compares an empty value.
  return field ? ascii_lower(trim_white_space(*field)) : std::string();
}

// focused_application and tab_url_own_case are views into the caller's context texts, so this must
// not outlive the context. The other strings are lower-cased copies. The tab URL is kept in its
// own case as well because the tab URL pattern is matched case-sensitively.
struct PreparedContext {
  std::string_view focused_application;  // trimmed, own case
  std::string window_title;
  std::string browser_profile_id;
  std::string browser_profile_name;
  std::string browser_tab_title;
  std::string browser_tab_url;
  std::string_view tab_url_own_case;  // trimmed
  const UserVariableMap* user_variables;
};

// The compared value of a rule's source; a user variable's lower-cased value
// is built in `scratch`.
std::string_view source_value(const SmartLayoutRule& rule, const PreparedContext& ctx, std::string& scratch) {
  switch (rule.source) {
    case SmartLayoutRuleSource::window_title: return ctx.window_title;
    case SmartLayoutRuleSource::browser_profile_id: return ctx.browser_profile_id;
    case SmartLayoutRuleSource::browser_profile_name: return ctx.browser_profile_name;
    case SmartLayoutRuleSource::browser_tab_title: return ctx.browser_tab_title;
    case SmartLayoutRuleSource::browser_tab_url: return ctx.browser_tab_url;
    case SmartLayoutRuleSource::user_variable: {
      const std::string name = normalize_variable_name(rule.user_variable_name);
      // A blank variable name or a null map reads as empty, which fails the rule.
      if (name.empty() || ctx.user_variables == nullptr) return {};
      auto it = ctx.user_variables->find(name);
      if (it == ctx.user_variables->end()) return {};
      // The lowered value lives in the caller's scratch so the returned view stays valid after
      // this function returns. Unlike the other fields, it is not trimmed.
      scratch = ascii_lower(it->second);
      return scratch;
    }
    // rule_passes handles focused-application rules before it ever calls this function, so this
    // case only reaches the empty return.
    case SmartLayoutRuleSource::focused_application: break;
  }
  return {};
}

bool rule_passes(const SmartLayoutRule& rule, const PreparedContext& ctx) {
  const std::string_view matcher = trim_white_space(rule.app_matcher);
  // A blank matcher never matches, whatever the source or match type.
  if (matcher.empty()) return false;

  if (rule.source == SmartLayoutRuleSource::focused_application) {
    // For the focused application, "equals" is an ASCII case-folded comparison, but "contains"
    // treats the matcher as a case-insensitive pattern rather than a substring. For example,
    // "code|term" is a pattern here. An invalid pattern just fails the rule.
    if (rule.match_type == SmartLayoutMatchType::equals) return ascii_lower(ctx.focused_application) == ascii_lower(matcher);
    return regex_matches(matcher, RegexCase::insensitive, ctx.focused_application);
  }

  std::string scratch;
  const std::string_view value = source_value(rule, ctx, scratch);
  // An empty value fails the rule, so every window-title rule fails when no title was reported.
  if (value.empty()) return false;
  // The matcher is lowered to meet the lower-cased value, and "contains" is a plain substring
  // test. For example, matcher "GitHub" against tab title "Issues · GitHub" finds "github" in
  // "issues · github".
  const std::string lowered = ascii_lower(matcher);
  const bool matched = rule.match_type == SmartLayoutMatchType::equals
                           ? value == lowered
                           : value.find(lowered) != std::string_view::npos;
  if (!matched) return false;
  // User-variable rules never consult the tab URL pattern.
  if (rule.source == SmartLayoutRuleSource::user_variable) return true;

  // For the other sources, a nonblank tab URL pattern is a second condition. It must match the
  // trimmed URL in its own case, and a rule with such a pattern fails when no tab URL was
  // reported.
  const std::string_view tab_pattern = trim_white_space(rule.browser_tab_url_regex);
  if (tab_pattern.empty()) return true;
  if (ctx.tab_url_own_case.empty()) return false;
  return regex_matches(tab_pattern, RegexCase::sensitive, ctx.tab_url_own_case);
}

}  // namespace

std::optional<std::string> evaluate_smart_layout_rules(const SmartLayoutConfig& config,
                                                       const SmartLayoutContext& context,
                                                       const GridLayoutStore& store) {
  // A disabled configuration gives nothing, not even the fallback.
  if (!config.enabled) return std::nullopt;
  PreparedContext ctx;
  ctx.focused_application = trim_white_space(context.focused_application);
  // A blank focused application gives nothing before any rule is tried.
  if (ctx.focused_application.empty()) return std::nullopt;
  ctx.window_title = compared_value(context.window_title);
  ctx.browser_profile_id = compared_value(context.browser_profile_id);
  ctx.browser_profile_name = compared_value(context.browser_profile_name);
  ctx.browser_tab_title = compared_value(context.browser_tab_title);
  ctx.browser_tab_url = compared_value(context.browser_tab_url);
  ctx.tab_url_own_case = context.browser_tab_url ? trim_white_space(*context.browser_tab_url) : std::string_view();
  ctx.user_variables = context.user_variables;

  // These views point into the store's layouts, so the store must stay unchanged for the whole
  // call.
  std::unordered_set<std::string_view> ids;
  for (const auto& layout : store.layouts) ids.insert(layout.id);

  for (const auto& rule : config.rules) {
    if (!rule.enabled) continue;
    // A rule whose layout is not saved is skipped rather than returned.
    if (ids.empty() || !ids.contains(rule.layout_id)) continue;
    if (rule_passes(rule, ctx)) return rule.layout_id;
  }

  if (ids.empty()) return std::nullopt;
  // A saved "default" beats fallback_layout_id. For example, with saved layouts {default, work}
  // and fallback "work", the result is "default".
  if (ids.contains("default")) return std::string("default");
  const std::string_view fallback = trim_white_space(config.fallback_layout_id);
  // The fallback is used trimmed and only when it names a saved layout.
  if (!fallback.empty() && ids.contains(fallback)) return std::string(fallback);
  return std::nullopt;
}

}  // namespace vontre
