// Data the editor tests prepare before the program starts, and small helpers they share.
import { writeFileSync } from "node:fs";

// An action log of `count` entries, oldest first, as the program appends them.
export function prepareLog(path, count) {
  const start = Date.UTC(2026, 0, 1, 9, 0, 0);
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

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
