// Logs: the prepared 250-entry log paged through with Next and Prev, and a press made by a
// WebSocket client on the LAN server showing as the newest row within 2 seconds.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { check, waitFor } from "../harness.mjs";
import { PREPARED_LOG_START_MS } from "./fixtures.mjs";
import { openWebSocket } from "./wsClient.mjs";

// The key column of prepared entry i (fixtures.mjs: buttonIndex i % 8, label "Prepared i").
const preparedKey = (i) => `#${(i % 8) + 1} Prepared ${i}`;

export default {
  name: "logs",
  async run({ step, desktop, home, port, open, shoot }) {
    const rows = () =>
      desktop.script(
        "return [...document.querySelectorAll('.logs-table tbody tr:not(.empty-row)')].map((tr) => [...tr.cells].map((td) => td.textContent))",
      );
    const pageLabel = () => desktop.script("return document.querySelector('.logs-page-label')?.textContent ?? null");
    const buttonDisabled = (text) =>
      desktop.script(
        "return [...document.querySelectorAll('.logs-footer button')].find((b) => b.textContent.trim() === arguments[0])?.disabled ?? null",
        text,
      );
    // Waits for a page: its label and the key of its first row.
    const showsPage = (label, firstKey, count) =>
      waitFor(`${label} starting with ${firstKey}`, async () => {
        if ((await pageLabel()) !== label) return false;
        const shown = await rows();
        return shown.length === count && shown[0][2] === firstKey;
      });

    await step("Logs shows the newest 100 prepared entries on page 1 of 3", async () => {
      await open("Logs");
      await showsPage("Page 1 / 3", preparedKey(250), 100);
      await desktop.waitForText("Total logs: 250", ".logs-footer");
      const headers = await desktop.script("return [...document.querySelectorAll('.logs-table th')].map((th) => th.textContent)");
      check(JSON.stringify(headers) === JSON.stringify(["Time", "Layout", "Key", "Trigger", "Action", "Status", "Message"]), `headers ${headers}`);
      const [newest, next] = await rows();
      const localTime = await desktop.script("return new Date(arguments[0]).toLocaleTimeString()", PREPARED_LOG_START_MS + 250 * 1000);
      check(
        JSON.stringify(newest) ===
          JSON.stringify([localTime, "Default Layout", preparedKey(250), "tap", "none", "Failed", "Prepared failure."]),
        `newest row ${JSON.stringify(newest)}`,
      );
      check(next[5] === "OK" && next[6] === "No action is assigned.", `second row ${JSON.stringify(next)}`);
      const look = await desktop.script(`const cells = document.querySelectorAll('.logs-table tbody tr');
        return {
          failed: cells[0].cells[5].querySelector('.text-danger') !== null,
          ok: cells[1].cells[5].querySelector('.text-success') !== null,
          code: cells[0].cells[3].querySelector('code')?.textContent,
          width: document.querySelector('.logs-table').offsetWidth,
        };`);
      check(look.failed && look.ok && look.code === "tap" && look.width >= 900, `table look ${JSON.stringify(look)}`);
      check((await buttonDisabled("Prev")) === true && (await buttonDisabled("Next")) === false, "Prev disabled, Next enabled on page 1");
      await shoot("logs");
    });

    await step("Next and Prev page through the log", async () => {
      await desktop.clickButton("Next", ".logs-footer");
      await showsPage("Page 2 / 3", preparedKey(150), 100);
      await desktop.clickButton("Next", ".logs-footer");
      await showsPage("Page 3 / 3", preparedKey(50), 50);
      check((await rows()).at(-1)[2] === preparedKey(1), "page 3 ends with the oldest entry");
      await waitFor("Next disabled on the last page", async () => (await buttonDisabled("Next")) === true);
      await desktop.clickButton("Prev", ".logs-footer");
      await showsPage("Page 2 / 3", preparedKey(150), 100);
      await desktop.clickButton("Prev", ".logs-footer");
      await showsPage("Page 1 / 3", preparedKey(250), 100);
    });

    await step("a press from a WebSocket client shows as the newest row within 2 s", async () => {
      const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8").trim();
      const layouts = await desktop.invoke("get_grid_layouts");
      check(layouts.ok, `get_grid_layouts: ${layouts.error}`);
      const active = layouts.value.layouts.find((saved) => saved.id === layouts.value.activeLayoutId);
      const ws = await openWebSocket(`ws://127.0.0.1:${port}/ws`);
      try {
        ws.send({ type: "auth", token });
        const layout = await ws.next((message) => message?.type === "grid/layout");
        const label = layout.payload.buttons[0].label;
        ws.send({ type: "grid/press", payload: { index: 0, trigger: "tap" } });
        const result = await ws.next((message) => message?.type === "grid/action_result");
        check(result.payload.index === 0, `action result ${JSON.stringify(result)}`);
        const key = `#1 ${label}`;
        await waitFor(
          `the press as the newest row (${key})`,
          async () => {
            const [newest] = await rows();
            return (
              newest?.[1] === active.name &&
              newest[2] === key &&
              newest[3] === "tap" &&
              newest[5] === (result.payload.ok ? "OK" : "Failed") &&
              newest[6] === result.payload.message
            );
          },
          2000,
        );
        await desktop.waitForText("Total logs: 251", ".logs-footer");
        check((await pageLabel()) === "Page 1 / 3", "still on page 1 of 3");
      } finally {
        ws.close();
      }
    });
  },
};
