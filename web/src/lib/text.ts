// Small text rules: cuts, variable names, ids for the DOM, colours, argument lists, JSON parsing.
import { VARIABLE_NAME_MAX_LENGTH, VARIABLE_NAME_PATTERN } from "./constants";

// The text's first `limit` UTF-16 code units, less the high half of a surrogate pair that the
// limit would split: a character is kept whole or left out. Every cut of a text goes through it.
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  if (limit <= 0) return "";
  const last = text.charCodeAt(limit - 1);
  const next = text.charCodeAt(limit);
  const splitsPair = last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff;
  return text.slice(0, splitsPair ? limit - 1 : limit);
}

// The program's white space: the characters with the Unicode White_Space property. Unlike
// String.prototype.trim it counts U+0085 and not U+FEFF.
const WHITE_SPACE = String.raw`\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000`;
const EDGE_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, "g");

// The text without white space at either end, as the program trims names before it checks them.
export function trimWhiteSpace(text: string): string {
  return String(text ?? "").replace(EDGE_WHITE_SPACE, "");
}

export function normalizeVariableName(text: string): string {
  return cutText(
    String(text ?? "")
      .toUpperCase()
      .replace(/[^A-Z0-9_]/g, ""),
    VARIABLE_NAME_MAX_LENGTH,
  );
}

export function isValidVariableName(text: string): boolean {
  return VARIABLE_NAME_PATTERN.test(text);
}

export function toColorInputValue(text: string): string {
  const trimmed = String(text ?? "").trim();
  return /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(trimmed) ? trimmed : "#1a3450";
}

export function toSafeDomId(text: string): string {
  const id = String(text ?? "")
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, "-");
  return id === "" ? "id" : id;
}

export function parseJsonOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function parseArgs(text: string): string[] {
  return String(text ?? "")
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export function formatArgs(list: string[]): string {
  return list.join(", ");
}

export function clampDimension(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.floor(value)));
}

export function normalizeStepDelayMs(value: unknown): number {
  return clampDimension(value, 0, 60000, 0);
}
