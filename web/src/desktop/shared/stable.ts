// Keeps the former value when a poll brings an equal one, so that nothing that depends on it
// is drawn again. The values compared are small command results (JSON-shaped).
export function keepIfEqual<T>(previous: T, next: T): T {
  if (previous === next) return previous;
  if (previous === null || next === null || previous === undefined || next === undefined) return next;
  return JSON.stringify(previous) === JSON.stringify(next) ? previous : next;
}
