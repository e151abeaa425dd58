// Pure rules of the smart-layout draft: rule types and scopes as the editor shows them, the
// effects of a rule card's controls, free layouts, duplication, drag moves, the summary
// sentence and the configuration that "Save" sends.
import {
  DEFAULT_LAYOUT_ID,
  SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH,
  SMART_LAYOUT_SOURCE_VARIABLE_LABEL,
  SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH,
} from "../../../lib/constants";
import { defaultSmartLayoutConfig, normalizeSmartLayoutConfig, normalizeSmartLayoutRule } from "../../../lib/smartLayout";
import { cutText } from "../../../lib/text";
import type {
  GridLayoutStore,
  SavedGridLayout,
  SmartLayoutConfig,
  SmartLayoutMatchType,
  SmartLayoutRule,
} from "../../../lib/types";

export type SmartRuleType = "desktop_app" | "variable" | "chrome";
export type SmartChromeScope = "profile_only" | "profile_and_tab_url_regex";
export type SmartMoveDirection = "up" | "down";

// In the order the type choice offers them.
export const SMART_RULE_TYPES: readonly SmartRuleType[] = ["desktop_app", "chrome", "variable"];

export const SMART_RULE_TYPE_LABEL: Record<SmartRuleType, string> = {
  desktop_app: "Desktop App",
  variable: "Variable",
  chrome: "Chrome",
};

export const SMART_CHROME_SCOPE_LABEL: Record<SmartChromeScope, string> = {
  profile_only: "Profile only",
  profile_and_tab_url_regex: "Profile + tab URL regex",
};

// The regex a rule gets when its Chrome scope turns to "profile and tab URL".
export const DEFAULT_TAB_URL_REGEX = "^https://";

export function smartLayoutSwitchTypeForRule(rule: SmartLayoutRule): SmartRuleType {
  if (rule.source === "focused_application") return "desktop_app";
  if (rule.source === "user_variable") return "variable";
  return "chrome";
}

export function smartLayoutChromeMatchModeForRule(rule: SmartLayoutRule): SmartChromeScope {
  return rule.browserTabUrlRegex.trim() !== "" ? "profile_and_tab_url_regex" : "profile_only";
}

// The "Match Mode" texts of contains and equals.
export function matchModeLabels(type: SmartRuleType): Record<SmartLayoutMatchType, string> {
  return type === "desktop_app" ? { contains: "Regex", equals: "Exact string" } : { contains: "Contains", equals: "Equals" };
}

// The system variable the rule reads, as the "Reads" line names it.
export function readsVariableLabel(rule: SmartLayoutRule): string {
  if (rule.source === "user_variable") return rule.userVariableName !== "" ? rule.userVariableName : "USER_VARIABLE";
  return SMART_LAYOUT_SOURCE_VARIABLE_LABEL[rule.source];
}

export function matcherPlaceholder(rule: SmartLayoutRule): string {
  const type = smartLayoutSwitchTypeForRule(rule);
  if (type === "desktop_app") return rule.matchType === "contains" ? "^chrome$|^code(?:\\.exe)?$" : "chrome.exe";
  if (type === "variable") return "enabled, true, production";
  return "Default, Work, Personal";
}

export function smartLayoutRuleSummary(rule: SmartLayoutRule, type: SmartRuleType, scope: SmartChromeScope): string {
  const matcher = rule.appMatcher.trim();
  const quoted = `"${matcher === "" ? "..." : matcher}"`;
  const equals = rule.matchType === "equals";
  if (type === "desktop_app") return `When focused app ${equals ? "equals exact string" : "matches regex"} ${quoted}`;
  const verb = equals ? "equals" : "contains";
  if (type === "variable") {
    const name = rule.userVariableName !== "" ? rule.userVariableName : "(select variable)";
    return `When variable ${name} ${verb} ${quoted}`;
  }
  const sentence = `When Chrome profile ${verb} ${quoted}`;
  return scope === "profile_and_tab_url_regex" ? `${sentence} and tab URL matches regex` : sentence;
}

// Control effects of a rule card.

export function withRuleType(rule: SmartLayoutRule, type: SmartRuleType, userVariableNames: readonly string[]): SmartLayoutRule {
  if (type === "variable") {
    return {
      ...rule,
      source: "user_variable",
      userVariableName: rule.userVariableName.trim() !== "" ? rule.userVariableName : (userVariableNames[0] ?? ""),
      appMatcher: "",
      matchType: "equals",
      browserTabUrlRegex: "",
    };
  }
  return {
    ...rule,
    source: type === "desktop_app" ? "focused_application" : "browser_profile_name",
    userVariableName: "",
    appMatcher: "",
    browserTabUrlRegex: "",
    matchType: "equals",
  };
}

export function withMatcher(rule: SmartLayoutRule, text: string): SmartLayoutRule {
  return { ...rule, appMatcher: cutText(text, SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH) };
}

export function withLayout(rule: SmartLayoutRule, layoutId: string): SmartLayoutRule {
  return { ...rule, layoutId };
}

export function withMatchType(rule: SmartLayoutRule, matchType: SmartLayoutMatchType): SmartLayoutRule {
  return { ...rule, matchType };
}

export function withChromeScope(rule: SmartLayoutRule, scope: SmartChromeScope): SmartLayoutRule {
  const current = rule.browserTabUrlRegex.trim();
  return {
    ...rule,
    source: "browser_profile_name",
    browserTabUrlRegex: scope === "profile_and_tab_url_regex" ? current || DEFAULT_TAB_URL_REGEX : "",
  };
}

export function withUserVariable(rule: SmartLayoutRule, name: string): SmartLayoutRule {
  return { ...rule, source: "user_variable", userVariableName: name };
}

export function withTabUrlRegex(rule: SmartLayoutRule, text: string): SmartLayoutRule {
  return { ...rule, browserTabUrlRegex: cutText(text, SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH) };
}

export function withEnabledFlipped(rule: SmartLayoutRule): SmartLayoutRule {
  return { ...rule, enabled: !rule.enabled };
}

// Layouts and rules.

export function createSmartLayoutRule(id: string, layoutId: string): SmartLayoutRule {
  return {
    id,
    appMatcher: "",
    layoutId,
    enabled: true,
    matchType: "equals",
    source: "focused_application",
    browserTabUrlRegex: "",
    userVariableName: "",
  };
}

// The ids, in store order, of the stored layouts that no rule is bound to; none without a store.
export function availableLayoutIds(store: GridLayoutStore | null, rules: readonly SmartLayoutRule[]): string[] {
  if (!store) return [];
  const taken = new Set(rules.map((rule) => rule.layoutId.trim()).filter((id) => id !== ""));
  return store.layouts.map((saved) => saved.id).filter((id) => id !== "" && !taken.has(id));
}

// The layouts the layout choice of rule `index` offers: its own and those no other rule uses.
export function layoutChoicesForRule(
  store: GridLayoutStore | null,
  rules: readonly SmartLayoutRule[],
  index: number,
): SavedGridLayout[] {
  if (!store) return [];
  const own = rules[index]?.layoutId;
  const others = new Set(rules.filter((_, position) => position !== index).map((rule) => rule.layoutId));
  return store.layouts.filter((saved) => saved.id === own || !others.has(saved.id));
}

// The draft's rules with a copy of rule `index` right below it, bound to the first free layout;
// null when every layout already has a rule.
export function withDuplicatedRule(
  rules: readonly SmartLayoutRule[],
  index: number,
  store: GridLayoutStore | null,
  nowMs: number,
): SmartLayoutRule[] | null {
  const rule = rules[index];
  const layoutId = availableLayoutIds(store, rules)[0];
  if (!rule || layoutId === undefined) return null;
  const copy = normalizeSmartLayoutRule({ ...rule, id: `${rule.id}-copy-${nowMs.toString(36)}`, layoutId }, index + 1);
  return [...rules.slice(0, index + 1), copy, ...rules.slice(index + 1)];
}

// The neighbour swaps that carry the rule at `from` to position `to`.
export function dragMoves(from: number, to: number): { index: number; direction: SmartMoveDirection }[] {
  const moves: { index: number; direction: SmartMoveDirection }[] = [];
  for (let index = from; index < to; index += 1) moves.push({ index, direction: "down" });
  for (let index = from; index > to; index -= 1) moves.push({ index, direction: "up" });
  return moves;
}

// The rules with rule `index` swapped with its neighbour; unchanged when there is none.
export function withRuleMoved(rules: readonly SmartLayoutRule[], index: number, direction: SmartMoveDirection): SmartLayoutRule[] {
  const other = direction === "up" ? index - 1 : index + 1;
  if (index < 0 || index >= rules.length || other < 0 || other >= rules.length) return [...rules];
  const moved = [...rules];
  [moved[index], moved[other]] = [moved[other], moved[index]];
  return moved;
}

// What "Save" sends: the normalised draft with the fallback "default", rules without a matcher
// left out.
export function smartLayoutConfigToSave(draft: SmartLayoutConfig | null): SmartLayoutConfig {
  const config = normalizeSmartLayoutConfig(draft ?? defaultSmartLayoutConfig);
  return {
    ...config,
    fallbackLayoutId: DEFAULT_LAYOUT_ID,
    rules: config.rules
      .map((rule, position) => normalizeSmartLayoutRule(rule, position))
      .filter((rule) => rule.appMatcher.trim() !== ""),
  };
}
