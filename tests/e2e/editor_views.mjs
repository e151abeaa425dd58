#!/usr/bin/env node
// The desktop editor's views in the real window against the real program: one path through
// each view (its module in editor/), with a screenshot of every view in both themes.
//
//   node tests/e2e/editor_views.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time). Writes test-artifacts/editor-<view>-<theme>.png.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { DesktopWindow, artifacts, makeTempHome, requireInputs, runSteps, startXvfb, stopProcess, waitFor } from "./harness.mjs";
import { prepareLog } from "./editor/fixtures.mjs";
import home from "./editor/home.mjs";
import assets from "./editor/assets.mjs";
import scripts from "./editor/scripts.mjs";
import variables from "./editor/variables.mjs";
import logs from "./editor/logs.mjs";
import settings from "./editor/settings.mjs";

const binary = requireInputs("node tests/e2e/editor_views.mjs <path of vontre_desktop>");
const dataHome = makeTempHome("vontre-editor-");
let xvfb = null;
let desktop = null;

// Each module: { name, run(context) }, run in this order in one window.
const modules = [home, assets, scripts, variables, logs, settings];
const only = process.env.VONTRE_E2E_ONLY ? process.env.VONTRE_E2E_ONLY.split(",") : null;

await runSteps(
  async (step) => {
    mkdirSync(dataHome.appDir, { recursive: true });
    prepareLog(join(dataHome.appDir, "action-logs.jsonl"), 250);
    // Launch at login starts off: the first-start marker is already settled.
    writeFileSync(join(dataHome.appDir, "autostart-default-initialized"), "");
    xvfb = await startXvfb();
    desktop = await DesktopWindow.start({ binary, display: xvfb.display, home: dataHome });
    await waitFor("the editor to render", () => desktop.script("return document.querySelector('.desktop-sidebar') !== null"));

    const context = {
      step,
      desktop,
      home: dataHome,
      port: desktop.port,
      display: xvfb.display,
      // Opens a view through its sidebar entry and waits for its heading.
      open: async (entry, heading = entry) => {
        await desktop.clickButton(entry, ".desktop-sidebar");
        await waitFor(`the ${heading} view`, () =>
          desktop.script("return document.querySelector('.view-title')?.textContent === arguments[0]", heading),
        );
      },
      // Screenshots of the current view in the light and the dark theme.
      shoot: async (name) => {
        for (const theme of ["light", "dark"]) {
          await desktop.script(
            `if (document.documentElement.dataset.theme !== arguments[0]) document.querySelector('.sidebar-theme-button').click();`,
            theme,
          );
          await waitFor(`the ${theme} theme`, () =>
            desktop.script("return document.documentElement.dataset.theme === arguments[0]", theme),
          );
          await desktop.screenshot(join(artifacts, `editor-${name}-${theme}.png`));
        }
      },
    };
    for (const module of modules) {
      if (only && !only.includes(module.name)) continue;
      await module.run(context);
    }
  },
  async (failed) => {
    if (failed && desktop) console.log(`--- desktop program standard error ---\n${desktop.stderr()}`);
    await desktop?.close();
    await stopProcess(xvfb?.process);
    dataHome.remove();
  },
);
