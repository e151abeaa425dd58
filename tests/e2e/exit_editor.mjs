// What the tests of the program's end share: a program of its own per case with the layout
// editor open, labels typed or emptied just before the end, the window's close as a window
// manager sends it, the stored labels and the exit status.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { DesktopWindow, check, makeTempHome, prepareDeleteWindow, stopProcess, topLevelWindows, waitFor } from "./harness.mjs";

export class ExitEditor {
  constructor(binary, xvfb) {
    this.binary = binary;
    this.xvfb = xvfb;
    this.homes = [];
    this.desktop = null;
    this.home = null;
    this.port = 0;
  }

  // The labels of the first layout in grid-layout.json.
  storedLabels() {
    return JSON.parse(readFileSync(join(this.home.appDir, "grid-layout.json"), "utf8")).layouts[0].layout.buttons.map(
      (button) => button.label,
    );
  }

  firstLabel() {
    return this.storedLabels()[0];
  }

  // A program of its own (its exit status recorded), with the layout editor open on the first
  // layout and key 1 selected. `options` go to DesktopWindow.start.
  async open(options = {}) {
    this.home = makeTempHome("vontre-exit-");
    this.homes.push(this.home);
    this.desktop = await DesktopWindow.start({
      binary: this.binary,
      display: this.xvfb.display,
      home: this.home,
      recordExit: true,
      ...options,
    });
    this.port = this.desktop.port;
    await waitFor("the editor to render", () => this.desktop.script("return document.querySelector('.desktop-sidebar') !== null"));
    await this.desktop.clickButton("Layouts", ".desktop-sidebar");
    await this.desktop.click(".layout-card");
    await this.selectKey(0);
    return this.desktop;
  }

  async selectKey(index) {
    await this.desktop.click(`[data-deck-key='${index}']`);
    await waitFor(`key ${index + 1} selected`, async () => (await this.desktop.text(".button-editor-title")) === `Button ${index + 1}`);
    await this.desktop.clickButton("Design", "[data-button-editor]");
    await this.desktop.element(`#layout-key-${index}-label`);
  }

  // Types the label; the automatic save (650 ms later) has not stored it yet when this returns.
  async typeLabel(label, index = 0) {
    await this.desktop.type(`#layout-key-${index}-label`, label);
    check(this.storedLabels()[index] !== label, "the automatic save stored the label before the end: the test proves nothing");
  }

  // Types the label, then waits 100 ms: the edit is well within the automatic save's delay.
  async typeLabelJustBefore(label) {
    await this.typeLabel(label);
    await sleep(100);
  }

  // Empties a key's label with the Backspace key, as a user would; the program refuses that.
  async emptyLabel(index) {
    const css = `#layout-key-${index}-label`;
    await this.desktop.script("const e = document.querySelector(arguments[0]); e.focus(); e.select();", css);
    const field = await this.desktop.element(css);
    await this.desktop.request("POST", `${this.desktop.session}/element/${field}/value`, { text: "\uE003" });
    await waitFor(`Button ${index + 1} on the deck`, async () => (await this.desktop.text(`[data-deck-key='${index}']`)) === `Button ${index + 1}`);
  }

  // Readies the close of the window as a window manager's close button sends it (a
  // WM_DELETE_WINDOW client message); resolves with the function that sends it at once.
  async windowCloser() {
    const window = (await topLevelWindows(this.xvfb.display)).find((w) => w.title === "Vontre");
    return prepareDeleteWindow(this.xvfb.display, window.id);
  }

  async endedWithZero() {
    await waitFor("the program to end", () => this.desktop.exitStatus() !== null);
    check(this.desktop.exitStatus() === 0, `exit status ${this.desktop.exitStatus()}`);
  }

  // The cleanup of runSteps.
  async finish(failed) {
    if (failed && this.desktop) console.log(`--- desktop program standard error ---\n${this.desktop.stderr()}`);
    await this.desktop?.close();
    await stopProcess(this.xvfb?.process);
    for (const home of this.homes) home.remove();
  }
}
