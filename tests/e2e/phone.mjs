#!/usr/bin/env node
// Phone client against the real desktop program: token gate, grid, gestures reaching the
// server, and the offline start from the service worker's cache.
//
//   node tests/e2e/phone.mjs <path of vontre_desktop>
//
// Needs web/dist (npm --prefix web run build). Writes phone-sized screenshots to test-artifacts/.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const require = createRequire(join(root, "web/package.json"));
const { chromium } = require("playwright-core");

const WAIT_MS = 15000;
const binary = process.argv[2] ? resolve(process.argv[2]) : "";
const webDist = join(root, "web/dist");
const artifacts = join(root, "test-artifacts");

if (!binary || !existsSync(binary)) {
  console.error("usage: node tests/e2e/phone.mjs <path of vontre_desktop>");
  process.exit(2);
}
if (!existsSync(join(webDist, "index.html"))) {
  console.error(`web build missing: ${webDist}/index.html (run npm --prefix web run build)`);
  process.exit(2);
}

// ---- helpers --------------------------------------------------------------------------

async function waitFor(what, check, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Own X display, so the desktop window never lands on another test's screen.
function startXvfb() {
  if (!existsSync("/usr/bin/Xvfb")) return Promise.resolve(null);
  return new Promise((done, fail) => {
    const xvfb = spawn("/usr/bin/Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done({ process: xvfb, display: `:${text.trim()}` });
    });
    xvfb.once("exit", (code) => fail(new Error(`Xvfb ended with ${code}`)));
  });
}

function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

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

// ---- set-up ---------------------------------------------------------------------------

const dataHome = mkdtempSync(join(tmpdir(), "vontre-phone-data-"));
const profileDir = mkdtempSync(join(tmpdir(), "vontre-phone-browser-"));
const appDir = join(dataHome, "com.vontre.desktop");
mkdirSync(appDir, { recursive: true });
writeFileSync(join(appDir, "grid-layout.json"), JSON.stringify(gridStore, null, 2));
mkdirSync(artifacts, { recursive: true });

let server = null;
let xvfb = null;
let context = null;
let stderrText = "";
const results = [];

function userVariables() {
  const text = readFileSync(join(appDir, "variables.json"), "utf8");
  const entries = JSON.parse(text).userVariables ?? [];
  return Object.fromEntries(entries.map((entry) => [entry.name, entry.value]));
}

async function startServer(port) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    VONTRE_PORT: String(port),
    VONTRE_WEB_DIST: webDist,
  };
  if (xvfb) env.DISPLAY = xvfb.display;
  delete env.WAYLAND_DISPLAY;
  server = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  server.stderr.setEncoding("utf8");
  server.stderr.on("data", (chunk) => {
    stderrText += chunk;
  });
  const localUrl = await waitFor("the server URL lines on standard error", () => {
    if (server.exitCode !== null) throw new Error(`vontre_desktop ended with ${server.exitCode}:\n${stderrText}`);
    const match = /vontre LAN server URLs?: (\S+) \(local\)/.exec(stderrText);
    return match ? match[1] : null;
  });
  await waitFor("the LAN server to answer", async () => (await fetch(`${localUrl}/`)).ok);
  return localUrl;
}

async function step(name, body) {
  try {
    await body();
    results.push(`ok - ${name}`);
    console.log(`ok - ${name}`);
  } catch (error) {
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split("\n").join("\n  ")}`);
    throw error;
  }
}

async function main() {
  xvfb = await startXvfb();
  const port = await freePort();
  const baseUrl = await startServer(port);
  const token = (await waitFor("lan-token.txt", () => readFileSync(join(appDir, "lan-token.txt"), "utf8"))).trim();
  const wrongToken = token === "ZZZ999" ? "ZZZ998" : "ZZZ999";

  context = await chromium.launchPersistentContext(profileDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  });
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

  await step("a wrong token is refused with its text", async () => {
    await page.goto(`${baseUrl}/`);
    await page.getByLabel("Connection token").fill(wrongToken.toLowerCase());
    await page.getByRole("button", { name: "Connect" }).click();
    await waitFor("the refusal", async () => (await status.textContent()) === "Status: Authentication failed. Enter token to connect.");
    if ((await errorLine.textContent()) !== "Invalid token") throw new Error(`error line: ${await errorLine.textContent()}`);
    if ((await page.getByLabel("Connection token").inputValue()) !== "") throw new Error("refused token still in the field");
    await page.screenshot({ path: join(artifacts, "phone-token-gate.png") });
  });

  await step("the right token shows the grid", async () => {
    await page.getByLabel("Connection token").fill(token);
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("button", { name: "Disconnect" }).waitFor();
    for (const label of ["Set Tap", "Hold Me", "Double"]) await page.getByText(label, { exact: true }).waitFor();
    if ((await page.locator("button[data-index]").count()) !== 4) throw new Error("the grid does not hold 4 buttons");
    await page.screenshot({ path: join(artifacts, "phone-grid.png") });
  });

  await step("a tap on a set_variable button changes variables.json", async () => {
    const { x, y } = await centre(0);
    await page.touchscreen.tap(x, y);
    await waitFor("E2E_TAP in variables.json", () => userVariables().E2E_TAP === "tapped");
  });

  await step("hold and release reach the server", async () => {
    const point = await centre(1);
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
    await waitFor("E2E_HOLD while the finger is down", () => userVariables().E2E_HOLD === "held");
    if (userVariables().E2E_RELEASE !== undefined) throw new Error("release arrived before the lift");
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await waitFor("E2E_RELEASE after the lift", () => userVariables().E2E_RELEASE === "released");
  });

  await step("a double tap reaches the server", async () => {
    const { x, y } = await centre(2);
    await page.touchscreen.tap(x, y);
    await page.touchscreen.tap(x, y);
    await waitFor("E2E_DOUBLE in variables.json", () => userVariables().E2E_DOUBLE === "double");
  });

  await step("a held button gets its release after a second finger pressed another button", async () => {
    // Chromium lifts emulated touch points in ascending id order: the second finger (id 2,
    // on "Set Tap") lifts first, then the first finger (id 5, on "Two Fingers").
    const first = { ...(await centre(3)), id: 5 };
    const second = { ...(await centre(0)), id: 2 };
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [first] });
    await waitFor("E2E_TWO_HOLD while the first finger is down", () => userVariables().E2E_TWO_HOLD === "held");
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [first, second] });
    if (userVariables().E2E_TWO_RELEASE !== undefined) throw new Error("release arrived while the first finger was down");
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await waitFor("E2E_TWO_RELEASE after the first finger lifted", () => userVariables().E2E_TWO_RELEASE === "released");
  });

  // TODO(lead): a layout change made through a desktop command (set_grid_layouts) must appear on
  // the phone without a reload. It needs a way to call a desktop command from this test (the
  // shell's command bridge under the headless backend); add it here once that exists, e.g.:
  //   await callDesktopCommand("set_grid_layouts", { store: changedStore });
  //   await page.getByText("Changed Label", { exact: true }).waitFor();

  await step("a reload opens from the service worker's cache while the server is down", async () => {
    await waitFor("the service worker to control the page", () =>
      page.evaluate(() => navigator.serviceWorker?.controller !== null && navigator.serviceWorker?.controller !== undefined),
    );
    // Load once under the worker so the script and style sheet are in its cache.
    await page.reload();
    await page.getByRole("button", { name: "Disconnect" }).waitFor();
    await stopProcess(server);
    await page.reload();
    await page.getByText("Connect To Vontre").waitFor();
    await waitFor("the connection failure", async () => (await status.textContent()) === "Status: Connection closed.");
    if ((await errorLine.textContent()) !== "Could not connect WebSocket.") throw new Error(`error line: ${await errorLine.textContent()}`);
    if ((await page.getByLabel("Connection token").inputValue()) !== token) throw new Error("stored token not shown");
  });
}

let failed = false;
try {
  await main();
} catch {
  failed = true;
  if (stderrText) console.log(`--- vontre_desktop standard error ---\n${stderrText}`);
} finally {
  await context?.close().catch(() => undefined);
  await stopProcess(server);
  await stopProcess(xvfb?.process);
  rmSync(profileDir, { recursive: true, force: true });
  rmSync(dataHome, { recursive: true, force: true });
}
console.log(`${results.length} passed${failed ? ", 1 failed" : ""}`);
process.exit(failed ? 1 : 0);
