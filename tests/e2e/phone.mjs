#!/usr/bin/env node
// Phone client against the real desktop program: token gate, grid, gestures reaching the
// server (fingers sliding off a button included), a layout change made in the desktop window
// reaching the phone without a reload, how labels wrap on small phones, and the offline start
// from the service worker's cache.
//
//   node tests/e2e/phone.mjs <path of vontre_desktop>
//
// The desktop program runs with its window under an X server of the test's own, driven
// through WebKitWebDriver so the test can call desktop commands through the window's bridge.
// Needs web/dist (npm --prefix web run build). Writes phone-sized screenshots to test-artifacts/.
import { readFileSync, writeFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  DesktopWindow,
  artifacts,
  labelWrapFaults,
  launchPhone,
  makeTempHome,
  readUserVariables,
  requireInputs,
  runSteps,
  startXvfb,
  stopProcess,
  waitFor,
  WAIT_MS,
} from "./harness.mjs";

const binary = requireInputs("node tests/e2e/phone.mjs <path of vontre_desktop>");

const none = { type: "none" };
const setVariable = (name, value) => ({ type: "set_variable", name, value });
const noInteractions = { onTap: null, onDoubleTap: null, onHold: null, onPress: null, onRelease: null };
const style = (backgroundColor) => ({
  backgroundColor,
  backgroundMediaUrl: "",
  titleHorizontalAlign: "center",
  titleVerticalAlign: "center",
  titleFontSize: 18,
});

const gridStore = {
  version: 1,
  activeLayoutId: "phone-e2e",
  layouts: [
    {
      id: "phone-e2e",
      name: "Phone E2E",
      layout: {
        version: 1,
        columns: 2,
        rows: 2,
        style: { backgroundColor: "", backgroundMediaUrl: "" },
        buttons: [
          { label: "Set Tap", action: setVariable("E2E_TAP", "tapped"), interactions: noInteractions, style: style("") },
          {
            label: "Hold Me",
            action: none,
            interactions: {
              ...noInteractions,
              onHold: setVariable("E2E_HOLD", "held"),
              onRelease: setVariable("E2E_RELEASE", "released"),
            },
            style: style("#24496e"),
          },
          {
            label: "Double",
            action: none,
            interactions: { ...noInteractions, onDoubleTap: setVariable("E2E_DOUBLE", "double") },
            style: style(""),
          },
          {
            label: "Two\nFingers",
            action: none,
            interactions: {
              ...noInteractions,
              onHold: setVariable("E2E_TWO_HOLD", "held"),
              onRelease: setVariable("E2E_TWO_RELEASE", "released"),
            },
            style: style(""),
          },
        ],
      },
    },
  ],
};

// The same layout after an edit in the desktop window: three columns, one new label.
const changedStore = structuredClone(gridStore);
changedStore.layouts[0].layout.columns = 3;
changedStore.layouts[0].layout.rows = 1;
changedStore.layouts[0].layout.buttons = [
  { ...gridStore.layouts[0].layout.buttons[0], label: "Changed Label" },
  gridStore.layouts[0].layout.buttons[1],
  gridStore.layouts[0].layout.buttons[2],
];

// Labels for the wrapping check: words that fit a key, words that do not, own line breaks.
const labelStore = structuredClone(gridStore);
labelStore.layouts[0].layout.columns = 3;
labelStore.layouts[0].layout.rows = 3;
labelStore.layouts[0].layout.buttons = [
  "Gestures",
  "Open Browser",
  "Screenshot",
  "Two\nLines",
  "Mute Microphone",
  "Do Not Disturb",
  "Supercalifragilistic",
  "Brightness 100",
  "Lock",
].map((label) => ({ label, action: none, interactions: noInteractions, style: style("") }));
for (const button of labelStore.layouts[0].layout.buttons) button.style.titleFontSize = 16;

// ---- set-up ---------------------------------------------------------------------------

const home = makeTempHome("vontre-phone-");
const profileDir = mkdtempSync(join(tmpdir(), "vontre-phone-browser-"));
mkdirSync(home.appDir, { recursive: true });
writeFileSync(join(home.appDir, "grid-layout.json"), JSON.stringify(gridStore, null, 2));

let xvfb = null;
let desktop = null;
let context = null;

// The desktop program with its window; its LAN server's local URL from the start-up line.
async function startDesktop() {
  desktop = await DesktopWindow.start({ binary, display: xvfb.display, home });
  const localUrl = await waitFor("the server URL line on standard error", () => {
    const match = /^vontre LAN server URLs?: (\S+) \(local\)/m.exec(desktop.stderr());
    return match ? match[1] : null;
  });
  if (localUrl !== `http://127.0.0.1:${desktop.port}`) throw new Error(`local URL ${localUrl}`);
  await waitFor("the LAN server to answer", async () => (await fetch(`${localUrl}/`)).ok);
  return localUrl;
}

async function main(step) {
  xvfb = await startXvfb();
  const baseUrl = await startDesktop();
  const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8");
  if (!/^[A-Z0-9]{6}$/.test(token)) throw new Error(`lan-token.txt holds ${JSON.stringify(token)}`);
  const wrongToken = token === "ZZZ999" ? "ZZZ998" : "ZZZ999";

  context = await launchPhone(profileDir);
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(WAIT_MS);
  const cdp = await context.newCDPSession(page);
  const status = page.locator("[role=status]");
  const errorLine = page.locator("[role=alert]");
  const button = (index) => page.locator(`button[data-index="${index}"]`);
  const centre = async (index) => {
    const box = await button(index).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };

  // The page's timers run on a clock the test can stop and advance, so the steps below can
  // let the hold and tap delays pass without waiting for them.
  await page.clock.install();
  const touch = (type, touchPoints = []) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints });
  // The logged presses, oldest first (the command gives the newest 100, newest first).
  const presses = async () => {
    const reply = await desktop.invoke("get_action_logs");
    if (!reply.ok) throw new Error(`get_action_logs failed: ${reply.error}`);
    return reply.value.map((entry) => `${entry.trigger}:${entry.buttonIndex}`).reverse();
  };

  await step("a wrong token is refused with its text", async () => {
    await page.goto(`${baseUrl}/`);
    await page.getByLabel("Connection token").fill(wrongToken.toLowerCase());
    await page.getByRole("button", { name: "Connect" }).click();
    await waitFor("the refusal", async () => (await status.textContent()) === "Status: Authentication failed. Enter token to connect.");
    if ((await errorLine.textContent()) !== "Invalid token") throw new Error(`error line: ${await errorLine.textContent()}`);
    if ((await page.getByLabel("Connection token").inputValue()) !== "") throw new Error("refused token still in the field");
    await page.screenshot({ path: join(artifacts, "phone-token-gate.png") });
  });

  await step("the right token, pasted with spaces and a hyphen, shows the grid", async () => {
    const field = page.getByLabel("Connection token");
    await field.fill(` ${token.slice(0, 3).toLowerCase()}-${token.slice(3)} `);
    if ((await field.inputValue()) !== token) throw new Error(`the field holds ${await field.inputValue()}`);
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("button", { name: "Disconnect" }).waitFor();
    for (const label of ["Set Tap", "Hold Me", "Double"]) await page.getByText(label, { exact: true }).waitFor();
    if ((await page.locator("button[data-index]").count()) !== 4) throw new Error("the grid does not hold 4 buttons");
    await page.screenshot({ path: join(artifacts, "phone-grid.png") });
  });

  await step("a tap on a set_variable button changes variables.json", async () => {
    const { x, y } = await centre(0);
    await page.touchscreen.tap(x, y);
    await waitFor("E2E_TAP in variables.json", () => readUserVariables(home).E2E_TAP === "tapped");
  });

  await step("hold and release reach the server", async () => {
    const point = await centre(1);
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
    await waitFor("E2E_HOLD while the finger is down", () => readUserVariables(home).E2E_HOLD === "held");
    if (readUserVariables(home).E2E_RELEASE !== undefined) throw new Error("release arrived before the lift");
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await waitFor("E2E_RELEASE after the lift", () => readUserVariables(home).E2E_RELEASE === "released");
  });

  await step("a double tap reaches the server", async () => {
    const { x, y } = await centre(2);
    await page.touchscreen.tap(x, y);
    await page.touchscreen.tap(x, y);
    await waitFor("E2E_DOUBLE in variables.json", () => readUserVariables(home).E2E_DOUBLE === "double");
  });

  await step("a held button gets its release after a second finger pressed another button", async () => {
    // Chromium lifts emulated touch points in ascending id order: the second finger (id 2,
    // on "Set Tap") lifts first, then the first finger (id 5, on "Two Fingers").
    const first = { ...(await centre(3)), id: 5 };
    const second = { ...(await centre(0)), id: 2 };
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [first] });
    await waitFor("E2E_TWO_HOLD while the first finger is down", () => readUserVariables(home).E2E_TWO_HOLD === "held");
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [first, second] });
    if (readUserVariables(home).E2E_TWO_RELEASE !== undefined) throw new Error("release arrived while the first finger was down");
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await waitFor("E2E_TWO_RELEASE after the first finger lifted", () => readUserVariables(home).E2E_TWO_RELEASE === "released");
  });

  // A finger that leaves its button before lifting sends "release" only, as it leaves: no tap,
  // no hold. The page's clock is stopped while the finger moves and is then run past the hold
  // and double-tap delays. A tap on "Two Fingers" before and after each slide brackets what the
  // slide sent: once its "tap" is logged, everything sent before it has been handled.
  const bracketTap = async () => {
    const start = (await presses()).length;
    await touch("touchStart", [await centre(3)]);
    await touch("touchEnd");
    await page.clock.runFor(1000);
    let log = [];
    await waitFor("the bracketing tap in the action log", async () => {
      log = await presses();
      return log.length > start && log.slice(-2).join() === "release:3,tap:3";
    });
    return log.length;
  };
  const slide = async (index, path, heldMs) => {
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const before = await bracketTap();
    await touch("touchStart", [await centre(index)]);
    for (const point of path) await touch("touchMove", [point]);
    // Moves reach the page with its next frame: the release, sent as the finger leaves the
    // button, shows they have been handled before the clock moves on.
    await waitFor("the release while the finger is still down", async () => (await presses()).length > before);
    await page.clock.runFor(heldMs);
    await touch("touchEnd");
    await page.clock.runFor(1000);
    const after = await bracketTap();
    await page.clock.resume();
    const sent = (await presses()).slice(before, after - 2);
    if (sent.join() !== `release:${index}`) throw new Error(`the server received ${JSON.stringify(sent)}`);
  };

  await step("a quick slide onto another button sends release only", async () => {
    const from = await centre(0);
    const to = await centre(1);
    const path = [1, 2, 3, 4].map((k) => ({ x: from.x + ((to.x - from.x) * k) / 4, y: from.y }));
    await slide(0, path, 0);
  });

  await step("a slide off the button held past the hold delay sends release only", async () => {
    const from = await centre(2);
    const box = await page.locator(".remote-deck").boundingBox();
    await slide(2, [{ x: from.x - 20, y: from.y }, { x: box.x + 3, y: from.y }], 600);
  });

  await step("a layout change made through a desktop command appears on the phone without a reload", async () => {
    await page.evaluate(() => {
      window.__vontreE2eSamePage = true;
    });
    const reply = await desktop.invoke("set_grid_layouts", { store: changedStore });
    if (!reply.ok) throw new Error(`set_grid_layouts failed: ${reply.error}`);
    if (reply.value.layouts?.[0]?.layout?.buttons?.[0]?.label !== "Changed Label") {
      throw new Error(`set_grid_layouts answered ${JSON.stringify(reply.value)}`);
    }
    const saved = JSON.parse(readFileSync(join(home.appDir, "grid-layout.json"), "utf8"));
    if (saved.layouts[0].layout.columns !== 3) throw new Error("grid-layout.json does not hold the change");
    await page.getByText("Changed Label", { exact: true }).waitFor();
    await waitFor("three buttons on the phone", async () => (await page.locator("button[data-index]").count()) === 3);
    if ((await page.getByText("Double", { exact: true }).count()) !== 1) throw new Error("unchanged button lost");
    if (!(await page.evaluate(() => window.__vontreE2eSamePage === true))) throw new Error("the page was reloaded");
    await page.getByRole("button", { name: "Disconnect" }).waitFor();
    await page.screenshot({ path: join(artifacts, "phone-grid-changed.png") });
  });

  // Labels wrap between words; a word is cut only when it alone is wider than its key, and the
  // label's own line breaks stay. Checked on a small and a common phone.
  await step("labels break between words and keep their own line breaks", async () => {
    const reply = await desktop.invoke("set_grid_layouts", { store: labelStore });
    if (!reply.ok) throw new Error(`set_grid_layouts failed: ${reply.error}`);
    await page.getByText("Supercalifragilistic", { exact: true }).waitFor();
    for (const [width, height] of [
      [320, 568],
      [390, 844],
    ]) {
      await page.setViewportSize({ width, height });
      const faults = await page.evaluate(labelWrapFaults, ".remote-grid-button .grid-key-label");
      await page.screenshot({ path: join(artifacts, `phone-labels-${width}x${height}.png`) });
      if (faults.length > 0) throw new Error(`at ${width} x ${height}: ${faults.join("; ")}`);
    }
    await page.setViewportSize({ width: 390, height: 844 });
  });

  await step("a reload opens from the service worker's cache while the server is down", async () => {
    await waitFor("the service worker to control the page", () =>
      page.evaluate(() => navigator.serviceWorker?.controller !== null && navigator.serviceWorker?.controller !== undefined),
    );
    // Load once under the worker so the script and style sheet are in its cache.
    await page.reload();
    await page.getByRole("button", { name: "Disconnect" }).waitFor();
    await desktop.close();
    await waitFor("the LAN server to stop", () => fetch(`${baseUrl}/`).then(() => false, () => true));
    await page.reload();
    await page.getByText("Connect To Vontre").waitFor();
    await waitFor("the connection failure", async () => (await status.textContent()) === "Status: Connection closed.");
    if ((await errorLine.textContent()) !== "Could not connect WebSocket.") throw new Error(`error line: ${await errorLine.textContent()}`);
    if ((await page.getByLabel("Connection token").inputValue()) !== token) throw new Error("stored token not shown");
  });
}

await runSteps(main, async (failed) => {
  if (failed && desktop) console.log(`--- desktop program standard error ---\n${desktop.stderr()}`);
  await context?.close().catch(() => undefined);
  await desktop?.close();
  await stopProcess(xvfb?.process);
  rmSync(profileDir, { recursive: true, force: true });
  home.remove();
});
