#!/usr/bin/env node
// Speed of the desktop editor in the real window against the real program, over a large data
// directory: the start-up to a Home view showing the URLs and the token, a Logs page change to
// its table drawn, the Variables poll's cost per tick (the command's round trip and the
// longest frame while the poll runs, beside the same on the Home view), and layout saves of
// stores of about 10 KB, 1 MB and 15 MB.
//
//   node bench/editor/editor_bench.mjs <path of vontre_desktop> [log entries] [assets] [variables]
//   node bench/editor/editor_bench.mjs <path of vontre_desktop> --layout-saves [sizes in KB...]
//
// Defaults: 1,000,000 log entries, 500 media assets, 200 user variables. The second form
// measures the layout saves alone (default sizes 10, 1000 and 15000 KB). Needs an X server
// binary (Xvfb) and WebKitWebDriver, as the end-to-end tests do; prints one JSON object.
//
// A layout save: a label typed into the layout editor, the automatic save that follows, timed
// by the page from the set_grid_layouts call to its answer applied (the "vontre-layout-save"
// measure). Beside it the parts: the page's JSON.stringify of the arguments and JSON.parse of
// a store's text, the bridge's transport of a text of the store's size each way (a command
// the program does not know, and get_grid_layouts less its parse), and the command's round
// trip called straight from the page.
import { createWriteStream, mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { DesktopWindow, makeTempHome, startXvfb, stopProcess, waitFor } from "../../tests/e2e/harness.mjs";

const binary = process.argv[2] ? resolve(process.argv[2]) : "";
if (!binary) {
  console.error("usage: node bench/editor/editor_bench.mjs <path of vontre_desktop> [log entries] [assets] [variables]");
  console.error("       node bench/editor/editor_bench.mjs <path of vontre_desktop> --layout-saves [sizes in KB...]");
  process.exit(2);
}
const layoutSavesOnly = process.argv[3] === "--layout-saves";
const logEntries = layoutSavesOnly ? 0 : Number(process.argv[3] ?? 1_000_000);
const assetCount = layoutSavesOnly ? 0 : Number(process.argv[4] ?? 500);
const variableCount = layoutSavesOnly ? 0 : Number(process.argv[5] ?? 200);
const storeSizesKb = layoutSavesOnly && process.argv.length > 4 ? process.argv.slice(4).map(Number) : [10, 1000, 15000];

// A 1 x 1 PNG.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5ab0b2d0000000049454e44ae426082",
  "hex",
);

async function writeLog(path, count) {
  const out = createWriteStream(path);
  const start = Date.UTC(2026, 0, 1);
  let chunk = "";
  for (let i = 1; i <= count; i += 1) {
    chunk += `${JSON.stringify({
      id: i,
      timestampMs: start + i * 250,
      layoutId: "default",
      layoutName: "Default Layout",
      buttonIndex: i % 16,
      buttonLabel: `Key ${i % 16}`,
      trigger: "tap",
      actionType: "none",
      ok: true,
      resultMessage: "No action is assigned.",
    })}\n`;
    if (chunk.length > 1 << 20) {
      if (!out.write(chunk)) await new Promise((done) => out.once("drain", done));
      chunk = "";
    }
  }
  out.end(chunk);
  await new Promise((done) => out.once("finish", done));
}

function prepare(home) {
  mkdirSync(join(home.appDir, "media-assets"), { recursive: true });
  const now = Date.now() / 1000;
  for (let i = 0; i < assetCount; i += 1) {
    const path = join(home.appDir, "media-assets", `asset-${String(i).padStart(4, "0")}.png`);
    writeFileSync(path, PNG);
    utimesSync(path, now - i * 60, now - i * 60);
  }
  const userVariables = [];
  for (let i = 0; i < variableCount; i += 1) userVariables.push({ name: `VAR_${String(i).padStart(3, "0")}`, value: `value ${i}` });
  writeFileSync(join(home.appDir, "variables.json"), JSON.stringify({ version: 1, userVariables }, null, 2));
  writeFileSync(join(home.appDir, "autostart-default-initialized"), "");
  return writeLog(join(home.appDir, "action-logs.jsonl"), logEntries);
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: +at(0.5).toFixed(1), p95: +at(0.95).toFixed(1), max: +sorted[sorted.length - 1].toFixed(1) };
};

async function measureViews(desktop, result) {
  // Start-up: from the page's start (navigation start), from its document's arrival and from
  // its first paint to the Home view's mark.
  const startUp = [];
  const afterDocument = [];
  const afterPaint = [];
  let origin = null;
  for (let round = 0; round < 8; round += 1) {
    if (round > 0) await desktop.script("location.reload()");
    // A new document each round (the old one may still answer right after the reload).
    const times = await waitFor("the Home view", () =>
      desktop.script(`const mark = performance.getEntriesByName('vontre-home-ready')[0];
        if (!mark || performance.timeOrigin === arguments[0]) return null;
        const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint')
          ?? performance.getEntriesByType('paint')[0];
        const navigation = performance.getEntriesByType('navigation')[0];
        return { origin: performance.timeOrigin, ready: mark.startTime, document: navigation ? navigation.responseEnd : null, paint: paint ? paint.startTime : null };`, origin),
    );
    origin = times.origin;
    startUp.push(times.ready);
    if (times.document !== null) afterDocument.push(times.ready - times.document);
    if (times.paint !== null) afterPaint.push(times.ready - times.paint);
  }
  result.homeReadyFromPageStartMs = stats(startUp);
  result.homeReadyFromDocumentMs = stats(afterDocument);
  result.homeReadyFromFirstPaintMs = afterPaint.length > 0 ? stats(afterPaint) : "no paint timing";

  // Logs: each Next or Prev until the table shows the new page (first row changed, page line
  // updated), then two frames so the drawing is included.
  const clickEntry = (label) =>
    desktop.script(
      "[...document.querySelectorAll('.desktop-sidebar button')].find((b) => b.textContent.trim() === arguments[0]).click()",
      label,
    );
  await clickEntry("Logs");
  await waitFor("the log table", () => desktop.script("return document.querySelectorAll('.data-table tbody tr').length >= 100"));
  result.logsPageChangeMs = stats(
    await desktop.scriptAsync(`
      const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
      const firstRow = () => document.querySelector('.data-table tbody tr')?.textContent ?? '';
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const samples = [];
      (async () => {
        for (let i = 0; i < 30; i += 1) {
          const before = firstRow();
          const target = button(i % 2 === 0 ? 'Next' : 'Prev');
          const t0 = performance.now();
          target.click();
          await new Promise((resolve) => {
            const check = () => firstRow() !== before;
            if (check()) return resolve();
            const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); resolve(); } });
            observer.observe(document.querySelector('.data-table'), { subtree: true, childList: true, characterData: true });
          });
          await frames();
          samples.push(performance.now() - t0);
        }
        done(samples);
      })();`),
  );

  result.logsPageRoundTripMs = stats(
    await desktop.scriptAsync(`
      (async () => {
        const samples = [];
        for (let i = 0; i < 30; i += 1) {
          const t0 = performance.now();
          await window.__VONTRE_SHELL__.invoke('get_action_logs_page', { page: 1 + ((i * 977) % 10000), pageSize: 100 });
          samples.push(performance.now() - t0);
        }
        done(samples);
      })();`),
  );

  // Variables: the command's round trip, then the longest frames while the poll runs on the
  // Variables view's user tab (200 rows), beside the same time on the Home view.
  result.variablesSnapshotRoundTripMs = stats(
    await desktop.scriptAsync(`
      (async () => {
        const samples = [];
        for (let i = 0; i < 50; i += 1) {
          const t0 = performance.now();
          await window.__VONTRE_SHELL__.invoke('get_variables_snapshot', {});
          samples.push(performance.now() - t0);
        }
        done(samples);
      })();`),
  );
  // Frames over 9.5 s (three or more poll ticks), once the view has been drawn and has settled
  // for a second; the long ones are listed with their time from the start of the window.
  const frameGaps = () =>
    desktop.scriptAsync(`
      setTimeout(() => {
        const gaps = [];
        const long = [];
        const start = performance.now();
        let last = start;
        const tick = (now) => {
          gaps.push(now - last);
          if (now - last > 50) long.push([Math.round(last - start), Math.round(now - last)]);
          last = now;
          if (now < start + 9500) requestAnimationFrame(tick);
          else done({ frames: gaps.length, longest: Math.round(Math.max(...gaps)), over50: long });
        };
        requestAnimationFrame(tick);
      }, 1000);`);
  await clickEntry("Variables");
  await desktop.clickButton("User Vars");
  await waitFor("the user variables", () =>
    desktop.script(
      "return document.querySelectorAll('[role=tabpanel][data-state=active] .data-table tbody tr').length >= arguments[0]",
      variableCount,
    ),
  );
  result.variablesViewFrames = await frameGaps();
  await clickEntry("Home");
  result.homeViewFrames = await frameGaps();
}

// A layout store of about `targetBytes` of compact JSON: 8 x 8 layouts whose keys carry a tap
// action, a hold sequence and styles, as a well-used deck does (a 4 x 4 layout for small sizes).
function layoutStore(targetBytes) {
  const button = (layout, index) => ({
    label: `Key ${layout}.${index}`,
    action: { type: "open_url", url: `https://example.com/decks/${layout}/keys/${index}?from=bench` },
    interactions: {
      onTap: null,
      onDoubleTap: { type: "launch_app", command: "/usr/bin/xdg-open", args: [`/home/user/Documents/deck-${layout}-${index}.txt`] },
      onHold: {
        type: "multi_action",
        steps: [
          { delayMs: 0, action: { type: "set_variable", name: `DECK_${index}`, value: `layout ${layout}` } },
          { delayMs: 250, action: { type: "brightness_set", value: 40 } },
        ],
      },
      onPress: null,
      onRelease: null,
    },
    style: { backgroundColor: "#1f2937", backgroundMediaUrl: "", titleHorizontalAlign: "center", titleVerticalAlign: "bottom", titleFontSize: 14 },
  });
  const layout = (n, side) => ({
    id: `bench-${n}`,
    name: `Bench ${n}`,
    layout: { version: 1, columns: side, rows: side, style: { backgroundColor: "#111827", backgroundMediaUrl: "" }, buttons: Array.from({ length: side * side }, (_, i) => button(n, i)) },
  });
  const side = targetBytes < 40_000 ? 4 : 8;
  const one = JSON.stringify(layout(1, side)).length;
  const count = Math.max(1, Math.round(targetBytes / one));
  return { version: 1, activeLayoutId: "bench-1", layouts: Array.from({ length: count }, (_, i) => layout(i + 1, side)) };
}

// The saves of one store size, in a window that holds that store: the parts first, then the
// edits' saves in the layout editor.
async function measureStoreSaves(desktop, targetKb, rounds) {
  const store = layoutStore(targetKb * 1000);
  const storeText = JSON.stringify(store);
  const out = { storeBytes: storeText.length, layouts: store.layouts.length };
  // The store goes to the program, the page loads anew so the editor starts from it.
  await desktop.scriptAsync(
    "window.__VONTRE_SHELL__.invoke('set_grid_layouts', { store: JSON.parse(arguments[0]) }).then(() => done(true), (e) => done(String(e)));",
    storeText,
  );
  await desktop.script("location.reload()");
  await waitFor("the page after the reload", () => desktop.script("return document.querySelector('.desktop-sidebar') !== null"));

  const parts = await desktop.scriptAsync(
    `(async () => {
      const invoke = window.__VONTRE_SHELL__.invoke;
      const rounds = arguments[0];
      const store = await invoke('get_grid_layouts');
      const text = JSON.stringify(store);
      const filler = 'x'.repeat(text.length);
      const times = { stringify: [], parse: [], sendOnly: [], getStore: [], saveCommand: [], holdCommand: [] };
      const timed = async (list, f) => { const t0 = performance.now(); await f(); list.push(performance.now() - t0); };
      for (let i = 0; i < rounds; i += 1) {
        await timed(times.stringify, () => JSON.stringify({ store, baseActiveLayoutId: store.activeLayoutId }));
        await timed(times.parse, () => JSON.parse(text));
        // A text of the store's size to a command the program does not know: the transport
        // there and the program's reading of one JSON string, the short error back.
        await timed(times.sendOnly, () => invoke('bench_unknown_command', { filler }).catch(() => undefined));
        await timed(times.getStore, () => invoke('get_grid_layouts'));
        await timed(times.saveCommand, () => invoke('set_grid_layouts', { store, baseActiveLayoutId: store.activeLayoutId }));
        await timed(times.holdCommand, () => invoke('hold_grid_layouts', { store, baseActiveLayoutId: store.activeLayoutId }));
      }
      await invoke('hold_grid_layouts', { store: null });
      done(times);
    })();`,
    rounds,
  );
  for (const [name, values] of Object.entries(parts)) out[`${name}Ms`] = stats(values);

  // The edits: key 1's label typed anew each round, then the automatic save's measure.
  await desktop.clickButton("Layouts", ".desktop-sidebar");
  await desktop.click(".layout-card");
  await desktop.click("[data-deck-key='0']");
  await waitFor("key 1 selected", async () => (await desktop.text(".button-editor-title")) === "Button 1", 60_000);
  await desktop.clickButton("Design", "[data-button-editor]");
  await desktop.element("#layout-key-0-label");
  const count = () => desktop.script("return performance.getEntriesByName(arguments[0]).length", "vontre-layout-save");
  const saves = [];
  for (let i = 0; i < rounds; i += 1) {
    const before = await count();
    await desktop.type("#layout-key-0-label", i % 2 === 0 ? "A" : "B");
    await waitFor("the save's measure", async () => (await count()) > before, 120_000);
    const entries = await desktop.script("return performance.getEntriesByName(arguments[0]).map((e) => e.duration)", "vontre-layout-save");
    saves.push(...entries.slice(before));
  }
  out.editSaveMs = stats(saves);
  await desktop.clickButton("Home", ".desktop-sidebar");
  return out;
}

async function measureLayoutSaves(desktop) {
  await desktop.request("POST", `${desktop.session}/timeouts`, { script: 600_000 });
  const result = {};
  for (const kb of storeSizesKb) result[`${kb}KB`] = await measureStoreSaves(desktop, kb, kb >= 5000 ? 8 : 20);
  return result;
}

const home = makeTempHome("vontre-bench-");
let xvfb = null;
let desktop = null;
try {
  await prepare(home);
  xvfb = await startXvfb();
  desktop = await DesktopWindow.start({ binary, display: xvfb.display, home });
  const result = layoutSavesOnly ? {} : { logEntries, assetCount, variableCount };
  if (!layoutSavesOnly) await measureViews(desktop, result);
  result.layoutSaves = await measureLayoutSaves(desktop);
  console.log(JSON.stringify(result, null, 2));
} catch (error) {
  console.error(`bench failed: ${error.message}`);
  if (desktop) console.error(desktop.stderr());
  process.exitCode = 1;
} finally {
  await desktop?.close();
  await stopProcess(xvfb?.process);
  home.remove();
}
