#!/usr/bin/env node
// Edits are stored at ends that the window's page does not survive: a label typed in the
// layout editor 100 ms before a terminal's Ctrl-C (SIGINT to the program's process group, its
// web engine processes included), before a logout's SIGTERM to every process of the program,
// or before its web process is killed, is in grid-layout.json afterwards; the program exits
// with status 0 from the signals and goes on after the web process' end, its new page showing
// the edit.
//
//   node tests/e2e/exit_without_page.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time).
import { readFileSync } from "node:fs";
import { ExitEditor } from "./exit_editor.mjs";
import { check, requireInputs, runSteps, startXvfb, waitFor } from "./harness.mjs";

const binary = requireInputs("node tests/e2e/exit_without_page.mjs <path of vontre_desktop>");
const run = new ExitEditor(binary, await startXvfb());

const processGroupOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
};

await runSteps(
  async (step) => {
    await step("Ctrl-C in a terminal (SIGINT to the program's process group, web engine included) stores an edit 100 ms old", async () => {
      const desktop = await run.open({ ownProcessGroup: true });
      const program = desktop.programPid();
      const group = processGroupOf(program);
      check(group === program, `the program ${program} leads no group of its own (${group})`);
      const web = desktop.webProcesses();
      check(web.length > 0 && web.every((pid) => processGroupOf(pid) === group), `web processes ${web} outside the program's group`);
      await run.typeLabelJustBefore("Interrupted");
      process.kill(-group, "SIGINT");
      await run.endedWithZero();
      check(run.firstLabel() === "Interrupted", `stored label ${JSON.stringify(run.firstLabel())}`);
      await desktop.close();
    });

    await step("a logout (SIGTERM to the program and every web engine process at once) stores an edit 100 ms old", async () => {
      const desktop = await run.open();
      const everyProcess = [desktop.programPid(), ...desktop.webProcesses()];
      check(everyProcess.length > 1, "no web process below the program");
      await run.typeLabelJustBefore("Logged out");
      for (const pid of everyProcess) process.kill(pid, "SIGTERM");
      await run.endedWithZero();
      check(run.firstLabel() === "Logged out", `stored label ${JSON.stringify(run.firstLabel())}`);
      await desktop.close();
    });

    await step("a web process killed 100 ms after an edit: the program stores the edit and the new page shows it", async () => {
      const desktop = await run.open();
      const [web] = desktop.webProcesses();
      await run.typeLabelJustBefore("Survived");
      process.kill(web, "SIGKILL");
      await waitFor("the edit in grid-layout.json", () => run.firstLabel() === "Survived");
      await waitFor("a new web process", () => desktop.webProcesses().some((pid) => pid !== web));
      await desktop.reattach();
      await waitFor("the editor to render again", () => desktop.script("return document.querySelector('.desktop-sidebar') !== null"));
      const shown = await desktop.invoke("get_grid_layouts");
      check(shown.ok && shown.value.layouts[0].layout.buttons[0].label === "Survived", `the program holds ${JSON.stringify(shown)}`);
      check(desktop.exitStatus() === null, "the program ended with its web process");
      // A session attached to a running program does not close its window when it ends.
      await (await run.windowCloser())();
      await run.endedWithZero();
      await desktop.close();
    });
  },
  (failed) => run.finish(failed),
);
