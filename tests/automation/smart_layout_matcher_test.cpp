/*
 * Checks which saved layout evaluate_smart_layout_rules picks for a window context. RuleTable runs
 * each MatchCase as a one-rule config against a store holding "target" and "other", turning its
 * Snapshot into a SmartLayoutContext through context_of. OrderDefaultAndFallback varies rule
 * order, the enabled flag, the fallback id and the stored ids. A default Snapshot describes a
 * Chrome window, and its browser fields reach the context only when tab_url is set.
 */
#include "automation/smart_layout_matcher.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/smart_layout_test_util.h"

namespace vontre {
namespace {

using M = SmartLayoutMatchType;
using S = SmartLayoutRuleSource;
using test::rule;
using test::store_with_ids;

// Every rule made here has id "r" and layout "target", the only id RuleTable expects a match to
// return; only source, match type, tab pattern and variable name vary.
SmartLayoutRule make(S source, M match, std::string matcher, std::string tab_regex = "",
                     std::string variable = "") {
  auto r = rule("r", std::move(matcher), "target");
  r.source = source;
  r.match_type = match;
  r.browser_tab_url_regex = std::move(tab_regex);
  r.user_variable_name = std::move(variable);
  return r;
}

// Defaults describe a Chrome window whose profile and tab values the browser-source cases match
// against; title is optional so a context without a window title can be built.
struct Snapshot {
  std::string app = "chrome.exe";
  std::optional<std::string> title;
  std::optional<std::string> tab_url;  // when set, the browser fields are present
  std::string profile_id = "chrome-default";
  std::string profile_name = "Default";
  std::string tab_title = "Inbox";
  std::map<std::string, std::string> variables;
};

// The four browser fields are set only when tab_url is present, so snapshots from app, titled or
// with_var carry no browser data and browser-source rules cannot match them.
SmartLayoutContext context_of(const Snapshot& s) {
  SmartLayoutContext c;
  c.focused_application = s.app;
  if (s.title) c.window_title = *s.title;
  if (s.tab_url) {
    c.browser_profile_id = s.profile_id;
    c.browser_profile_name = s.profile_name;
    c.browser_tab_title = s.tab_title;
    c.browser_tab_url = *s.tab_url;
  }
  // Stores the address of the snapshot's map, not a copy, so the returned context is usable only
  // while s is alive.
  c.user_variables = &s.variables;
  return c;
}

struct MatchCase {
  const char* name;
  SmartLayoutRule rule;
  Snapshot snapshot;
  bool matches;
};

// Each helper changes one field of the default Snapshot; titled("Inbox"), for example, still
// reports chrome.exe but has no tab.
Snapshot app(std::string name) {
  Snapshot s;
  s.app = std::move(name);
  return s;
}
Snapshot titled(std::string title) {
  Snapshot s;
  s.title = std::move(title);
  return s;
}
Snapshot tab(std::string url) {
  Snapshot s;
  s.tab_url = std::move(url);
  return s;
}
Snapshot with_var(std::string name, std::string value) {
  Snapshot s;
  s.variables[std::move(name)] = std::move(value);
  return s;
}

TEST(SmartLayoutMatcher, RuleTable) {
  // For focused_application, contains is a regex search anywhere in the name that ignores case
  // beyond ASCII, and an invalid pattern such as "(" never matches; equals compares whole trimmed
  // names ignoring ASCII case only. Window titles ignore only ASCII case. A non-empty tab pattern
  // on a window-title rule needs a tab URL matching it case-sensitively. A variable rule for "
  // mode " finds "MODE".
  const std::vector<MatchCase> cases = {
      // focused_application, contains: case-insensitive search.
      {"app contains any case", make(S::focused_application, M::contains, "chrome"), app("  Google CHROME.exe "), true},
      {"app contains dot is any char", make(S::focused_application, M::contains, "chrome.exe"), app("chromeXexe"), true},
      {"app contains anchored whole", make(S::focused_application, M::contains, "^chrome$"), app("chrome.exe"), false},
      {"app contains anchored match", make(S::focused_application, M::contains, "^chrome\\.exe$"), app("Chrome.EXE"), true},
      {"app contains invalid pattern", make(S::focused_application, M::contains, "("), app("("), false},
      {"app contains unicode fold", make(S::focused_application, M::contains, "\u00e9diteur"), app("\u00c9DITEUR.exe"), true},
      // focused_application, equals: ASCII case only, whole name.
      {"app equals ignore case", make(S::focused_application, M::equals, " Code.exe "), app("code.EXE"), true},
      {"app equals part", make(S::focused_application, M::equals, "code"), app("code.exe"), false},
      {"app equals non-ascii case", make(S::focused_application, M::equals, "\u00e9.exe"), app("\u00c9.exe"), false},
      {"app rule ignores tab pattern", make(S::focused_application, M::equals, "chrome.exe", "nomatch"), app("chrome.exe"), true},
      // window_title.
      {"title contains capitals", make(S::window_title, M::contains, "INBOX"), titled("  My inbox - Mail "), true},
      {"title non-ascii capital", make(S::window_title, M::contains, "\u00e9t\u00e9"), titled("\u00c9T\u00c9"), false},
      {"title equals trimmed", make(S::window_title, M::equals, "Mail"), titled(" mail "), true},
      {"title equals part", make(S::window_title, M::equals, "Mail"), titled("mail app"), false},
      {"title absent", make(S::window_title, M::contains, "a"), app("chrome.exe"), false},
      {"title with tab pattern, no tab", make(S::window_title, M::contains, "inbox", "mail"), titled("Inbox"), false},
      {"title with tab pattern, case matters",
       [] { auto s = make(S::window_title, M::contains, "inbox", "Mail"); return s; }(),
       [] { auto s = titled("Inbox"); s.tab_url = "https://mail.example"; return s; }(), false},
      {"title with tab pattern, matches",
       make(S::window_title, M::contains, "inbox", "mail\\.example"),
       [] { auto s = titled("Inbox"); s.tab_url = " https://mail.example/x "; return s; }(), true},
      {"title with invalid tab pattern", make(S::window_title, M::contains, "inbox", "("),
       [] { auto s = titled("Inbox"); s.tab_url = "("; return s; }(), false},
      // Browser sources.
      {"profile id equals", make(S::browser_profile_id, M::equals, "Chrome-Default"), tab("https://a"), true},
      {"profile name contains", make(S::browser_profile_name, M::contains, "faul"), tab("https://a"), true},
      {"tab title equals", make(S::browser_tab_title, M::equals, "INBOX"), tab("https://a"), true},
      {"tab url contains", make(S::browser_tab_url, M::contains, "GitHub.com"), tab("https://github.com/x"), true},
      {"tab url contains, regex anchored", make(S::browser_tab_url, M::contains, "github", "^https://"),
       tab("http://github.com"), false},
      {"browser source without tab", make(S::browser_profile_id, M::contains, "chrome"), app("chrome.exe"), false},
      // user_variable: value lower-cased, not trimmed; tab pattern not consulted.
      {"variable equals any case", make(S::user_variable, M::equals, "ON", "nomatch", " mode "), with_var("MODE", "On"), true},
      {"variable missing", make(S::user_variable, M::equals, "on", "", "MODE"), with_var("OTHER", "on"), false},
      {"variable empty value", make(S::user_variable, M::contains, "x", "", "MODE"), with_var("MODE", ""), false},
      {"variable spaces, equals", make(S::user_variable, M::equals, "on", "", "MODE"), with_var("MODE", " on "), false},
      {"variable spaces, contains", make(S::user_variable, M::contains, "on", "", "MODE"), with_var("MODE", " on "), true},
      {"variable empty name", make(S::user_variable, M::contains, "on", "", " "), with_var("", "on"), false},
      // Disabled and blank matchers.
      {"disabled rule", [] { auto r = make(S::focused_application, M::contains, "chrome"); r.enabled = false; return r; }(),
       app("chrome.exe"), false},
      {"blank matcher", make(S::window_title, M::contains, "  "), titled("x"), false},
  };
  // The config's fallback id stays at its default and the store has no "default" layout, so a rule
  // that does not match yields nothing.
  const auto store = store_with_ids({"target", "other"});
  for (const auto& c : cases) {
    SmartLayoutConfig config;
    config.enabled = true;
    config.rules = {c.rule};
    auto result = evaluate_smart_layout_rules(config, context_of(c.snapshot), store);
    EXPECT_EQ(result.has_value(), c.matches) << c.name;
    // Testing result again avoids dereferencing an empty optional when a case wrongly returns
    // nothing; the has_value check already reports that.
    if (c.matches && result) {
      EXPECT_EQ(*result, "target") << c.name;
    }
  }
}

// user_variables is left at its default, read as no variables, so the rule for X has nothing to
// search and nothing is returned.
TEST(SmartLayoutMatcher, NullVariablesReadAsEmpty) {
  SmartLayoutConfig config;
  config.enabled = true;
  config.rules = {make(S::user_variable, M::contains, "a", "", "X")};
  SmartLayoutContext c;
  c.focused_application = "app";
  EXPECT_EQ(evaluate_smart_layout_rules(config, c, store_with_ids({"target"})), std::nullopt);
}

struct FallbackCase {
  const char* name;
  bool enabled;
  std::string app;
  std::vector<std::string> stored;
  std::string fallback;
  std::vector<SmartLayoutRule> rules;
  std::optional<std::string> expected;
};

TEST(SmartLayoutMatcher, OrderDefaultAndFallback) {
  // All three rules match chrome.exe by substring and none matches notepad.exe; first points at
  // "gone", which no case stores.
  auto first = rule("r1", "chrome", "gone");
  auto second = rule("r2", "chr", "second");
  auto third = rule("r3", "ome", "third");
  // A disabled config or a blank application gives nothing; otherwise the first listed rule whose
  // layout is stored wins; failing that, a stored "default" layout is taken even over a different
  // fallback id, then the trimmed fallback id if stored.
  const std::vector<FallbackCase> cases = {
      {"disabled config", false, "chrome.exe", {"default", "second"}, "", {second}, std::nullopt},
      {"blank app, no fallback", true, " \t", {"default"}, "default", {}, std::nullopt},
      {"no rules, default stored", true, "x", {"a", "default"}, "a", {}, "default"},
      {"fallback trimmed", true, "x", {"a", "b"}, "  b ", {}, "b"},
      {"fallback not stored", true, "x", {"a"}, "b", {}, std::nullopt},
      {"empty store", true, "chrome.exe", {}, "default", {second}, std::nullopt},
      {"deleted layout passed over", true, "chrome.exe", {"second", "third"}, "", {first, second, third}, "second"},
      {"earlier rule wins", true, "chrome.exe", {"second", "third"}, "", {third, second}, "third"},
      {"no match falls back", true, "notepad.exe", {"second", "default"}, "second", {second}, "default"},
  };
  for (const auto& c : cases) {
    SmartLayoutConfig config;
    config.enabled = c.enabled;
    config.fallback_layout_id = c.fallback;
    config.rules = c.rules;
    // app() leaves title and tab_url unset, so the application name is the only window data the
    // rules see.
    Snapshot s = app(c.app);
    EXPECT_EQ(evaluate_smart_layout_rules(config, context_of(s), store_with_ids(c.stored)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vontre
