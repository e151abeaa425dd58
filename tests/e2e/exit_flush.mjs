#!/usr/bin/env node
// Edits typed just before the program ends are stored: a label typed in the layout editor
// less than 650 ms (the automatic save's delay) before the window is closed, or before the
// program gets SIGTERM, is in grid-layout.json afterwards and the program exits with status 0;
// a page whose flush never settles holds the stop on SIGTERM for a bounded time only.
//
//   node tests/e2e/exit_flush.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  DesktopWindow,
  check,
  freePort,
  makeTempHome,
  prepareDeleteWindow,
  requireInputs,
  root,
  runSteps,
  startXvfb,
  stopProcess,
  topLevelWindows,
  waitFor,
} from "./harness.mjs";

const binary = requireInputs("node tests/e2e/exit_flush.mjs <path of vontre_desktop>");
const bridgeNames = JSON.parse(readFileSync(join(root, "web/src/shell-bridge.json"), "utf8"));
const homes = [];
let xvfb = null;
let desktop = null;

const firstLabel = (home) => JSON.parse(readFileSync(join(home.appDir, "grid-layout.json"), "utf8")).layouts[0].layout.buttons[0].label;

// A program of its own, with the layout editor open on the first layout.
async function openEditor() {
  const home = makeTempHome("vontre-exit-");
  homes.push(home);
  desktop = await DesktopWindow.start({ binary, display: xvfb.display, home, port: await freePort(), recordExit: true });
  await waitFor("the editor to render", () => desktop.script("return document.querySelector('.desktop-sidebar') !== null"));
  await desktop.clickButton("Layouts", ".desktop-sidebar");
  await desktop.click(".layout-card");
  await desktop.click("[data-deck-key='0']");
  await waitFor("key 1 selected", async () => (await desktop.text(".button-editor-title")) === "Button 1");
  await desktop.clickButton("Design", "[data-button-editor]");
  await desktop.element("#layout-key-0-label");
  return home;
}

// Types the label; the automatic save has not stored it yet when this returns.
async function typeLabel(home, label) {
  await desktop.type("#layout-key-0-label", label);
  check(firstLabel(home) !== label, "the automatic save stored the label before the end: the test proves nothing");
}

const ended = () => waitFor("the program to end", () => desktop.exitStatus() !== null);

await runSteps(
  async (step) => {
    xvfb = await startXvfb();

    await step("a label typed just before the window is closed is stored", async () => {
      const home = await openEditor();
      const window = (await topLevelWindows(xvfb.display)).find((w) => w.title === "Vontre");
      const close = await prepareDeleteWindow(xvfb.display, window.id);
      await typeLabel(home, "Closed at once");
      await close();
      await ended();
      check(desktop.exitStatus() === 0, `exit status ${desktop.exitStatus()}`);
      check(firstLabel(home) === "Closed at once", `stored label ${JSON.stringify(firstLabel(home))}`);
      await desktop.close();
    });

    await step("a label typed just before SIGTERM is stored and the program exits with 0", async () => {
      const home = await openEditor();
      await typeLabel(home, "Stopped at once");
      process.kill(desktop.programPid(), "SIGTERM");
      await ended();
      check(desktop.exitStatus() === 0, `exit status ${desktop.exitStatus()}`);
      check(firstLabel(home) === "Stopped at once", `stored label ${JSON.stringify(firstLabel(home))}`);
      await desktop.close();
    });

    await step("a page whose flush never settles does not hold the stop", async () => {
      await openEditor();
      await desktop.script("window[arguments[0]] = () => new Promise(() => {});", bridgeNames.exitFlushFunction);
      process.kill(desktop.programPid(), "SIGTERM");
      await ended();
      check(desktop.exitStatus() === 0, `exit status ${desktop.exitStatus()}`);
    });
  },
  async (failed) => {
    if (failed && desktop) console.log(`--- desktop program standard error ---\n${desktop.stderr()}`);
    await desktop?.close();
    await stopProcess(xvfb?.process);
    for (const home of homes) home.remove();
  },
);
