// Logs: the prepared 250-entry log paged through with Next and Prev, its table fitting its card
// with every text whole at the default window size and at the window's minimum size, and a
// press made by a WebSocket client on the LAN server showing as the newest row within 2 seconds.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { check, waitFor } from "../harness.mjs";
import { LONG_LOG_FIELDS, PREPARED_LOG_START_MS } from "./fixtures.mjs";
import { openWebSocket } from "./wsClient.mjs";

// The key column of prepared entry i (fixtures.mjs: buttonIndex i % 8, label "Prepared i").
const preparedKey = (i) => `#${(i % 8) + 1} Prepared ${i}`;

// Runs in the page: what of the log table does not fit. The frame must not scroll sideways
// nor reach past the window, and every line of every cell's text must lie inside its cell
// (a text cut with an ellipsis or pushed out of a too narrow column reaches past it).
function tableFitFaults() {
  const faults = [];
  const frame = document.querySelector(".logs-frame");
  const box = frame.getBoundingClientRect();
  if (frame.scrollWidth > frame.clientWidth) faults.push(`the frame scrolls sideways (${frame.scrollWidth} > ${frame.clientWidth})`);
  if (box.right > innerWidth) faults.push(`the frame ends at ${box.right} in a window of ${innerWidth}`);
  for (const cell of frame.querySelectorAll("th, td")) {
    const rect = cell.getBoundingClientRect();
    if (rect.width <= 1) continue; // the visually hidden header of a message on a line of its own
    const range = document.createRange();
    range.selectNodeContents(cell);
    for (const line of range.getClientRects()) {
      if (line.width === 0) continue;
      if (line.left < rect.left - 0.5 || line.right > rect.right + 0.5 || line.top < rect.top - 0.5 || line.bottom > rect.bottom + 0.5) {
        faults.push(`"${cell.textContent.slice(0, 40)}" reaches past its cell (${Math.round(line.left)}-${Math.round(line.right)} in ${Math.round(rect.left)}-${Math.round(rect.right)})`);
        break;
      }
    }
    if (rect.left < box.left - 0.5 || rect.right > box.right + 0.5) faults.push(`the cell "${cell.textContent.slice(0, 40)}" leaves the frame`);
  }
  return faults.slice(0, 6);
}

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
        };`);
      check(look.failed && look.ok && look.code === "tap", `table look ${JSON.stringify(look)}`);
      check((await buttonDisabled("Prev")) === true && (await buttonDisabled("Next")) === false, "Prev disabled, Next enabled on page 1");
    });

    await step("the table fits its card, every text whole, at the default size, a wide one and the window's minimum size", async () => {
      const long = (await rows()).find((cells) => cells[6] === LONG_LOG_FIELDS.resultMessage);
      check(
        long && long[1] === LONG_LOG_FIELDS.layoutName && long[3] === LONG_LOG_FIELDS.trigger && long[4] === LONG_LOG_FIELDS.actionType,
        `a long entry on page 1: ${JSON.stringify(long)}`,
      );
      const fits = async (size) => {
        const faults = await desktop.script(`return (${tableFitFaults})();`);
        check(faults.length === 0, `at ${size}: ${faults.join("; ")}`);
      };
      const initial = await desktop.script("return [innerWidth, innerHeight]");
      check(initial[0] === 1120 && initial[1] === 820, `the default size is ${initial}`);
      await fits("1120 x 820");
      await desktop.script("document.querySelector('.logs-frame').scrollTop = 0;");
      await shoot("logs");
      // Wide enough for the message to be the last column (the screen is 1400 wide).
      check((await desktop.setWindowSize(1400, 900)).width === 1400, "the window did not widen to 1400");
      try {
        await fits("1400 x 900");
        await shoot("logs-wide");
      } finally {
        await desktop.setWindowSize(1120, 820);
      }
      // A smaller request gets the window's minimum size.
      const minimum = await desktop.setWindowSize(640, 480);
      check(minimum.width === 900 && minimum.height === 680, `the minimum size is ${JSON.stringify(minimum)}`);
      try {
        await fits("900 x 680");
        // The long entry in view inside the frame.
        await desktop.script(
          "[...document.querySelectorAll('.logs-table tbody tr')].find((tr) => tr.cells[6].textContent === arguments[0]).scrollIntoView({ block: 'center' });",
          LONG_LOG_FIELDS.resultMessage,
        );
        await shoot("logs-minimum");
      } finally {
        await desktop.setWindowSize(1120, 820);
      }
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
