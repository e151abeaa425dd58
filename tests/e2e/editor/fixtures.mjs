// Data the editor tests prepare before the program starts.
import { writeFileSync } from "node:fs";

// The time of the prepared log's entry 0; entry i is i seconds later.
export const PREPARED_LOG_START_MS = Date.UTC(2026, 0, 1, 9, 0, 0);

// An action log of `count` entries, oldest first, as the program appends them.
export function prepareLog(path, count) {
  const start = PREPARED_LOG_START_MS;
  const lines = [];
  for (let i = 1; i <= count; i += 1) {
    lines.push(
      JSON.stringify({
        id: i,
        timestampMs: start + i * 1000,
        layoutId: "default",
        layoutName: "Default Layout",
        buttonIndex: i % 8,
        buttonLabel: `Prepared ${i}`,
        trigger: "tap",
        actionType: "none",
        ok: i % 10 !== 0,
        resultMessage: i % 10 !== 0 ? "No action is assigned." : "Prepared failure.",
      }),
    );
  }
  writeFileSync(path, `${lines.join("\n")}\n`);
}
