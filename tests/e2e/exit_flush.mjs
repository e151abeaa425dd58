#!/usr/bin/env node
// Edits typed just before the program ends are stored: a label typed in the layout editor less
// than 650 ms (the automatic save's delay) before the window is closed, or before the program
// gets SIGTERM, is in grid-layout.json afterwards and the program exits with status 0. Closing
// the window stops the program as SIGTERM does (a phone gets its close frame). A window closed
// while the program refuses an edit asks first; a signal that has to drop such an edit says
// so on standard error. The stop waits for a page that keeps saving past 3 s, and a page whose
// flush never settles holds it for a bounded time only.
//
//   node tests/e2e/exit_flush.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { openWebSocket } from "./editor/wsClient.mjs";
import { ExitEditor } from "./exit_editor.mjs";
import { artifacts, check, requireInputs, root, runSteps, startXvfb, waitFor } from "./harness.mjs";

const binary = requireInputs("node tests/e2e/exit_flush.mjs <path of vontre_desktop>");
const bridgeNames = JSON.parse(readFileSync(join(root, "web/src/shell-bridge.json"), "utf8"));
const run = new ExitEditor(binary, await startXvfb());

await runSteps(
  async (step) => {
    await step("closing the window stores a label typed just before and stops in order: a phone gets its close frame", async () => {
      const desktop = await run.open();
      const phone = await openWebSocket(`ws://127.0.0.1:${run.port}/ws`);
      phone.send({ type: "auth", token: readFileSync(join(run.home.appDir, "lan-token.txt"), "utf8").trim() });
      await phone.next((message) => message?.type === "grid/layout");
      const close = await run.windowCloser();
      await run.typeLabel("Closed at once");
      await close();
      await run.endedWithZero();
      check(run.firstLabel() === "Closed at once", `stored label ${JSON.stringify(run.firstLabel())}`);
      await waitFor("the phone's connection to end", () => phone.closed);
      check(phone.closeFrame?.code === 1001, `close frame ${JSON.stringify(phone.closeFrame)}: not 1001 "going away"`);
      await desktop.close();
    });

    await step("a label typed just before SIGTERM is stored and the program exits with 0", async () => {
      const desktop = await run.open();
      await run.typeLabel("Stopped at once");
      process.kill(desktop.programPid(), "SIGTERM");
      await run.endedWithZero();
      check(run.firstLabel() === "Stopped at once", `stored label ${JSON.stringify(run.firstLabel())}`);
      await desktop.close();
    });

    await step("closing the window while an edit is refused asks first: Keep Editing keeps it open, Close and Discard ends it", async () => {
      const desktop = await run.open();
      await run.emptyLabel(0);
      await waitFor("the sync line to say the changes are not saved", async () => (await desktop.text(".layout-sync")) === "Changes not saved");
      await run.selectKey(1);
      await run.typeLabel("Renamed second", 1);
      const question = () => desktop.script("return document.body.textContent.includes('Layout changes not saved')");

      await (await run.windowCloser())();
      await waitFor("the question", question);
      await desktop.screenshot(join(artifacts, "exit-confirm.png"));
      await sleep(500);
      check(desktop.exitStatus() === null, "the program ended although the edits were not stored");
      await desktop.clickButton("Keep Editing");
      await waitFor("the question to close", async () => !(await question()));
      check(desktop.exitStatus() === null, "the program ended after Keep Editing");

      await (await run.windowCloser())();
      await desktop.clickButton("Close and Discard");
      await run.endedWithZero();
      const labels = run.storedLabels();
      check(labels[0] !== "" && labels[1] !== "Renamed second", `stored labels ${JSON.stringify(labels.slice(0, 2))}`);
      check(!desktop.stderr().includes("unsaved layout edits dropped"), "a discard the user chose reported as a loss");
      await desktop.close();
    });

    await step("SIGTERM while an edit is refused and the page's flush never settles: status 0 and one line naming the loss", async () => {
      const desktop = await run.open();
      await run.typeLabel("Kept");
      await waitFor("the valid label stored", () => run.firstLabel() === "Kept");
      await run.selectKey(1);
      await run.emptyLabel(1);
      await desktop.script("window[arguments[0]] = () => new Promise(() => {});", bridgeNames.exitFlushFunction);
      process.kill(desktop.programPid(), "SIGTERM");
      await run.endedWithZero();
      const lines = desktop.stderr().split("\n").filter((line) => line.startsWith("unsaved layout edits dropped at the stop: "));
      check(lines.length === 1 && lines[0].endsWith("Button 2 label cannot be empty."), `standard error lines ${JSON.stringify(lines)}`);
      check(run.firstLabel() === "Kept", `stored label ${JSON.stringify(run.firstLabel())}`);
      await desktop.close();
    });

    await step("SIGTERM waits for a page that keeps saving for longer than 3 s", async () => {
      const desktop = await run.open();
      // The page's flush: a save every 300 ms for 4.5 s, the last one's label "Save 15".
      await desktop.script(
        `window[arguments[0]] = async () => {
           const invoke = window.__VONTRE_SHELL__.invoke;
           const store = await invoke("get_grid_layouts");
           for (let n = 1; n <= 15; n += 1) {
             store.layouts[0].layout.buttons[0].label = "Save " + n;
             await invoke("set_grid_layouts", { store });
             await new Promise((done) => setTimeout(done, 300));
           }
           return true;
         };`,
        bridgeNames.exitFlushFunction,
      );
      process.kill(desktop.programPid(), "SIGTERM");
      await run.endedWithZero();
      check(run.firstLabel() === "Save 15", `stored label ${JSON.stringify(run.firstLabel())}: the stop cut the page's saves`);
      await desktop.close();
    });
  },
  (failed) => run.finish(failed),
);
