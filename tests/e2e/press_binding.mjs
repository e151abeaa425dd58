#!/usr/bin/env node
// A phone's presses run the buttons its finger touched while a smart rule switches the layout
// under it: a tap still waiting for a possible double tap when the switch arrives, and the
// release of a hold whose own action made the switch, each run on the layout shown when the
// finger went down, never on the button of the new layout at the same place; a hold's release
// is not lost when the new layout has no button under the finger.
//
//   node tests/e2e/press_binding.mjs <path of vontre_desktop>
//
// The program runs headless (its LAN server, smart layouts and action log are those of the
// window's); the phone is headless Chromium with CDP touch and a stopped page clock, so each
// round's timing is the worst case: the switch always lands between the touch and its message.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  artifacts,
  launchPhone,
  makeTempHome,
  readUserVariables,
  requireInputs,
  runSteps,
  startHeadless,
  stopProcess,
  waitFor,
  WAIT_MS,
  webDist,
} from "./harness.mjs";

const binary = requireInputs("node tests/e2e/press_binding.mjs <path of vontre_desktop>");
const ROUNDS = 10;

const none = { type: "none" };
const setVariable = (name, value) => ({ type: "set_variable", name, value });
const noInteractions = { onTap: null, onDoubleTap: null, onHold: null, onPress: null, onRelease: null };
const button = (label, action, interactions = {}) => ({
  label,
  action,
  interactions: { ...noInteractions, ...interactions },
  style: { backgroundColor: "", backgroundMediaUrl: "", titleHorizontalAlign: "center", titleVerticalAlign: "center", titleFontSize: 18 },
});
const layout = (buttons, columns = 2, rows = 2) => ({
  version: 1,
  columns,
  rows,
  style: { backgroundColor: "", backgroundMediaUrl: "" },
  buttons,
});

// "B" is active while MODE equals b, "C" while it equals c, "A" otherwise. Each button of B sits
// where a button of A that the test presses sits, and records a misfire when it runs; C has one
// button only.
const gridStore = {
  version: 1,
  activeLayoutId: "a",
  layouts: [
    {
      id: "a",
      name: "A",
      layout: layout([
        button("A go B", setVariable("MODE", "b")),
        button("A target", setVariable("TARGET", "a")),
        button("A hold", none, { onHold: setVariable("MODE", "b"), onRelease: setVariable("RELEASED", "a") }),
        button("A hold far", none, { onHold: setVariable("MODE", "c"), onRelease: setVariable("RELEASED_FAR", "a") }),
      ]),
    },
    {
      id: "b",
      name: "B",
      layout: layout([
        button("B go A", setVariable("MODE", "a")),
        button("B trap", setVariable("MISFIRE", "tap")),
        button("B trap hold", none, { onRelease: setVariable("MISFIRE", "release") }),
        button("B spare", none),
      ]),
    },
    { id: "c", name: "C", layout: layout([button("C go A", setVariable("MODE", "a"))], 1, 1) },
  ],
};
const modeRule = (value) => ({
  id: `mode-${value}`,
  appMatcher: value,
  layoutId: value,
  browserTabUrlRegex: "",
  userVariableName: "MODE",
  enabled: true,
  matchType: "equals",
  source: "user_variable",
});
const smartLayout = { version: 1, enabled: true, fallbackLayoutId: "a", rules: [modeRule("b"), modeRule("c")] };

const home = makeTempHome("vontre-press-binding-");
const profileDir = mkdtempSync(join(tmpdir(), "vontre-press-binding-browser-"));
mkdirSync(home.appDir, { recursive: true });
writeFileSync(join(home.appDir, "grid-layout.json"), JSON.stringify(gridStore, null, 2));
writeFileSync(join(home.appDir, "smart-layout.json"), JSON.stringify(smartLayout, null, 2));

let program = null;
let context = null;

// The action log's entries, oldest first, as "layout:index:trigger".
function logged() {
  let text = "";
  try {
    text = readFileSync(join(home.appDir, "action-logs.jsonl"), "utf8");
  } catch {
    return [];
  }
  return text
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => {
      const entry = JSON.parse(line);
      return `${entry.layoutId}:${entry.buttonIndex}:${entry.trigger}`;
    });
}

async function main(step) {
  program = await startHeadless(binary, home, { VONTRE_WEB_DIST: webDist });
  const baseUrl = `http://127.0.0.1:${program.port}`;
  await waitFor("the LAN server to answer", async () => (await fetch(`${baseUrl}/`)).ok);
  const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8");

  context = await launchPhone(profileDir);
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(WAIT_MS);
  const cdp = await context.newCDPSession(page);
  const touch = (type, touchPoints = []) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints });
  const centre = async (index) => {
    const box = await page.locator(`button[data-index="${index}"]`).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const shows = (label) => page.getByText(label, { exact: true }).waitFor();
  const tap = async (index) => {
    await touch("touchStart", [await centre(index)]);
    await touch("touchEnd");
  };
  // Sends the pending tap, then waits until the log holds `count` entries.
  const settle = async (count) => {
    await page.clock.runFor(300);
    await waitFor(`${count} entries in the action log`, () => logged().length >= count);
  };
  // Back to A: a tap on "B go A" or "C go A".
  const backToA = async () => {
    const count = logged().length;
    await tap(0);
    await settle(count + 2);
    await shows("A target");
  };

  await step("the phone connects and shows layout A", async () => {
    await page.clock.install();
    await page.goto(`${baseUrl}/?token=${token}`);
    await shows("A target");
    // From here timers run only when the test moves the page's clock.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  });

  await step(`a tap made on A just before the switch to B runs A's button (${ROUNDS} rounds)`, async () => {
    for (let round = 0; round < ROUNDS; round += 1) {
      const count = logged().length;
      await tap(0); // "A go B": its tap waits for a possible double tap
      await tap(1); // "A target": sends the pending tap of "A go B", its own waits
      await shows("B go A"); // the rule switched the phone to B
      await settle(count + 4); // release 0, tap 0, release 1, tap 1
      if (round === 0) await page.screenshot({ path: join(artifacts, "press-binding-switched.png") });
      await backToA();
    }
    const taps = logged().filter((entry) => entry.endsWith(":1:tap"));
    if (taps.length !== ROUNDS || taps.some((entry) => entry !== "a:1:tap")) {
      throw new Error(`taps on index 1: ${JSON.stringify(taps)}`);
    }
    if (readUserVariables(home).TARGET !== "a") throw new Error("A target never ran");
  });

  // Rounds alternate: "A hold" switches to B, which has a button under the finger; "A hold far"
  // switches to C, which has none there.
  await step(`the release of a hold that switched the layout runs A's release (${ROUNDS} rounds)`, async () => {
    for (let round = 0; round < ROUNDS; round += 1) {
      const far = round % 2 === 1;
      const count = logged().length;
      await touch("touchStart", [await centre(far ? 3 : 2)]);
      await page.clock.runFor(500); // "hold" sets MODE
      await shows(far ? "C go A" : "B trap hold"); // switched under the finger
      await touch("touchEnd");
      await waitFor("the hold and its release in the action log", () => logged().length >= count + 2);
      await backToA();
    }
    for (const index of [2, 3]) {
      const releases = logged().filter((entry) => entry.endsWith(`:${index}:release`));
      if (releases.length !== ROUNDS / 2 || releases.some((entry) => entry !== `a:${index}:release`)) {
        throw new Error(`releases on index ${index}: ${JSON.stringify(releases)}`);
      }
    }
    const variables = readUserVariables(home);
    if (variables.RELEASED !== "a" || variables.RELEASED_FAR !== "a") throw new Error("A's releases did not run");
  });

  await step("no button of B ran in A's place, and the phone stayed on its grid", async () => {
    if (readUserVariables(home).MISFIRE !== undefined) throw new Error(`MISFIRE=${readUserVariables(home).MISFIRE}`);
    const others = logged().filter((entry) => !entry.startsWith("a:") && !/^[bc]:0:(release|tap)$/.test(entry));
    if (others.length > 0) throw new Error(`buttons of B or C ran in A's place: ${JSON.stringify(others)}`);
    await page.getByRole("button", { name: "Disconnect" }).waitFor();
  });
}

await runSteps(main, async (failed) => {
  if (failed && program) console.log(`--- program standard error ---\n${program.stderr()}`);
  await context?.close().catch(() => undefined);
  await stopProcess(program?.process);
  rmSync(profileDir, { recursive: true, force: true });
  home.remove();
});
