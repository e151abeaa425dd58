#!/usr/bin/env node
// The layout editor in the real window against the real program, with a phone connected:
// a new layout renamed, resized, labelled, given a set_variable tap action and made active
// reaches the phone without a reload; a tap on the phone writes variables.json; a refused save
// keeps the user in the editor until it is fixed, and the header never calls a refused save
// synced; the deck preview wraps labels as the phone does and keeps a long label inside its key
// of an 8 x 8 deck; one click on the back button of a scrolled editor leaves it; deleting the active layout hands the
// phone the first remaining one; an upload into a sequence step that is removed while the upload
// runs writes nothing. Screenshots of the manage view and the editor in both themes.
//
//   node tests/e2e/layout_editor.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time). Writes test-artifacts/layout-*.png.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  DesktopWindow,
  check,
  artifacts,
  launchPhone,
  makeTempHome,
  readUserVariables,
  requireInputs,
  runSteps,
  startXvfb,
  stopProcess,
  waitFor,
  WAIT_MS,
} from "./harness.mjs";

const binary = requireInputs("node tests/e2e/layout_editor.mjs <path of vontre_desktop>");

const noInteractions = { onTap: null, onDoubleTap: null, onHold: null, onPress: null, onRelease: null };
const plainStyle = { backgroundColor: "", backgroundMediaUrl: "", titleHorizontalAlign: "center", titleVerticalAlign: "center", titleFontSize: 16 };
// Main 4 runs a sequence: open a page, then launch a program.
const launchStep = { delayMs: 500, action: { type: "launch_app", command: "/usr/bin/true", args: [] } };
const sequence = { type: "multi_action", steps: [{ delayMs: 0, action: { type: "open_url", url: "https://vontre.app" } }, launchStep] };
const mainStore = {
  version: 1,
  activeLayoutId: "main",
  layouts: [
    {
      id: "main",
      name: "Main",
      layout: {
        version: 1,
        columns: 2,
        rows: 2,
        style: { backgroundColor: "", backgroundMediaUrl: "" },
        buttons: [1, 2, 3, 4].map((n) => ({
          label: `Main ${n}`,
          action: n === 4 ? sequence : { type: "none" },
          interactions: noInteractions,
          style: { ...plainStyle, backgroundColor: n === 1 ? "#2f6f4f" : "" },
        })),
      },
    },
  ],
};

const home = makeTempHome("vontre-layout-");
const profileDir = mkdtempSync(join(tmpdir(), "vontre-layout-phone-"));
mkdirSync(home.appDir, { recursive: true });
writeFileSync(join(home.appDir, "grid-layout.json"), JSON.stringify(mainStore, null, 2));
writeFileSync(join(home.appDir, "autostart-default-initialized"), "");

let xvfb = null;
let desktop = null;
let context = null;

const storedLayouts = () => JSON.parse(readFileSync(join(home.appDir, "grid-layout.json"), "utf8"));
const storedLayout = (name) => storedLayouts().layouts.find((saved) => saved.name === name) ?? null;
async function main(step) {
  xvfb = await startXvfb();
  desktop = await DesktopWindow.start({ binary, display: xvfb.display, home });
  await waitFor("the editor to render", () => desktop.script("return document.querySelector('.desktop-sidebar') !== null"));
  const baseUrl = `http://127.0.0.1:${desktop.port}`;
  await waitFor("the LAN server to answer", async () => (await fetch(`${baseUrl}/`)).ok);

  const keyCount = () => desktop.script("return document.querySelectorAll('[data-deck-key]').length");
  // The id of the field that the label with this exact text names.
  const fieldId = (label, within = "body") =>
    waitFor(`the field "${label}"`, () =>
      desktop.script(
        `const root = document.querySelector(arguments[1]);
         const label = root && [...root.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
         return label && label.htmlFor && document.getElementById(label.htmlFor) ? label.htmlFor : null;`,
        label,
        within,
      ),
    );
  // Picks the option with this text in the choice that the label names.
  const choose = async (label, option, within = "body") => {
    const id = await fieldId(label, within);
    const done = await desktop.script(
      `const select = document.getElementById(arguments[0]);
       const match = [...select.options].find((o) => o.textContent.trim() === arguments[1]);
       if (!match || match.disabled || select.disabled) return false;
       select.value = match.value;
       select.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      id,
      option,
    );
    check(done, `could not choose "${option}" for "${label}"`);
  };
  // The menu opens on the press; a selected key is cleared on the release, and a page that
  // shrinks then moves the menu with its button: the item is aimed at once the menu is still.
  const openOption = async (item) => {
    await desktop.click("button[aria-label='Layout options']");
    await waitFor("the options menu in place", () =>
      desktop.scriptAsync(`const menu = document.querySelector('[role=menu]');
        if (!menu) return done(false);
        const top = menu.getBoundingClientRect().top;
        requestAnimationFrame(() => requestAnimationFrame(() => done(menu.isConnected && menu.getBoundingClientRect().top === top)));`),
    );
    await desktop.clickButton(item, "[role=menu]");
    await waitFor(`the ${item} dialog`, async () => (await desktop.find("[role=dialog]")) !== null);
  };
  const dialogClosed = () => waitFor("the dialog to close", async () => (await desktop.find("[role=dialog]")) === null);
  // Screenshots in both themes; the theme switch is clicked by script, so no pointer press
  // reaches the page and the selected key stays selected.
  const shoot = async (name, scrollTo = null) => {
    if (scrollTo) await desktop.script("document.querySelector(arguments[0]).scrollIntoView({ block: 'start' });", scrollTo);
    for (const theme of ["light", "dark"]) {
      await desktop.script(
        "if (document.documentElement.dataset.theme !== arguments[0]) document.querySelector('.sidebar-theme-button').click();",
        theme,
      );
      await waitFor(`the ${theme} theme`, () => desktop.script("return document.documentElement.dataset.theme === arguments[0]", theme));
      await desktop.screenshot(join(artifacts, `layout-${name}-${theme}.png`));
    }
  };
  const selectKey = async (index, panel) => {
    await desktop.click(`[data-deck-key='${index}']`);
    await waitFor(`key ${index + 1} selected`, async () => (await desktop.text(".button-editor-title")) === `Button ${index + 1}`);
    await desktop.clickButton(panel, "[data-button-editor]");
  };

  // ---- the phone ----
  context = await launchPhone(profileDir);
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(WAIT_MS);
  const phoneButtons = () => page.locator("button[data-index]").count();

  await step("a phone shows the active layout", async () => {
    const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8");
    await page.goto(`${baseUrl}/`);
    await page.getByLabel("Connection token").fill(token);
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByText("Main 1", { exact: true }).waitFor();
    await page.evaluate(() => {
      window.__vontreSamePage = true;
    });
  });

  await step("the manage view lists the layouts", async () => {
    await desktop.clickButton("Layouts", ".desktop-sidebar");
    await desktop.waitForText("2 x 2 grid, 4 keys", ".layout-cards");
    check((await desktop.text(".layout-card")).includes("Active"), "the active card carries Active");
    await shoot("manage");
  });

  await step("New Layout creates a copy and opens it in the editor", async () => {
    await desktop.clickButton("New Layout");
    await waitFor("the proposed name", () => desktop.script("return document.getElementById('create-layout-name')?.value === 'Layout 2'"));
    await desktop.type("#create-layout-name", "E2E Deck");
    await desktop.clickButton("Create", "[role=dialog]");
    await dialogClosed();
    await waitFor("the editor", async () => (await desktop.text(".layout-editor-name")) === "E2E Deck");
    await desktop.waitForText("New layout created.", ".desktop-content");
    await waitFor("the new layout in grid-layout.json", () => storedLayout("E2E Deck") !== null);
  });

  await step("Rename gives the layout its new name", async () => {
    await openOption("Rename");
    await desktop.type("#layout-rename-name", "Stage Deck");
    await desktop.clickButton("Save Name", "[role=dialog]");
    await dialogClosed();
    await waitFor("the new name", async () => (await desktop.text(".layout-editor-name")) === "Stage Deck");
    await waitFor("the name in grid-layout.json", () => storedLayout("Stage Deck") !== null);
  });

  await step("Change Grid Size makes it 3 x 2", async () => {
    await openOption("Change Grid Size");
    await desktop.type("#layout-grid-columns", "3");
    await desktop.type("#layout-grid-rows", "2");
    await desktop.clickButton("Apply Size", "[role=dialog]");
    await dialogClosed();
    await waitFor("six keys on the deck", async () => (await keyCount()) === 6);
    await waitFor("3 x 2 in grid-layout.json", () => {
      const layout = storedLayout("Stage Deck")?.layout;
      return layout?.columns === 3 && layout?.rows === 2 && layout?.buttons.length === 6;
    });
    const labels = storedLayout("Stage Deck").layout.buttons.map((button) => button.label);
    check(JSON.stringify(labels) === JSON.stringify(["Main 1", "Main 2", "Main 3", "Main 4", "Button 5", "Button 6"]), `labels ${labels}`);
  });

  await step("a label typed in the Design panel shows on the deck", async () => {
    await selectKey(0, "Design");
    await desktop.type("#layout-key-0-label", "Lights");
    await waitFor("the deck's label", async () => (await desktop.text("[data-deck-key='0']")) === "Lights");
    await waitFor("the label in grid-layout.json", () => storedLayout("Stage Deck")?.layout.buttons[0].label === "Lights");
    await shoot("editor-design", ".layout-select-hint");
  });

  const syncLine = () => desktop.text(".layout-sync");
  await step("the Function panel sets the tap action to set_variable; its refused save is not shown as synced", async () => {
    await desktop.clickButton("Function", "[data-button-editor]");
    await choose("Tap action", "Set variable", "[data-button-editor]");
    // Without user variables the name starts empty, which the program refuses.
    await desktop.waitForText("Could not save layouts.", ".desktop-content");
    await waitFor("the sync line to say the changes are not saved", async () => (await syncLine()) === "Changes not saved");
    await shoot("editor-not-saved", ".layout-editor-header");
    await desktop.type(`#${await fieldId("Variable Name", "[data-button-editor]")}`, "e2e_layout");
    await desktop.type(`#${await fieldId("Variable Value", "[data-button-editor]")}`, "pressed");
    await waitFor("the action in grid-layout.json", () => {
      const action = storedLayout("Stage Deck")?.layout.buttons[0].action;
      return action?.type === "set_variable" && action.name === "E2E_LAYOUT" && action.value === "pressed";
    });
    await waitFor("Synced live", async () => (await syncLine()) === "Synced live");
    check(!(await desktop.text(".desktop-content")).includes("Could not save layouts."), "the refused save's error stays after a save succeeded");
  });

  await step("Set As Active sends the layout to the phone without a reload", async () => {
    await openOption("Set As Active");
    await desktop.waitForText("Make Stage Deck the active layout for connected clients?", "[role=dialog]");
    await desktop.clickButton("Confirm", "[role=dialog]");
    await dialogClosed();
    await desktop.waitForText('"Stage Deck" is now active for connected clients.', ".desktop-content");
    await page.getByText("Lights", { exact: true }).waitFor();
    await waitFor("six buttons on the phone", async () => (await phoneButtons()) === 6);
    check(await page.evaluate(() => window.__vontreSamePage === true), "the phone reloaded");
    check(storedLayouts().activeLayoutId === storedLayout("Stage Deck").id, "grid-layout.json names the new active layout");
  });

  await step("a tap on the phone writes the value to variables.json", async () => {
    const box = await page.locator('button[data-index="0"]').boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await waitFor("E2E_LAYOUT in variables.json", () => readUserVariables(home).E2E_LAYOUT === "pressed");
  });

  await step("an emptied label is refused and the sidebar cannot leave the editor until it is fixed", async () => {
    await selectKey(0, "Design");
    // Select the label and delete it with the Backspace key, as a user would.
    await desktop.script("const e = document.querySelector(arguments[0]); e.focus(); e.select();", "#layout-key-0-label");
    const field = await desktop.element("#layout-key-0-label");
    await desktop.request("POST", `${desktop.session}/element/${field}/value`, { text: "\uE003" });
    await waitFor("Button 1 on the deck", async () => (await desktop.text("[data-deck-key='0']")) === "Button 1");
    await desktop.waitForText("Could not save layouts.", ".desktop-content");
    // Counts the times the error line comes back, which each failed retry makes it do.
    await desktop.script(`window.__errorShows = 0;
      new MutationObserver((records) => {
        for (const record of records) for (const node of record.addedNodes)
          if (node.textContent && node.textContent.includes('Could not save layouts.')) window.__errorShows += 1;
      }).observe(document.querySelector('.desktop-content'), { childList: true, subtree: true });`);
    await desktop.clickButton("Home", ".desktop-sidebar");
    await waitFor("the retried save to fail again", () => desktop.script("return window.__errorShows >= 1"));
    check((await desktop.text(".view-title")) === "Layouts", "the sidebar left the editor");
    check((await desktop.text(".layout-editor-name")) === "Stage Deck", "the editor is no longer shown");
    // The press on the sidebar cleared the selected key, as any press outside the deck and
    // the button editor does.
    check((await desktop.text(".button-editor-title")) === "Button Editor", "the key stayed selected");
    await selectKey(0, "Design");
    await desktop.type("#layout-key-0-label", "Lights 2");
    await waitFor("the error to go", () => desktop.script("return !document.querySelector('.desktop-content').textContent.includes('Could not save layouts.')"));
    await page.getByText("Lights 2", { exact: true }).waitFor();
    check(storedLayout("Stage Deck").layout.buttons[0].label === "Lights 2", "grid-layout.json holds the fixed label");
  });

  await step("the Function panel shows a multi action with three steps", async () => {
    await selectKey(1, "Function");
    await choose("Tap action", "Multi action (sequence)", "[data-button-editor]");
    await desktop.waitForText("Sequence Steps", "[data-button-editor]");
    await desktop.clickButton("Add Step", "[data-button-editor]");
    await desktop.clickButton("Add Step", "[data-button-editor]");
    await desktop.waitForText("Step 3", "[data-button-editor]");
    await waitFor("three steps in grid-layout.json", () => storedLayout("Stage Deck")?.layout.buttons[1].action.steps?.length === 3);
    await shoot("editor-multi-action", ".layout-select-hint");
  });

  // The deck preview wraps labels by the phone's rule (its key and label classes): between
  // words, inside a word only when the word alone is wider than the label, which uses nearly
  // the key's whole width. At 18 px "Brightness" fits a key of the 3 x 2 deck only so.
  await step("deck labels break between words, as on the phone", async () => {
    const labels = ["Brightness -10", "Sequence", "Supercalifragilistic"];
    for (const [index, label] of labels.entries()) {
      await selectKey(index, "Design");
      await desktop.type(`#layout-key-${index}-label`, label);
      if (index < 2) await desktop.type(`#layout-key-${index}-font-size`, "18");
      await waitFor(`the deck's label ${label}`, async () => (await desktop.text(`[data-deck-key='${index}']`)) === label);
    }
    await waitFor("the labels in grid-layout.json", () =>
      labels.every((label, index) => storedLayout("Stage Deck")?.layout.buttons[index].label === label),
    );
    const faults = await desktop.labelWrapFaults(".deck-key-label");
    check(faults.length === 0, `deck labels: ${faults.join("; ")}`);
    for (const index of [0, 1]) {
      const lines = await desktop.labelWordLines(`[data-deck-key='${index}'] .deck-key-label`);
      check(
        lines.every(([, count]) => count === 1),
        `a word of key ${index + 1} is broken: ${JSON.stringify(lines)}`,
      );
    }
    const [long] = await desktop.labelWordLines("[data-deck-key='2'] .deck-key-label");
    check(long[1] > 1, `"Supercalifragilistic" is wider than its key and should break: ${JSON.stringify(long)}`);
    await shoot("editor-deck-labels", ".layout-select-hint");
  });

  // The press on the back button clears the selected key, and with it the long Function panel:
  // the page shrinks, and a page scrolled down moves under the pointer. The click still leaves.
  await step("one click on the back button leaves the editor after the Function panel was scrolled", async () => {
    await selectKey(1, "Function");
    await desktop.waitForText("Step 3", "[data-button-editor]");
    const scrolled = await desktop.script(`const back = document.querySelector("button[aria-label='Back to list']");
      window.scrollTo(0, Math.floor(window.scrollY + back.getBoundingClientRect().top - 8));
      return { scrollY: window.scrollY, top: back.getBoundingClientRect().top,
        shrunk: document.documentElement.scrollHeight - document.querySelector('[data-button-editor]').offsetHeight };`);
    // Without the panel the page would be shorter than the window: leaving it scrolled to the top.
    check(scrolled.scrollY > 0 && scrolled.top >= 0 && scrolled.shrunk < 820, `the scrolled editor ${JSON.stringify(scrolled)}`);
    await desktop.click("button[aria-label='Back to list']");
    await waitFor("the manage view after one click", () => desktop.script("return document.querySelector('.layout-cards') !== null"), 3000);
  });

  // Rows grow with the tallest label only up to a key 2.5 times as high as it is wide: 32
  // symbols in one key of an 8 x 8 deck are cut at that height and stay inside their key.
  await step("an 8 x 8 deck keeps a long label inside its key", async () => {
    await desktop.click(`.layout-card[data-layout-id='${storedLayout("Stage Deck").id}']`);
    await waitFor("the editor", async () => (await desktop.text(".layout-editor-name")) === "Stage Deck");
    await openOption("Change Grid Size");
    await desktop.type("#layout-grid-columns", "8");
    await desktop.type("#layout-grid-rows", "8");
    await desktop.clickButton("Apply Size", "[role=dialog]");
    await dialogClosed();
    await waitFor("64 keys on the deck", async () => (await keyCount()) === 64);
    const label = "☀★☂♫".repeat(8);
    await selectKey(4, "Design");
    await desktop.paste("#layout-key-4-label", label);
    await waitFor("the long label on the deck", async () => (await desktop.text("[data-deck-key='4']")) === label);
    await waitFor("the label in grid-layout.json", () => storedLayout("Stage Deck")?.layout.buttons[4].label === label);
    const deck = await desktop.script(`const keys = [...document.querySelectorAll('[data-deck-key]')].map((k) => k.getBoundingClientRect());
      const key = document.querySelector("[data-deck-key='4']").getBoundingClientRect();
      const text = document.querySelector("[data-deck-key='4'] .deck-key-label");
      const range = document.createRange();
      range.selectNodeContents(text);
      const first = [...range.getClientRects()].find((r) => r.width > 0);
      const box = text.getBoundingClientRect();
      return {
        heights: [Math.min(...keys.map((k) => k.height)), Math.max(...keys.map((k) => k.height))],
        width: key.width,
        deck: document.querySelector('.deck-preview').getBoundingClientRect().height,
        label: [box.top - key.top, key.bottom - box.bottom, box.left - key.left, key.right - box.right],
        first: first && [first.top - key.top, first.left - key.left, key.right - first.right],
      };`);
    const [lowest, highest] = deck.heights;
    check(highest - lowest < 1 && highest <= Math.max(72, deck.width * 2.5) + 1, `key heights ${deck.heights} for keys ${deck.width} wide (deck ${deck.deck})`);
    check(deck.label.every((gap) => gap >= 0), `the label's box leaves its key by ${deck.label}`);
    check(deck.first && deck.first.every((gap) => gap >= 0), `the label's first line leaves its key: ${deck.first}`);
    await shoot("editor-deck-8x8", ".layout-select-hint");
  });

  await step("deleting the active layout makes the first remaining one active on the phone", async () => {
    await openOption("Delete");
    await desktop.waitForText("Delete Stage Deck? This will sync automatically.", "[role=dialog]");
    await desktop.clickButton("Delete", "[role=dialog]");
    await dialogClosed();
    await desktop.waitForText("Layout removed.", ".desktop-content");
    await waitFor("the editor to show Main", async () => (await desktop.text(".layout-editor-name")) === "Main");
    await page.getByText("Main 1", { exact: true }).waitFor();
    await waitFor("four buttons on the phone", async () => (await phoneButtons()) === 4);
    const stored = storedLayouts();
    check(stored.activeLayoutId === "main" && stored.layouts.length === 1, `grid-layout.json: ${JSON.stringify(stored.layouts.map((l) => l.id))}`);
    check(await page.evaluate(() => window.__vontreSamePage === true), "the phone reloaded");
  });

  await step("an upload into a step that is removed while it runs writes into no other step", async () => {
    // Big enough that reading, sending and storing it outlasts the press on "Remove Step".
    const video = join(home.dir, "big.mp4");
    writeFileSync(video, "");
    truncateSync(video, 40 * 1024 * 1024);
    const mediaDir = join(home.appDir, "media-assets");
    const stored = () => (existsSync(mediaDir) ? readdirSync(mediaDir).filter((name) => name.endsWith(".mp4")) : []);
    await selectKey(3, "Function");
    await desktop.waitForText("Sequence Steps", "[data-button-editor]");
    await desktop.chooseFiles("#function-3-tap-steps-step-1-upload", [video]);
    await desktop.clickButton("Remove Step", "[data-button-editor] .step-card");
    check(stored().length === 0, "the upload ended before the step was removed: use a bigger file");
    await waitFor("the step to go", () => desktop.script("return document.querySelectorAll('[data-button-editor] .step-card').length === 1"));
    await waitFor("the video in the media library", () => stored().length === 1);
    // The deck background's Media choice is enabled again once the upload has ended in the page.
    // A press outside the deck clears the selected key first, so the editor shrinks before the
    // click on "Set Background" is aimed.
    await desktop.click(".layout-select-hint");
    await waitFor("no key selected", async () => (await desktop.text(".button-editor-title")) === "Button Editor");
    await desktop.clickButton("Set Background", ".layout-visuals");
    await waitFor("the upload to end in the editor", () =>
      desktop.script("return [...document.querySelectorAll('#layout-deck-background-menu button')].some((b) => b.textContent.trim() === 'Media' && !b.disabled)"),
    );
    await desktop.clickButton("Set Background", ".layout-visuals");
    // Leaving the editor stores whatever the copy holds.
    await desktop.click("button[aria-label='Back to list']");
    await desktop.waitForText("2 x 2 grid, 4 keys", ".layout-cards");
    const steps = storedLayout("Main").layout.buttons[3].action.steps;
    check(JSON.stringify(steps) === JSON.stringify([launchStep]), `stored steps ${JSON.stringify(steps)}`);
  });
}

await runSteps(main, async (failed) => {
  if (failed && desktop) {
    await desktop.screenshot(join(artifacts, "layout-failure.png")).catch(() => undefined);
    console.log(`--- desktop program standard error ---\n${desktop.stderr()}`);
  }
  await context?.close().catch(() => undefined);
  await desktop?.close();
  await stopProcess(xvfb?.process);
  rmSync(profileDir, { recursive: true, force: true });
  home.remove();
});
