// LAN token rules and the token carried in the page address.
import { TOKEN_LENGTH, TOKEN_PATTERN } from "./constants";
import { cutText } from "./text";

export function normalizeToken(text: string): string {
  return cutText(
    String(text ?? "")
      .toUpperCase()
      .replace(/[^A-Z0-9]/g, ""),
    TOKEN_LENGTH,
  );
}

export function isValidToken(text: string): boolean {
  return TOKEN_PATTERN.test(text);
}

export function readTokenFromQuery(): string {
  const token = new URLSearchParams(window.location.search).get("token");
  return normalizeToken(token ?? "");
}

// Drops the token query parameter without reloading and without a new history entry.
export function removeTokenFromAddressBar(): void {
  const url = new URL(window.location.href);
  if (!url.searchParams.has("token")) return;
  url.searchParams.delete("token");
  window.history.replaceState(window.history.state, "", `${url.pathname}${url.search}${url.hash}`);
}

export function buildConnectUrl(url: string, token: string): string {
  const target = new URL(url);
  target.searchParams.set("token", token);
  return target.toString();
}
