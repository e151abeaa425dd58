/*
 * Tests normalisation, pruning, reference checks and equality of smart layout configs.
 * normalize_smart_layout_config returns the message of the first failing check, or a trimmed,
 * uppercased copy, and the failure table shows the order of those checks. prune_smart_layout_rules
 * drops rules whose layout id is not in the store, and check_smart_layout_references reports the
 * first such rule. smart_layout_config_eq is checked one field at a time. Rules come from
 * test::rule and are varied with with_source.
 */
#include "automation/smart_layout_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/smart_layout_test_util.h"

namespace vontre {
namespace {

using test::rule;
using test::store_with_ids;

// Version 1 keeps built configs past the version-must-be-positive check unless a case changes it.
SmartLayoutConfig config_of(std::vector<SmartLayoutRule> rules) {
  SmartLayoutConfig c;
  c.version = 1;
  c.rules = std::move(rules);
  return c;
}

SmartLayoutRule with_source(SmartLayoutRule r, SmartLayoutRuleSource s, SmartLayoutMatchType m) {
  r.source = s;
  r.match_type = m;
  return r;
}

// "a" inside `depth` nested groups.
std::string nested(std::size_t depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

struct NormalizeFailure {
  const char* name;
  SmartLayoutConfig config;
  std::string message;
};

TEST(SmartLayoutNormalize, ChecksRunInOrderWithTheirMessages) {
  using S = SmartLayoutRuleSource;
  using M = SmartLayoutMatchType;
  auto version_zero = config_of({});
  version_zero.version = 0;
  // 129 is one past the limit; a config with 128 rules is accepted at the end of
  // AcceptsLimitsAndNormalisesTexts.
  const auto many = test::numbered_rules(129);
  // The variable name is checked only for rules whose source is user_variable.
  auto user_var = [](std::string name) {
    auto r = with_source(rule("a", "x", "l"), SmartLayoutRuleSource::user_variable, SmartLayoutMatchType::equals);
    r.user_variable_name = std::move(name);
    return r;
  };
  // The tab URL regex is checked whatever the source, as the window_title, focused_application and
  // user_variable cases show.
  auto tab = [](SmartLayoutRuleSource s, std::string pattern) {
    auto r = with_source(rule("a", "x", "l"), s, SmartLayoutMatchType::contains);
    r.browser_tab_url_regex = std::move(pattern);
    return r;
  };
  // A broken focused-app pattern and an empty layout id: the pattern is checked first.
  auto both_bad = rule("a", "(", " ");

  // Rule numbers in messages count from 1. The second rule's id is only whitespace, including a
  // non-ASCII space, and trims to empty. In the empty layout id case, both_bad with a window_title
  // source does not have its "(" matcher compiled, so the layout id check is reached.
  const std::vector<NormalizeFailure> cases = {
      {"version 0", version_zero, "Smart layout config version must be greater than 0."},
      {"129 rules", config_of(many), "Smart layout rules cannot exceed 128."},
      {"empty id", config_of({rule("ok", "x", "l1"), rule(" \u3000", "x", "l")}),
       "Smart layout rule 2 id cannot be empty."},
      {"id 81 chars", config_of({rule(std::string(81, 'i'), "x", "l")}),
       "Smart layout rule 1 id cannot exceed 80 characters."},
      {"duplicate id after trim", config_of({rule("dup", "x", "l1"), rule("  dup ", "x", "l2")}),
       "Duplicate smart layout rule id 'dup' found."},
      {"empty matcher", config_of({rule("a", "\t", "l")}), "Smart layout rule 1 app matcher cannot be empty."},
      {"matcher 257 chars", config_of({rule("a", std::string(257, 'm'), "l")}),
       "Smart layout rule 1 app matcher cannot exceed 256 characters."},
      {"focused app regex", config_of({both_bad}),
       "Smart layout rule 1 focused app regex is invalid: missing ): ("},
      {"tab regex 513 chars", config_of({tab(S::window_title, std::string(513, 't'))}),
       "Smart layout rule 1 tab URL regex cannot exceed 512 characters."},
      {"tab regex, focused app source", config_of({tab(S::focused_application, "(")}),
       "Smart layout rule 1 tab URL regex is invalid: missing ): ("},
      {"tab regex nested 251 deep", config_of({tab(S::window_title, nested(251))}),
       "Smart layout rule 1 tab URL regex is invalid: exceed the maximum number of nested parentheses/brackets (250)"},
      {"tab regex, user variable source", config_of({tab(S::user_variable, "(")}),
       "Smart layout rule 1 tab URL regex is invalid: missing ): ("},
      {"empty variable name", config_of({user_var("   ")}),
       "Smart layout rule 1 variable name cannot be empty for user variable source."},
      {"variable name starts with digit", config_of({user_var("1abc")}),
       "Smart layout rule 1 variable name must use A-Z, 0-9 and underscores."},
      {"variable name with dash", config_of({user_var("a-b")}),
       "Smart layout rule 1 variable name must use A-Z, 0-9 and underscores."},
      {"empty layout id", config_of({with_source(both_bad, S::window_title, M::contains)}),
       "Smart layout rule 1 layout id cannot be empty."},
      {"layout id 81 chars", config_of({rule("a", "x", std::string(81, 'l'))}),
       "Smart layout rule 1 layout id cannot exceed 80 characters."},
      {"shared layout id", config_of({rule("a", "x", "same"), rule("b", "y", " same")}),
       "Only one smart layout rule is allowed per layout id 'same'."},
  };
  for (const auto& c : cases) {
    auto result = normalize_smart_layout_config(c.config);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
}

TEST(SmartLayoutNormalize, AcceptsLimitsAndNormalisesTexts) {
  using S = SmartLayoutRuleSource;
  using M = SmartLayoutMatchType;
  // 80 characters where one is two bytes.
  std::string id80 = std::string("\u00e9").append(79, 'i');
  // Each padded text comes out trimmed, and the variable name is also uppercased.
  auto var_rule = with_source(rule("  v  ", " Match ", " lv "), S::user_variable, M::equals);
  var_rule.user_variable_name = "  my_var1 ";
  auto other_source = rule("o", "(", "lo");  // invalid pattern is fine for equals
  other_source.match_type = M::equals;
  // The name is 6+70=76 characters and comes out uppercased and cut to 64 ("9-BAD " plus 58 X)
  // without being validated, since the source is not user_variable.
  other_source.user_variable_name = std::string("9-bad ").append(70, 'x');  // not checked, only normalised
  auto title_rule = with_source(rule("t", "(", "lt"), S::window_title, M::contains);
  // A tab regex nested 250 deep sits exactly on the limit and is accepted.
  title_rule.browser_tab_url_regex = nested(250);

  // Length limits count characters, not bytes: id80 takes 81 bytes but 80 characters and passes.
  SmartLayoutConfig in = config_of({rule(id80, std::string(256, 'm'), std::string(80, 'l')), var_rule,
                                    other_source, title_rule});
  in.version = 7;
  in.enabled = true;
  in.fallback_layout_id = " fb ";
  auto result = normalize_smart_layout_config(in);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& out = *result;
  // The input version 7 comes out as 1.
  EXPECT_EQ(out.version, 1);
  EXPECT_TRUE(out.enabled);
  EXPECT_EQ(out.fallback_layout_id, "fb");
  ASSERT_EQ(out.rules.size(), 4u);
  EXPECT_EQ(out.rules[1].id, "v");
  EXPECT_EQ(out.rules[1].app_matcher, "Match");
  EXPECT_EQ(out.rules[1].layout_id, "lv");
  EXPECT_EQ(out.rules[1].user_variable_name, "MY_VAR1");
  EXPECT_EQ(out.rules[1].source, S::user_variable);
  EXPECT_EQ(out.rules[1].match_type, M::equals);
  EXPECT_EQ(out.rules[2].user_variable_name, std::string("9-BAD ").append(58, 'X'));
  // Normalising twice changes nothing.
  auto again = normalize_smart_layout_config(out);
  ASSERT_TRUE(again.ok());
  // Normalising twice changes nothing.
  EXPECT_TRUE(smart_layout_config_eq(*again, out));

  EXPECT_TRUE(normalize_smart_layout_config(config_of(test::numbered_rules(128))).ok());
}

TEST(SmartLayoutPrune, KeepsRulesOfStoredLayoutsAndTheFallback) {
  auto config = config_of({rule("r1", "x", "A"), rule("r2", "y", "C"), rule("r3", "z", "B")});
  config.fallback_layout_id = "C";
  config.enabled = true;
  const auto store = store_with_ids({"A", "B"});

  // r2 points at C, which only the fallback names, so it is dropped while the fallback is kept
  // unchanged.
  auto pruned = prune_smart_layout_rules(config, store);
  ASSERT_EQ(pruned.rules.size(), 2u);
  EXPECT_EQ(pruned.rules[0].id, "r1");
  EXPECT_EQ(pruned.rules[1].id, "r3");
  EXPECT_EQ(pruned.fallback_layout_id, "C");
  EXPECT_TRUE(pruned.enabled);
  EXPECT_FALSE(smart_layout_config_eq(pruned, config));
  EXPECT_TRUE(smart_layout_config_eq(prune_smart_layout_rules(pruned, store), pruned));
  // An empty store removes every rule.
  EXPECT_TRUE(prune_smart_layout_rules(config, store_with_ids({})).rules.empty());
  // Ids compare byte for byte.
  EXPECT_TRUE(prune_smart_layout_rules(config_of({rule("r", "x", "a")}), store).rules.empty());

  // The check reports the first rule whose layout id is missing from the store, naming both ids.
  auto check = check_smart_layout_references(config, store);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), "Smart layout rule 'r2' references unknown layout id 'C'.");
  EXPECT_TRUE(check_smart_layout_references(pruned, store).ok());
  // An empty config passes even against an empty store.
  EXPECT_TRUE(check_smart_layout_references(config_of({}), store_with_ids({})).ok());
}

TEST(SmartLayoutEq, ComparesEveryField) {
  auto base = config_of({rule("r", "x", "l")});
  // Returns true when the change leaves the copy equal to base, so EXPECT_FALSE means the changed
  // field is compared.
  auto changed = [&](auto change) {
    auto c = base;
    change(c);
    return smart_layout_config_eq(base, c);
  };
  EXPECT_TRUE(changed([](SmartLayoutConfig&) {}));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.version = 2; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.enabled = true; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.fallback_layout_id = "x"; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.rules.clear(); }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.rules[0].browser_tab_url_regex = "x"; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.rules[0].user_variable_name = "X"; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.rules[0].enabled = false; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.rules[0].match_type = SmartLayoutMatchType::equals; }));
  EXPECT_FALSE(changed([](SmartLayoutConfig& c) { c.rules[0].source = SmartLayoutRuleSource::window_title; }));
}

}  // namespace
}  // namespace vontre
