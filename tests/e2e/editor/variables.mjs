// Variables: a user variable is created, renamed and deleted through the variable dialog, and
// variables.json follows each change.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { check, waitFor } from "../harness.mjs";

export default {
  name: "variables",
  async run({ step, desktop, home, open, shoot }) {
    const storeFile = join(home.appDir, "variables.json");
    const stored = () => {
      try {
        return JSON.parse(readFileSync(storeFile, "utf8")).userVariables;
      } catch {
        return null;
      }
    };
    const storedAre = (expected) => JSON.stringify(stored()) === JSON.stringify(expected);
    const dialog = "[role=dialog]";
    const panel = ".variables-panel[data-state=active]";
    const dialogOpen = async () => (await desktop.find(dialog)) !== null;

    await step("the system tab lists the system variables", async () => {
      await open("Variables");
      await desktop.waitForText("CURRENT_FOCUSED_APPLICATION", panel);
      check(
        (await desktop.script("return document.querySelector('[role=tab][data-state=active]').textContent")) === "System Vars",
        "the system tab is shown first",
      );
    });

    await step("a variable created in the dialog is stored", async () => {
      await desktop.clickButton("User Vars");
      await desktop.waitForText("No user variables yet. Add one to use in button functions and auto switching.", panel);
      await desktop.clickButton("Add Variable");
      await desktop.waitForText("Create User Variable", dialog);
      check((await desktop.script("return document.querySelector(arguments[0]).getAttribute('aria-label')", dialog)) === "Variable editor", "dialog name");
      await desktop.type("#variable-name", "e2e project-name");
      check((await desktop.script("return document.getElementById('variable-name').value")) === "E2EPROJECTNAME", "the name field normalises");
      await desktop.type("#variable-value", "vontre desk");
      await desktop.clickButton("Create Variable", dialog);
      await desktop.waitForText("Created E2EPROJECTNAME.", ".desktop-content");
      await waitFor("the dialog to close", async () => !(await dialogOpen()));
      await waitFor("variables.json with the variable", () => storedAre([{ name: "E2EPROJECTNAME", value: "vontre desk" }]));
    });

    await step("renaming the variable replaces it in variables.json", async () => {
      await desktop.clickButton("Edit", panel);
      await desktop.waitForText("Edit E2EPROJECTNAME", dialog);
      await desktop.type("#variable-name", "E2E_RENAMED");
      await desktop.clickButton("Save Variable", dialog);
      await desktop.waitForText("Updated E2E_RENAMED.", ".desktop-content");
      await waitFor("the dialog to close", async () => !(await dialogOpen()));
      await waitFor("variables.json with the new name only", () => storedAre([{ name: "E2E_RENAMED", value: "vontre desk" }]));
      await desktop.waitForText("E2E_RENAMED", panel);
      await shoot("variables");
    });

    await step("deleting the variable after the confirmation empties variables.json", async () => {
      await desktop.clickButton("Delete", panel);
      const prompt = await desktop.answerPrompt(true);
      check(prompt === 'Delete variable "E2E_RENAMED"? This cannot be undone.', `prompt ${JSON.stringify(prompt)}`);
      await desktop.waitForText("Deleted E2E_RENAMED.", ".desktop-content");
      await waitFor("variables.json without variables", () => storedAre([]));
      await desktop.waitForText("No user variables yet.", panel);
    });
  },
};
