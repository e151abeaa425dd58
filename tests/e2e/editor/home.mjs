// Home: the local URL, the active token equal to lan-token.txt, the QR dialog with its image
// and encoded URL, copying the token to the clipboard, and a saved custom token.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { check, waitFor } from "../harness.mjs";

export default {
  name: "home",
  async run({ step, desktop, home, port, display, shoot }) {
    const tokenFile = join(home.appDir, "lan-token.txt");

    await step("Home shows the local URL and the active token of lan-token.txt", async () => {
      await desktop.waitForText(`http://127.0.0.1:${port}`, ".desktop-content");
      const token = readFileSync(tokenFile, "utf8");
      await waitFor("the active token", async () => (await desktop.text(".token-code")) === token);
      check((await desktop.script("return document.getElementById('home-custom-token').value")) === token, "the token field holds the active token");
      await shoot("home");
    });

    await step("Show QR shows the image and the encoded URL with the token", async () => {
      const token = readFileSync(tokenFile, "utf8");
      await desktop.click(".url-row-actions button");
      const encoded = `http://127.0.0.1:${port}/?token=${token}`;
      await desktop.waitForText(encoded, "[role=dialog]");
      await waitFor("the QR image", () =>
        desktop.script(`const img = document.querySelector('[role=dialog] img');
          return !!img && img.complete && img.naturalWidth === 320 && img.alt === 'Local tokenized connection QR';`),
      );
      check((await desktop.script("return document.querySelector('[role=dialog]').getAttribute('aria-label')")) === "Local connection QR code", "dialog name");
      await shoot("home-qr");
      await desktop.clickButton("Close", "[role=dialog]");
      await waitFor("the dialog to close", async () => (await desktop.find("[role=dialog]")) === null);
    });

    await step("Copy Token puts the token on the system clipboard", async () => {
      const token = readFileSync(tokenFile, "utf8");
      await desktop.clickButton("Copy Token");
      await desktop.waitForText("Token copied.", ".desktop-content");
      const clipboard = execFileSync("xclip", ["-o", "-selection", "clipboard"], { env: { ...process.env, DISPLAY: display } }).toString();
      check(clipboard === token, `clipboard holds ${JSON.stringify(clipboard)}`);
    });

    await step("a saved custom token rewrites lan-token.txt", async () => {
      await desktop.type("#home-custom-token", "ab12c");
      await waitFor(`Save Token, disabled for five characters`, () =>
        desktop.script(`const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Save Token');
          return !!b && b.disabled;`),
      );
      await desktop.paste("#home-custom-token", " zx-98 qw");
      const pasted = await desktop.script("return document.getElementById('home-custom-token').value");
      check(pasted === "ZX98QW", `the field normalises the pasted token, then keeps six: ${pasted}`);
      await desktop.clickButton("Save Token");
      await desktop.waitForText("Token updated.", ".desktop-content");
      check(readFileSync(tokenFile, "utf8") === "ZX98QW", "lan-token.txt holds the new token");
      await waitFor("the active token line", async () => (await desktop.text(".token-code")) === "ZX98QW");
      await waitFor("Generate Token", () =>
        desktop.script("return [...document.querySelectorAll('button')].some((x) => x.textContent === 'Generate Token')"),
      );
    });
  },
};
