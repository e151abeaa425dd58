// Server URLs, media URLs and the inline styles of grid buttons and decks.
import type { CSSProperties } from "react";
import { FALLBACK_API_BASE } from "./constants";
import { clampDimension } from "./text";
import type { GridButton, GridLayout } from "./types";

export function trimTrailingSlash(text: string): string {
  return text.endsWith("/") ? text.slice(0, -1) : text;
}

export function defaultApiBase(): string {
  const { protocol, origin } = window.location;
  return protocol.startsWith("http") ? trimTrailingSlash(origin) : FALLBACK_API_BASE;
}

export function toWebSocketUrl(base: string): string {
  return `${base.replace(/^http/i, "ws")}/ws`;
}

export function resolveMediaUrl(url: string, base: string): string {
  const trimmed = String(url ?? "").trim();
  if (trimmed === "") return "";
  if (/^data:/.test(trimmed) || /^https?:\/\//i.test(trimmed)) return trimmed;
  const root = trimTrailingSlash(String(base ?? "").trim());
  if (root === "") return trimmed;
  return trimmed.startsWith("/") ? `${root}${trimmed}` : `${root}/${trimmed}`;
}

const VIDEO_EXTENSIONS = [".mp4", ".webm", ".ogg", ".mov", ".m4v"];

export function isVideoMediaUrl(url: string): boolean {
  const text = String(url ?? "").trim().toLowerCase();
  if (text === "") return false;
  if (text.startsWith("data:video/")) return true;
  return VIDEO_EXTENSIONS.some((extension) => text.includes(extension));
}

// Colour and image of a button or deck. A colour of its own also switches off any
// gradient that a style sheet paints, so the element's own background always wins.
function backgroundStyle(backgroundColor: string, resolvedMediaUrl: string): CSSProperties {
  const style: CSSProperties = {};
  const color = String(backgroundColor ?? "").trim();
  const hasImage = resolvedMediaUrl !== "" && !isVideoMediaUrl(resolvedMediaUrl);
  if (color !== "") {
    style.backgroundColor = color;
    style.backgroundImage = "none";
  }
  if (hasImage) {
    style.backgroundImage = `url(${JSON.stringify(resolvedMediaUrl)})`;
    style.backgroundSize = "cover";
    style.backgroundPosition = "center";
    style.backgroundRepeat = "no-repeat";
  }
  return style;
}

const HORIZONTAL: Record<string, CSSProperties["textAlign"]> = { left: "left", right: "right" };
const VERTICAL: Record<string, CSSProperties["justifyContent"]> = { top: "flex-start", bottom: "flex-end" };

export function getButtonVisualStyle(button: GridButton, resolvedMediaUrl: string): CSSProperties {
  const { style } = button;
  return {
    display: "flex",
    flexDirection: "column",
    alignItems: "stretch",
    textAlign: HORIZONTAL[style.titleHorizontalAlign] ?? "center",
    justifyContent: VERTICAL[style.titleVerticalAlign] ?? "center",
    fontSize: `${clampDimension(style.titleFontSize, 10, 72, 16)}px`,
    ...backgroundStyle(style.backgroundColor, resolvedMediaUrl),
  };
}

export function getLayoutVisualStyle(layout: GridLayout, resolvedMediaUrl: string): CSSProperties {
  return backgroundStyle(layout.style.backgroundColor, resolvedMediaUrl);
}
