// Scripts: a new bash script is created (scripts.json follows), tested with its exit code and
// output shown, saved while more is typed (the typing stays), and deleted after the confirmation.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { check, waitFor } from "../harness.mjs";

export default {
  name: "scripts",
  async run({ step, desktop, home, open, shoot }) {
    const storeFile = join(home.appDir, "scripts.json");
    const storedScripts = () => {
      try {
        return JSON.parse(readFileSync(storeFile, "utf8")).scripts;
      } catch {
        return null;
      }
    };
    const value = (css) => desktop.script("return document.querySelector(arguments[0]).value", css);
    const hasButton = (text) =>
      desktop.script("return [...document.querySelectorAll('.desktop-content button')].some((b) => b.textContent.trim() === arguments[0])", text);

    await step("a new bash script is created and stored", async () => {
      await open("Scripts");
      await desktop.waitForText("No scripts yet.", ".scripts-list-card");
      await desktop.clickButton("New Script");
      await waitFor("the draft name Script 1", async () => (await value("#script-name")) === "Script 1");
      check((await value("#script-runtime")) === "bash", "the draft starts as bash");
      check(
        (await desktop.script("return document.getElementById('script-code').placeholder")) === 'echo "Hello from Vontre"',
        "the bash placeholder",
      );
      await desktop.type("#script-name", "E2E Hello");
      await desktop.type("#script-code", "echo hello-e2e");
      await desktop.clickButton("Create Script");
      await desktop.waitForText('Script "E2E Hello" created.', ".desktop-content");
      const scripts = await waitFor("scripts.json with the script", () => {
        const list = storedScripts();
        return list && list.length === 1 ? list : null;
      });
      check(scripts[0].name === "E2E Hello" && scripts[0].language === "bash" && scripts[0].code === "echo hello-e2e", JSON.stringify(scripts[0]));
      await waitFor("the list entry, selected", () =>
        desktop.script("const e = document.querySelector('.script-entry[aria-current=true]'); return !!e && e.textContent === 'E2E Hellobash';"),
      );
      await waitFor("Save Script", () => hasButton("Save Script"));
    });

    await step("Test Script shows the exit code and the output", async () => {
      await desktop.clickButton("Test Script");
      await desktop.waitForText("Script test completed.", ".desktop-content");
      await desktop.waitForText("Exit code: 0", ".script-result");
      const stdout = await desktop.script("return document.querySelector('.script-result pre')?.textContent ?? null");
      check(stdout !== null && stdout.trim() === "hello-e2e", `stdout ${JSON.stringify(stdout)}`);
      check(!(await desktop.script("return document.querySelector('.script-result').textContent.includes('stderr')")), "no stderr block");
      await shoot("scripts");
    });

    // The click and the typing in one turn of the page, so the typing comes while the save's
    // answer is awaited.
    await step("text typed while a save is in flight stays in the draft", async () => {
      await desktop.type("#script-code", "echo 2");
      await desktop.script(`
        const code = document.getElementById('script-code');
        [...document.querySelectorAll('.desktop-content button')].find((b) => b.textContent.trim() === 'Save Script').click();
        code.focus();
        code.setSelectionRange(code.value.length, code.value.length);
        document.execCommand('insertText', false, '\\necho 3');`);
      await desktop.waitForText("Script saved.", ".desktop-content");
      await waitFor('"echo 2" in scripts.json', () => storedScripts()?.[0]?.code === "echo 2");
      await waitFor("the save's answer", async () => (await hasButton("Save Script")) && !(await hasButton("Saving...")));
      check((await value("#script-code")) === "echo 2\necho 3", `the draft ${JSON.stringify(await value("#script-code"))}`);
      await desktop.clickButton("Save Script");
      await waitFor('"echo 2\\necho 3" in scripts.json', () => storedScripts()?.[0]?.code === "echo 2\necho 3");
    });

    await step("deleting the script after the confirmation empties scripts.json", async () => {
      await desktop.clickButton("Delete", ".scripts-editor");
      const prompt = await desktop.answerPrompt(true);
      check(prompt === 'Delete script "E2E Hello"? Linked button actions will be cleared.', `prompt ${JSON.stringify(prompt)}`);
      await desktop.waitForText('Script "E2E Hello" deleted. Linked button actions were cleared.', ".desktop-content");
      await waitFor("scripts.json without scripts", () => storedScripts()?.length === 0);
      await desktop.waitForText("No scripts yet.", ".scripts-list-card");
      check((await value("#script-name")) === "Script 1", "a new draft follows");
      await waitFor("Create Script", () => hasButton("Create Script"));
    });
  },
};
