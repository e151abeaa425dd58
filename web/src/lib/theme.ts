// The desktop editor's light and dark theme, kept in browser storage and on the root element.
import { THEME_STORAGE_KEY } from "./constants";
import type { DesktopTheme } from "./types";

export function resolveInitialTheme(): DesktopTheme {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    stored = null;
  }
  if (stored === "light" || stored === "dark") return stored;
  const prefersDark = typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  return prefersDark ? "dark" : "light";
}

export function applyTheme(theme: DesktopTheme): void {
  document.documentElement.setAttribute("data-theme", theme);
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // Storage can be unavailable; the attribute still applies for this page.
  }
}

export function toggleTheme(theme: string): DesktopTheme {
  return theme === "dark" ? "light" : "dark";
}
