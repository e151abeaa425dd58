// Assets: an image chosen in the file input is stored in media-assets and shown as a card
// with its preview from the local server; deleting it after the confirmation removes the file.
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { check, waitFor } from "../harness.mjs";

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A valid RGB PNG of the given size with a diagonal colour gradient.
export function gradientPng(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x += 1) {
      const at = row + 1 + x * 3;
      rows[at] = 40 + Math.round((150 * x) / width);
      rows[at + 1] = 90 + Math.round((100 * y) / height);
      rows[at + 2] = 200;
    }
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

export default {
  name: "assets",
  async run({ step, desktop, home, open, shoot }) {
    const mediaDir = join(home.appDir, "media-assets");
    const png = gradientPng(160, 100);
    const source = join(home.dir, "E2E Sample.png");
    writeFileSync(source, png);
    const stored = () => (existsSync(mediaDir) ? readdirSync(mediaDir).filter((name) => name.startsWith("e2e-sample-")) : []);
    let fileName = "";

    await step("Assets starts empty", async () => {
      await open("Assets");
      await desktop.waitForText("No uploaded assets yet.", ".desktop-content");
      await desktop.waitForText("Showing 0 of 0 assets.", ".desktop-content");
    });

    await step("an image chosen in the file input is stored and shown with its preview", async () => {
      await desktop.chooseFiles(".asset-file-input", [source]);
      await desktop.waitForText("1 asset uploaded.", ".desktop-content");
      [fileName] = await waitFor("the stored file", () => (stored().length === 1 ? stored() : null));
      check(/^e2e-sample-\d+-\d+\.png$/.test(fileName), `stored name ${fileName}`);
      check(readFileSync(join(mediaDir, fileName)).equals(png), "the stored file holds the uploaded bytes");
      await desktop.waitForText("Showing 1 of 1 assets.", ".desktop-content");
      await waitFor("the preview from the local server", () =>
        desktop.script(
          `const img = document.querySelector('.asset-card img');
           return !!img && img.alt === arguments[0] && img.complete && img.naturalWidth === 160 && img.src.endsWith('/media/' + arguments[0]);`,
          fileName,
        ),
      );
      check((await desktop.script("return document.querySelector('.asset-file-input').value")) === "", "the file input is emptied");
      // The Delete button (as wide as its busy text) stays inside the card's padding.
      const boxes = await desktop.script(`
        const card = document.querySelector('.asset-card');
        const body = card.querySelector('.asset-card-body');
        const style = getComputedStyle(body);
        const outer = body.getBoundingClientRect();
        const button = [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete').getBoundingClientRect();
        const inner = { left: outer.left + parseFloat(style.paddingLeft), right: outer.right - parseFloat(style.paddingRight) };
        return { inner, button: { left: button.left, right: button.right, top: button.top, bottom: button.bottom }, card: card.getBoundingClientRect().toJSON() };`);
      const { inner, button, card } = boxes;
      check(
        button.left >= inner.left - 0.5 && button.right <= inner.right + 0.5 && button.top >= card.top && button.bottom <= card.bottom,
        `the Delete button ${JSON.stringify(button)} leaves its card ${JSON.stringify({ ...inner, top: card.top, bottom: card.bottom })}`,
      );
      await shoot("assets");
    });

    await step("deleting the asset after the confirmation removes its file", async () => {
      await desktop.clickButton("Delete", ".asset-grid");
      const prompt = await desktop.answerPrompt(true);
      check(prompt === `Delete asset "${fileName}"? This cannot be undone.`, `prompt ${JSON.stringify(prompt)}`);
      await desktop.waitForText("Asset deleted.", ".desktop-content");
      await desktop.waitForText("No uploaded assets yet.", ".desktop-content");
      check(stored().length === 0, "the file is gone from media-assets");
    });
  },
};
