// Times of day as the browser's locale writes them. One formatter serves every call: building
// one per call (as Date.toLocaleTimeString does) costs about a millisecond each in WebKit,
// which a page of 100 log rows would pay on every render.
const timeOfDay = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "numeric", second: "numeric" });

// The local time of day of a time in milliseconds since 1970, or null when it is no valid time.
export function formatTimeOfDay(ms: number): string | null {
  if (!Number.isFinite(ms)) return null;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : timeOfDay.format(date);
}

// The browser's local time of day, or the waiting text before the first sync.
export function formatSyncTime(ms: number | null): string {
  if (ms === null) return "Waiting for first sync";
  return formatTimeOfDay(ms) ?? "--";
}
