// Small text rules: cuts, variable names, ids for the DOM, colours, argument lists, JSON parsing.
import { VARIABLE_NAME_MAX_LENGTH, VARIABLE_NAME_PATTERN } from "./constants";

// The text's first `limit` characters (code points), as the desktop program counts them: a
// character outside the Basic Multilingual Plane counts one and is kept whole or left out.
// Every cut of a text goes through it.
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  if (limit <= 0) return "";
  let units = 0;
  let count = 0;
  while (units < text.length && count < limit) {
    const code = text.codePointAt(units) ?? 0;
    units += code > 0xffff ? 2 : 1;
    count += 1;
  }
  return text.slice(0, units);
}

// The program's white space (the Unicode White_Space property); differs from String.trim,
// which keeps U+0085 and removes U+FEFF.
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/;

// The text without white space at either end, by the program's rule.
export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && WHITE_SPACE.test(text[start])) start += 1;
  while (end > start && WHITE_SPACE.test(text[end - 1])) end -= 1;
  return text.slice(start, end);
}

// A variable name as the program reads it: trimmed, a to z upper-cased.
function programReading(text: string): string {
  return trimWhiteSpace(text).replace(/[a-z]+/g, (letters) => letters.toUpperCase());
}

// A variable name as the program stores it in a smart-layout rule: its reading, first 64
// characters.
export function programVariableName(text: string): string {
  return cutText(programReading(text), VARIABLE_NAME_MAX_LENGTH);
}

// Whether the program accepts the name of a set_variable action, judged by its reading.
export function isAcceptedVariableName(text: string): boolean {
  const judged = programReading(text);
  return judged.length <= VARIABLE_NAME_MAX_LENGTH && VARIABLE_NAME_PATTERN.test(judged);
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
