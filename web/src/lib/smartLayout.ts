// Smart-layout configuration as the client holds it.
import {
  DEFAULT_LAYOUT_ID,
  SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH,
  SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH,
} from "./constants";
import { cutText, normalizeVariableName, programVariableName, trimWhiteSpace } from "./text";
import type { SmartLayoutConfig, SmartLayoutRule, SmartLayoutSource } from "./types";

type Loose = Record<string, unknown>;

const SOURCES: readonly SmartLayoutSource[] = [
  "focused_application",
  "browser_profile_id",
  "browser_profile_name",
  "browser_tab_title",
  "browser_tab_url",
  "user_variable",
];

function textForm(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

// Trimmed as the program trims, so a stored text comes back unchanged.
function trimmedText(value: unknown): string {
  return trimWhiteSpace(textForm(value));
}

export const defaultSmartLayoutConfig: SmartLayoutConfig = {
  version: 1,
  enabled: false,
  fallbackLayoutId: DEFAULT_LAYOUT_ID,
  rules: [],
};

export function normalizeSmartLayoutRule(rule: unknown, index: number): SmartLayoutRule {
  const source: Loose = typeof rule === "object" && rule !== null ? (rule as Loose) : {};
  const id = trimmedText(source.id);
  const ruleSource = SOURCES.includes(source.source as SmartLayoutSource) ? (source.source as SmartLayoutSource) : "focused_application";
  // Only a user_variable rule reads its variable name; the program keeps that of any other
  // rule in its own stored form, which therefore passes unchanged.
  const variableName = textForm(source.userVariableName);
  return {
    id: id === "" ? `smart-rule-${index + 1}` : id,
    appMatcher: cutText(trimmedText(source.appMatcher), SMART_LAYOUT_RULE_MATCHER_MAX_LENGTH),
    layoutId: trimmedText(source.layoutId),
    enabled: source.enabled === undefined || source.enabled === null ? true : Boolean(source.enabled),
    matchType: source.matchType === "equals" || source.matchType === "contains" ? source.matchType : "contains",
    source: ruleSource,
    browserTabUrlRegex: cutText(trimmedText(source.browserTabUrlRegex), SMART_LAYOUT_TAB_URL_REGEX_MAX_LENGTH),
    userVariableName: ruleSource === "user_variable" ? normalizeVariableName(variableName) : programVariableName(variableName),
  };
}

export function normalizeSmartLayoutConfig(config: unknown): SmartLayoutConfig {
  const source: Loose = typeof config === "object" && config !== null ? (config as Loose) : {};
  const rules = Array.isArray(source.rules) ? source.rules : [];
  return {
    version: Number(source.version ?? 1),
    enabled: Boolean(source.enabled),
    fallbackLayoutId: DEFAULT_LAYOUT_ID,
    rules: rules.map((rule, position) => normalizeSmartLayoutRule(rule, position)),
  };
}
