// Settings: the runtime facts, launch at login switched on and off through the XDG autostart
// entry, the manual update check failing without an update endpoint, and clearing the log.
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { check, waitFor } from "../harness.mjs";

export default {
  name: "settings",
  async run({ step, desktop, home, port, open, shoot }) {
    const autostartDir = join(home.config, "autostart");
    const autostartEntries = () => (existsSync(autostartDir) ? readdirSync(autostartDir).filter((name) => name.endsWith(".desktop")) : []);
    const toggle = () =>
      desktop.script(`const box = document.getElementById('settings-autostart');
        return { checked: box.checked, disabled: box.disabled, label: box.closest('label').textContent };`);
    const facts = () => desktop.script("return [...document.querySelectorAll('.settings-fact')].map((p) => p.textContent)");

    await step("Settings shows the version, the runtime port and the log's size", async () => {
      await open("Settings");
      const stats = await desktop.invoke("get_action_logs_stats");
      check(stats.ok, `get_action_logs_stats: ${stats.error}`);
      await waitFor("the runtime facts", async () => {
        const shown = await facts();
        return (
          /^Current version: \d+\.\d+\.\d+/.test(shown[0]) &&
          shown[1] === `Runtime port: ${port}` &&
          shown[2].startsWith("Last synced: ") &&
          !shown[2].includes("Waiting") &&
          shown[3] === `Total entries: ${stats.value.totalCount}`
        );
      });
      await desktop.waitForText("Runtime is online and accepting websocket clients.", ".desktop-content");
      const state = await toggle();
      check(!state.checked && !state.disabled && state.label === "Disabled", `launch at login starts off: ${JSON.stringify(state)}`);
      check(autostartEntries().length === 0, "no autostart entry before switching on");
      await shoot("settings");
    });

    await step("launch at login writes the XDG autostart entry and removes it again", async () => {
      await desktop.click("#settings-autostart");
      await waitFor("the switch on", async () => {
        const state = await toggle();
        return state.checked && !state.disabled && state.label === "Enabled";
      });
      const entries = autostartEntries();
      check(entries.length === 1, `one autostart entry: ${entries}`);
      check((await desktop.invoke("plugin:autostart|is_enabled")).value === true, "the shell reports it on");
      await shoot("settings-startup-on");

      await desktop.click("#settings-autostart");
      await waitFor("the switch off", async () => {
        const state = await toggle();
        return !state.checked && !state.disabled && state.label === "Disabled";
      });
      check(autostartEntries().length === 0, `the autostart entry is gone: ${autostartEntries()}`);
    });

    await step("Check for Updates reports the missing update endpoint", async () => {
      await desktop.clickButton("Check for Updates");
      await desktop.waitForText("Could not complete update check.", ".desktop-content");
      await waitFor("the button back", () =>
        desktop.script("return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Check for Updates' && !b.disabled)"),
      );
      check(!(await desktop.script("return document.querySelector('.desktop-content').textContent.includes('Checking for updates...')")), "the notice is cleared");
      await shoot("settings-update");
    });

    await step("Clear Logs empties the log, and the Logs view shows page 1 of 1", async () => {
      await desktop.clickButton("Clear Logs");
      await desktop.waitForText("Logs cleared.", ".desktop-content");
      await waitFor("no entries", async () => (await facts())[3] === "Total entries: 0");
      check((await facts())[4] === "Storage used: 0 B", `storage ${(await facts())[4]}`);
      const stats = await desktop.invoke("get_action_logs_stats");
      check(stats.ok && stats.value.totalCount === 0, `stats after clearing ${JSON.stringify(stats)}`);
      check(
        await desktop.script("return [...document.querySelectorAll('button')].find((b) => b.textContent === 'Clear Logs')?.disabled === true"),
        "Clear Logs disabled with no entries",
      );

      await open("Logs");
      await desktop.waitForText("No key activity yet.", ".logs-table");
      await waitFor("page 1 of 1", () =>
        desktop.script("return document.querySelector('.logs-page-label')?.textContent === 'Page 1 / 1'"),
      );
      const footer = await desktop.script(`return {
        total: document.querySelector('.logs-footer').textContent.includes('Total logs: 0'),
        colspan: document.querySelector('.logs-table .empty-row td').colSpan,
        disabled: [...document.querySelectorAll('.desktop-content button')]
          .filter((b) => ['Prev', 'Next', 'Clear'].includes(b.textContent.trim())).map((b) => b.disabled),
      };`);
      check(footer.total && footer.colspan === 7 && footer.disabled.length === 3 && footer.disabled.every(Boolean), `empty log ${JSON.stringify(footer)}`);
      await shoot("logs-empty");
    });
  },
};
