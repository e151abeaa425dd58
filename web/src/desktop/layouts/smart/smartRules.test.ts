import { describe, expect, it } from "vitest";
import { normalizeSmartLayoutRule } from "../../../lib/smartLayout";
import type { GridLayoutStore, SmartLayoutRule } from "../../../lib/types";
import {
  availableLayoutIds,
  dragMoves,
  layoutChoicesForRule,
  matchModeLabels,
  matcherPlaceholder,
  readsVariableLabel,
  smartLayoutChromeMatchModeForRule,
  smartLayoutConfigToSave,
  smartLayoutRuleSummary,
  smartLayoutSwitchTypeForRule,
  withChromeScope,
  withDuplicatedRule,
  withEnabledFlipped,
  withLayout,
  withMatchType,
  withMatcher,
  withRuleMoved,
  withRuleType,
  withTabUrlRegex,
  withUserVariable,
} from "./smartRules";

const rule = (fields: Partial<SmartLayoutRule> = {}): SmartLayoutRule => normalizeSmartLayoutRule({ id: "r", layoutId: "a", ...fields }, 0);

const store = (...ids: string[]): GridLayoutStore => ({
  version: 1,
  activeLayoutId: ids[0] ?? "",
  layouts: ids.map((id) => ({ id, name: `Layout ${id.toUpperCase()}`, layout: { version: 1, columns: 1, rows: 1, style: { backgroundColor: "", backgroundMediaUrl: "" }, buttons: [] } })),
});

describe("the effects of a rule card's controls", () => {
  const names = ["MODE", "PROFILE"];
  const desktop = rule({ source: "focused_application", appMatcher: "code", matchType: "contains" });
  const chromeWithRegex = rule({ source: "browser_tab_title", appMatcher: "Work", browserTabUrlRegex: "  ^https://docs " });
  const variable = rule({ source: "user_variable", userVariableName: "PROFILE", appMatcher: "on", matchType: "contains" });

  it.each<[string, SmartLayoutRule, (rule: SmartLayoutRule) => SmartLayoutRule, Partial<SmartLayoutRule>]>([
    ["type Variable takes the first user variable", desktop, (r) => withRuleType(r, "variable", names),
      { source: "user_variable", userVariableName: "MODE", appMatcher: "", matchType: "equals", browserTabUrlRegex: "" }],
    ["type Variable keeps a name already chosen", rule({ userVariableName: "PROFILE", browserTabUrlRegex: "x" }), (r) => withRuleType(r, "variable", names),
      { source: "user_variable", userVariableName: "PROFILE", browserTabUrlRegex: "", matchType: "equals" }],
    ["type Variable without user variables leaves the name empty", desktop, (r) => withRuleType(r, "variable", []),
      { source: "user_variable", userVariableName: "" }],
    ["type Desktop App empties every text", variable, (r) => withRuleType(r, "desktop_app", names),
      { source: "focused_application", userVariableName: "", appMatcher: "", browserTabUrlRegex: "", matchType: "equals" }],
    ["type Chrome reads the profile name", chromeWithRegex, (r) => withRuleType(r, "chrome", names),
      { source: "browser_profile_name", userVariableName: "", appMatcher: "", browserTabUrlRegex: "", matchType: "equals" }],
    ["scope with tab URL regex starts from ^https://", rule({ source: "browser_profile_name" }), (r) => withChromeScope(r, "profile_and_tab_url_regex"),
      { source: "browser_profile_name", browserTabUrlRegex: "^https://" }],
    ["scope with tab URL regex keeps the trimmed regex and turns a tab-title rule into a profile rule", { ...chromeWithRegex, browserTabUrlRegex: "  ^https://docs " },
      (r) => withChromeScope(r, "profile_and_tab_url_regex"), { source: "browser_profile_name", browserTabUrlRegex: "^https://docs" }],
    ["scope profile only drops the regex", chromeWithRegex, (r) => withChromeScope(r, "profile_only"),
      { source: "browser_profile_name", browserTabUrlRegex: "", appMatcher: "Work" }],
    ["User Variable sets the name and the source", rule(), (r) => withUserVariable(r, "PROFILE"),
      { source: "user_variable", userVariableName: "PROFILE" }],
    ["matcher keeps its first 256 characters, spaces included", desktop, (r) => withMatcher(r, ` ${"m".repeat(300)}`),
      { appMatcher: ` ${"m".repeat(255)}` }],
    ["tab URL regex keeps its first 512 characters", chromeWithRegex, (r) => withTabUrlRegex(r, "u".repeat(600)),
      { browserTabUrlRegex: "u".repeat(512) }],
    ["layout choice binds the layout", desktop, (r) => withLayout(r, "b"), { layoutId: "b" }],
    ["Match Mode sets the match type", desktop, (r) => withMatchType(r, "equals"), { matchType: "equals", appMatcher: "code" }],
    ["the rule's switch flips enabled", desktop, withEnabledFlipped, { enabled: false }],
  ])("%s", (_, start, apply, expected) => {
    const changed = apply(start);
    expect(changed).toMatchObject(expected);
    expect(changed.id).toBe(start.id);
    expect(changed.layoutId).toBe(expected.layoutId ?? start.layoutId);
  });

  it("emptying the tab URL regex turns the scope back to profile only", () => {
    const scoped = withChromeScope(rule({ source: "browser_profile_name" }), "profile_and_tab_url_regex");
    expect(smartLayoutChromeMatchModeForRule(scoped)).toBe("profile_and_tab_url_regex");
    expect(smartLayoutChromeMatchModeForRule(withTabUrlRegex(scoped, ""))).toBe("profile_only");
  });
});

describe("how a rule shows", () => {
  it.each([
    ["a window_title rule", { source: "window_title", matchType: "contains" }, "desktop_app", "CURRENT_FOCUSED_APPLICATION", "Regex", "^chrome$|^code(?:\\.exe)?$"],
    ["an exact Desktop App rule", { source: "focused_application", matchType: "equals" }, "desktop_app", "CURRENT_FOCUSED_APPLICATION", "Regex", "chrome.exe"],
    ["a tab-title rule", { source: "browser_tab_title" }, "chrome", "CURRENT_BROWSER_TAB_TITLE", "Contains", "Default, Work, Personal"],
    ["a profile-id rule", { source: "browser_profile_id" }, "chrome", "BROWSER_PROFILE_ID", "Contains", "Default, Work, Personal"],
    ["a Variable rule without a name", { source: "user_variable" }, "variable", "USER_VARIABLE", "Contains", "enabled, true, production"],
    ["a Variable rule with a name", { source: "user_variable", userVariableName: "mode" }, "variable", "MODE", "Contains", "enabled, true, production"],
  ])("%s", (_, fields, type, reads, containsLabel, placeholder) => {
    const shown = normalizeSmartLayoutRule(fields, 0);
    expect(smartLayoutSwitchTypeForRule(shown)).toBe(type);
    expect(readsVariableLabel(shown)).toBe(reads);
    expect(matchModeLabels(smartLayoutSwitchTypeForRule(shown)).contains).toBe(containsLabel);
    expect(matcherPlaceholder(shown)).toBe(placeholder);
  });
});

describe("the summary sentence", () => {
  it.each<[Partial<SmartLayoutRule>, string]>([
    [{ source: "focused_application", matchType: "equals", appMatcher: "code.exe" }, 'When focused app equals exact string "code.exe"'],
    [{ source: "focused_application", matchType: "equals", appMatcher: "  " }, 'When focused app equals exact string "..."'],
    [{ source: "focused_application", matchType: "contains", appMatcher: "^code$ " }, 'When focused app matches regex "^code$"'],
    [{ source: "user_variable", userVariableName: "MODE", matchType: "equals", appMatcher: "work" }, 'When variable MODE equals "work"'],
    [{ source: "user_variable", matchType: "contains", appMatcher: "" }, 'When variable (select variable) contains "..."'],
    [{ source: "browser_profile_name", matchType: "equals", appMatcher: "Work" }, 'When Chrome profile equals "Work"'],
    [{ source: "browser_profile_name", matchType: "contains", appMatcher: "Work", browserTabUrlRegex: "^https://" }, 'When Chrome profile contains "Work" and tab URL matches regex'],
    [{ source: "browser_tab_url", matchType: "contains", appMatcher: "docs", browserTabUrlRegex: " " }, 'When Chrome profile contains "docs"'],
  ])("%j", (fields, sentence) => {
    const shown: SmartLayoutRule = { ...rule(), ...fields } as SmartLayoutRule;
    expect(smartLayoutRuleSummary(shown, smartLayoutSwitchTypeForRule(shown), smartLayoutChromeMatchModeForRule(shown))).toBe(sentence);
  });
});

describe("layouts for rules", () => {
  const rules = [rule({ id: "1", layoutId: " a " }), rule({ id: "2", layoutId: "c" })];

  it("free layouts are those no rule holds, in store order; none without a store", () => {
    expect(availableLayoutIds(store("c", "b", "a", "d"), rules)).toEqual(["b", "d"]);
    expect(availableLayoutIds(store("a", "c"), rules)).toEqual([]);
    expect(availableLayoutIds(null, [])).toEqual([]);
  });

  it("a rule's layout choice offers its own layout and the free ones, by exact id", () => {
    const choices = layoutChoicesForRule(store("a", "b", "c"), [rule({ id: "1", layoutId: "a" }), rule({ id: "2", layoutId: "c" })], 1);
    expect(choices.map((saved) => saved.id)).toEqual(["b", "c"]);
  });
});

describe("duplicating a rule", () => {
  const now = Date.UTC(2026, 4, 1, 12, 0, 0);

  it("binds the copy to the first free layout and puts it right below the rule", () => {
    const rules = [rule({ id: "first", layoutId: "a", appMatcher: "code", matchType: "contains" }), rule({ id: "second", layoutId: "b" })];
    const next = withDuplicatedRule(rules, 0, store("a", "b", "c", "d"), now);
    expect(next?.map((r) => r.id)).toEqual(["first", `first-copy-${now.toString(36)}`, "second"]);
    expect(next?.[1]).toMatchObject({ layoutId: "c", appMatcher: "code", matchType: "contains", source: "focused_application" });
  });

  it("a copy of a copy grows by another suffix", () => {
    const copyId = `first-copy-${now.toString(36)}`;
    const next = withDuplicatedRule([rule({ id: copyId, layoutId: "a" })], 0, store("a", "b"), now + 1);
    expect(next?.[1].id).toBe(`${copyId}-copy-${(now + 1).toString(36)}`);
  });

  it("gives nothing when every layout has a rule", () => {
    expect(withDuplicatedRule([rule({ layoutId: "a" })], 0, store("a"), now)).toBeNull();
  });
});

describe("moving rules", () => {
  const order = (rules: SmartLayoutRule[]) => rules.map((r) => r.id).join(",");
  const three = [rule({ id: "1" }), rule({ id: "2" }), rule({ id: "3" })];
  const dragged = (from: number, to: number) =>
    order(dragMoves(from, to).reduce((rules, move) => withRuleMoved(rules, move.index, move.direction), three));

  it.each([
    [2, 0, "3,1,2"],
    [0, 2, "2,3,1"],
    [1, 0, "2,1,3"],
    [1, 1, "1,2,3"],
  ])("dragging rule %i onto rule %i gives %s", (from, to, expected) => {
    expect(dragged(from, to)).toBe(expected);
  });

  it("a swap with a neighbour outside the list changes nothing", () => {
    expect(order(withRuleMoved(three, 0, "up"))).toBe("1,2,3");
    expect(order(withRuleMoved(three, 2, "down"))).toBe("1,2,3");
  });
});

describe("the configuration that Save sends", () => {
  it("drops rules without a matcher, trims texts and always falls back to default", () => {
    const sent = smartLayoutConfigToSave({
      version: 1,
      enabled: true,
      fallbackLayoutId: "other",
      rules: [
        { ...rule({ id: "keep", layoutId: "a" }), appMatcher: " code " },
        { ...rule({ id: "blank", layoutId: "b", enabled: false, userVariableName: "MODE" }), appMatcher: "   " },
      ],
    });
    expect(sent.fallbackLayoutId).toBe("default");
    expect(sent.enabled).toBe(true);
    expect(sent.rules.map((r) => [r.id, r.appMatcher])).toEqual([["keep", "code"]]);
  });
});
