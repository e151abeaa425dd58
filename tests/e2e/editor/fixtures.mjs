// Data the editor tests prepare before the program starts.
import { writeFileSync } from "node:fs";

// The time of the prepared log's entry 0; entry i is i seconds later.
export const PREPARED_LOG_START_MS = Date.UTC(2026, 0, 1, 9, 0, 0);

// The fields of the prepared entries whose number ends in 3: the longest names and types the
// log holds and a long message without spaces in much of it.
export const LONG_LOG_FIELDS = {
  layoutName: "Evening Living Room With Projector And Lights 48",
  trigger: "double_tap",
  actionType: "multi_action_switch",
  resultMessage:
    "Step 2: Could not start /opt/vendor/bin/projector-control-daemon-with-a-long-name --input=hdmi2: No such file or directory",
};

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
        ...(i % 10 === 3 ? LONG_LOG_FIELDS : {}),
      }),
    );
  }
  writeFileSync(path, `${lines.join("\n")}\n`);
}
