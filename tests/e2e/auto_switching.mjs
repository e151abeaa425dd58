#!/usr/bin/env node
// The auto-switching editor in the real window against the real program, with a phone
// connected: a Variable rule "MODE equals work" made in the window (its variable choice offering
// the variables that phone presses made) and saved with the engine on switches the phone to its
// layout when a press on the phone sets MODE to work; the window then names that layout as
// active within seconds, offers "Set As Active" on the one it replaced, and deleting that one
// leaves the active layout as it is; a label then typed in the layout editor is saved without
// switching it back; the rule paused and saved no longer does. Layout names of the longest
// length keep the page as wide as the window.
//
//   node tests/e2e/auto_switching.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time). Writes test-artifacts/auto-switching-<state>-<theme>.png.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  DesktopWindow,
  WAIT_MS,
  artifacts,
  check,
  launchPhone,
  makeTempHome,
  readUserVariables,
  requireInputs,
  runSteps,
  startXvfb,
  stopProcess,
  waitFor,
} from "./harness.mjs";


const binary = requireInputs("node tests/e2e/auto_switching.mjs <path of vontre_desktop>");

const noInteractions = { onTap: null, onDoubleTap: null, onHold: null, onPress: null, onRelease: null };
const style = { backgroundColor: "", backgroundMediaUrl: "", titleHorizontalAlign: "center", titleVerticalAlign: "center", titleFontSize: 18 };
const key = (label, action = { type: "none" }) => ({ label, action, interactions: noInteractions, style });
const setMode = (value) => ({ type: "set_variable", name: "MODE", value });
const setVariable = (name, value) => ({ type: "set_variable", name, value });
const deck = (...buttons) => ({ version: 1, columns: buttons.length, rows: 1, style: { backgroundColor: "", backgroundMediaUrl: "" }, buttons });

// "default" is the engine's fallback: while no enabled rule matches, it is made active.
const gridStore = {
  version: 1,
  activeLayoutId: "default",
  layouts: [
    {
      id: "default",
      name: "Main Deck",
      layout: deck(
        key("Go Work", setMode("work")),
        key("Go Home", setMode("home")),
        key("Main Only"),
        key("Scene", setVariable("SCENE", "movie")),
        key("Lamp", setVariable("LAMP", "on")),
      ),
    },
    { id: "work-deck", name: "Work Deck", layout: deck(key("Go Home", setMode("home")), key("Go Work", setMode("work")), key("Work Only")) },
    { id: "spare", name: "Spare Deck", layout: deck(key("Go Work", setMode("work")), key("Go Home", setMode("home")), key("Spare Only")) },
  ],
};

const home = makeTempHome("vontre-smart-");
let xvfb = null;
let desktop = null;
let browser = null;

const readJson = (name) => JSON.parse(readFileSync(join(home.appDir, name), "utf8"));

async function main(step) {
  mkdirSync(home.appDir, { recursive: true });
  writeFileSync(join(home.appDir, "grid-layout.json"), JSON.stringify(gridStore, null, 2));
  writeFileSync(join(home.appDir, "variables.json"), JSON.stringify({ version: 1, userVariables: [{ name: "MODE", value: "home" }] }, null, 2));
  writeFileSync(join(home.appDir, "autostart-default-initialized"), "");

  xvfb = await startXvfb();
  desktop = await DesktopWindow.start({ binary, display: xvfb.display, home });
  const baseUrl = `http://127.0.0.1:${desktop.port}`;
  await waitFor("the LAN server to answer", async () => (await fetch(`${baseUrl}/`)).ok);
  await waitFor("the editor to render", () => desktop.script("return document.querySelector('.desktop-sidebar') !== null"));
  const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8");

  const isDisabled = (name) =>
    desktop.script(
      "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]); return b ? b.disabled : null;",
      name,
    );
  // Picks an option of a <select> as a user would: a click on the option.
  const choose = (selectCss, value) => desktop.click(`${selectCss} option[value="${value}"]`);
  const saveAndWait = async () => {
    await desktop.clickButton("Save", ".smart-toolbar");
    await desktop.waitForText("Smart layout rules saved.", ".smart-view");
    await desktop.waitForText("All rules saved", ".smart-pills");
  };
  const shoot = async (name) => {
    for (const theme of ["light", "dark"]) {
      await desktop.script(
        "if (document.documentElement.dataset.theme !== arguments[0]) document.querySelector('.sidebar-theme-button').click();",
        theme,
      );
      await waitFor(`the ${theme} theme`, () => desktop.script("return document.documentElement.dataset.theme === arguments[0]", theme));
      await desktop.screenshot(join(artifacts, `auto-switching-${name}-${theme}.png`));
    }
  };

  browser = await launchPhone(join(home.dir, "phone"));
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.setDefaultTimeout(WAIT_MS);
  const press = async (label) => {
    const box = await page.getByRole("button", { name: label, exact: true }).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  };
  const phoneShows = (label) => page.getByText(label, { exact: true }).waitFor();
  const phoneShowsOnly = (shown, gone) =>
    page.waitForFunction(
      ([yes, no]) => {
        const labels = [...document.querySelectorAll("button[data-index]")].map((b) => b.textContent.trim());
        return labels.includes(yes) && !labels.includes(no);
      },
      [shown, gone],
    );

  let ruleField = null;

  await step("a phone connects and shows the active layout", async () => {
    await page.goto(`${baseUrl}/`);
    await page.getByLabel("Connection token").fill(token);
    await page.getByRole("button", { name: "Connect" }).click();
    await phoneShows("Main Only");
    await page.evaluate(() => {
      window.__vontreSamePage = true;
    });
  });

  // Made after the window loaded the variables, before Auto Switching is opened.
  await step("a press on the phone makes the variable SCENE", async () => {
    await press("Scene");
    await waitFor("SCENE in variables.json", () => readUserVariables(home).SCENE === "movie");
  });

  await step("the sidebar's Auto Switching entry opens the subview and hides the status corner", async () => {
    await desktop.clickButton("Auto Switching", ".desktop-sidebar");
    await desktop.waitForText("Define top-to-bottom rule priority. First enabled match wins.", ".desktop-content");
    const marks = await desktop.script(`
      const entry = (label) => [...document.querySelectorAll('.sidebar-entry')].find((b) => b.textContent.trim() === label);
      return [entry('Auto Switching').getAttribute('aria-current'), entry('Layouts').getAttribute('aria-current'),
        document.querySelector('.sidebar-runtime') !== null];`);
    check(JSON.stringify(marks) === JSON.stringify(["page", null, false]), `sidebar marks ${JSON.stringify(marks)}`);
    await desktop.waitForText("Accepting (1)", ".smart-health");
    await desktop.waitForText("Active: Main Deck", ".smart-health");
    await desktop.waitForText("No auto-switch rules yet. Add your first rule to start routing layouts automatically.", ".smart-view");
    check((await desktop.text(".smart-pills")) === "All rules saved", `pills: ${await desktop.text(".smart-pills")}`);
    check((await isDisabled("Save")) === true, "Save is enabled without changes");
  });

  await step("a Variable rule MODE equals work bound to the second layout, the engine on", async () => {
    await desktop.clickButton("Add Rule", ".smart-toolbar");
    const prefix = await waitFor("the new rule's card", () =>
      desktop.script("const f = document.querySelector('.smart-rule [id$=\"-matcher\"]'); return f ? f.id.slice(0, -'matcher'.length) : null;"),
    );
    ruleField = (suffix) => `#${prefix}${suffix}`;
    check(prefix.startsWith("smart-layout-global-"), `field id ${prefix}`);
    await choose(ruleField("type"), "variable");
    await waitFor("the User Variable choice with MODE", () =>
      desktop.script("return document.querySelector(arguments[0])?.value === 'MODE'", ruleField("user-variable")),
    );
    const offered = () =>
      desktop.script("return [...document.querySelector(arguments[0]).options].map((o) => o.value).filter(Boolean)", ruleField("user-variable"));
    check(JSON.stringify(await offered()) === JSON.stringify(["MODE", "SCENE"]), `variables offered ${JSON.stringify(await offered())}`);
    // A variable made by a press while the view is shown is offered as the pointer comes to the choice.
    await press("Lamp");
    await waitFor("LAMP in variables.json", () => readUserVariables(home).LAMP === "on");
    await desktop.hover(ruleField("user-variable"));
    await waitFor("LAMP offered", async () => JSON.stringify(await offered()) === JSON.stringify(["LAMP", "MODE", "SCENE"]), 2000);
    await desktop.type(ruleField("matcher"), "work");
    await choose(ruleField("layout"), "work-deck");
    await desktop.click('[role=switch][aria-label="Enable auto switching rules"]');
    await desktop.waitForText("Engine enabled", ".smart-toolbar");
    await desktop.waitForText('When variable MODE equals "work"', ".smart-rule-summary");
    const state = await desktop.script(
      "return [...arguments].map((css) => document.querySelector(css).value);",
      ruleField("match-mode"),
      ruleField("layout"),
    );
    check(JSON.stringify(state) === JSON.stringify(["equals", "work-deck"]), `match mode and layout ${JSON.stringify(state)}`);
    await desktop.waitForText("Pending unsaved changes", ".smart-pills");
    check((await desktop.text(".smart-pills")) === "Pending unsaved changes", `pills: ${await desktop.text(".smart-pills")}`);
    await shoot("expanded");
  });

  await step("Save stores the rule and the engine switch", async () => {
    await saveAndWait();
    const stored = readJson("smart-layout.json");
    check(stored.enabled === true, "smart-layout.json: engine off");
    check(stored.rules.length === 1, `smart-layout.json holds ${stored.rules.length} rules`);
    const [rule] = stored.rules;
    const expected = { appMatcher: "work", layoutId: "work-deck", enabled: true, matchType: "equals", source: "user_variable", userVariableName: "MODE" };
    for (const [field, value] of Object.entries(expected)) check(rule[field] === value, `stored ${field}: ${JSON.stringify(rule[field])}`);
  });

  const openLayoutOption = async (item) => {
    await desktop.click("button[aria-label='Layout options']");
    await desktop.clickButton(item, "[role=menu]");
    await waitFor(`the ${item} dialog`, async () => (await desktop.find("[role=dialog]")) !== null);
  };
  const dialogClosed = () => waitFor("the dialog to close", async () => (await desktop.find("[role=dialog]")) === null);
  const openEditor = async (id, name) => {
    await desktop.click(`.layout-card[data-layout-id='${id}']`);
    await waitFor(`the editor of ${name}`, async () => (await desktop.text(".layout-editor-name")) === name);
  };
  // Whether the editor's options menu offers "Set As Active" (the menu opened and closed again).
  const setAsActiveOffered = async () => {
    const offered = () =>
      desktop.script(
        "const i = [...document.querySelectorAll('[role=menuitem]')].find((x) => x.textContent.trim() === 'Set As Active'); return i ? i.getAttribute('aria-disabled') !== 'true' : null;",
      );
    await desktop.click("button[aria-label='Layout options']");
    const shown = await waitFor("the options menu", async () => {
      const enabled = await offered();
      return enabled === null ? null : { enabled };
    });
    await desktop.script("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await waitFor("the menu to close", async () => (await offered()) === null);
    return shown.enabled;
  };

  await step("Spare Deck made active in the window", async () => {
    await desktop.clickButton("Layouts", ".desktop-sidebar");
    await openEditor("spare", "Spare Deck");
    await openLayoutOption("Set As Active");
    await desktop.clickButton("Confirm", "[role=dialog]");
    await dialogClosed();
    await phoneShows("Spare Only");
  });

  await step("a press on the phone that sets MODE to work switches the phone without a reload", async () => {
    await press("Go Work");
    await phoneShows("Work Only");
    check(readUserVariables(home).MODE === "work", "MODE in variables.json");
    check(await page.evaluate(() => window.__vontreSamePage === true), "the phone page was reloaded");
    const layouts = await desktop.invoke("get_grid_layouts");
    check(layouts.ok && layouts.value.activeLayoutId === "work-deck", `active layout ${JSON.stringify(layouts.value?.activeLayoutId)}`);
  });

  // The status poll runs every 3 s: the window knows within one period and a little.
  const within = 5000;
  await step("the window names the program's active layout within seconds, and offers Set As Active on the one it replaced", async () => {
    await waitFor("the sidebar's Active layout: Work Deck", async () => (await desktop.text(".sidebar-runtime"))?.includes("Active layout: Work Deck"), within);
    check((await setAsActiveOffered()) === true, "Set As Active is not offered on Spare Deck, which the program no longer has active");
    await desktop.click("button[aria-label='Back to list']");
    await desktop.waitForText("Active layout: Work Deck", ".layout-toolbar");
    const tagged = await desktop.script(
      "return [...document.querySelectorAll('.layout-card')].filter((c) => c.textContent.includes('Active')).map((c) => c.dataset.layoutId)",
    );
    check(JSON.stringify(tagged) === JSON.stringify(["work-deck"]), `cards tagged Active: ${JSON.stringify(tagged)}`);
    await openEditor("work-deck", "Work Deck");
    check((await setAsActiveOffered()) === false, "Set As Active is offered on Work Deck, which the program has active");
    await desktop.clickButton("Auto Switching", ".desktop-sidebar");
    await desktop.waitForText("Active: Work Deck", ".smart-health");
  });

  await step("deleting the layout the program no longer has active leaves the active layout as it is", async () => {
    await desktop.clickButton("Layouts", ".desktop-sidebar");
    await openEditor("spare", "Spare Deck");
    await openLayoutOption("Delete");
    await desktop.clickButton("Delete", "[role=dialog]");
    await dialogClosed();
    await waitFor("Spare Deck gone from grid-layout.json", () => !readJson("grid-layout.json").layouts.some((saved) => saved.id === "spare"));
    check(readJson("grid-layout.json").activeLayoutId === "work-deck", `active layout ${readJson("grid-layout.json").activeLayoutId}`);
    await phoneShowsOnly("Work Only", "Main Only");
    await desktop.click("button[aria-label='Back to list']");
    await desktop.waitForText("Active layout: Work Deck", ".layout-toolbar");
  });

  await step("a label typed in the layout editor is saved without undoing the program's switch", async () => {
    await desktop.clickButton("Layouts", ".desktop-sidebar");
    await openEditor("default", "Main Deck");
    await desktop.click("[data-deck-key='2']");
    await desktop.clickButton("Design", "[data-button-editor]");
    const labelSaved = (label) =>
      waitFor(`"${label}" in grid-layout.json`, () => readJson("grid-layout.json").layouts[0].layout.buttons[2].label === label);
    await desktop.type("#layout-key-2-label", "Main Edited");
    await labelSaved("Main Edited");
    check(readJson("grid-layout.json").activeLayoutId === "work-deck", `active layout ${readJson("grid-layout.json").activeLayoutId}`);
    // The answer carried the program's choice, and the editor's next save is based on it.
    await desktop.type("#layout-key-2-label", "Main Only");
    await labelSaved("Main Only");
    check(readJson("grid-layout.json").activeLayoutId === "work-deck", `active layout ${readJson("grid-layout.json").activeLayoutId}`);
    await desktop.click("button[aria-label='Back to list']");
    await desktop.waitForText("Active layout: Work Deck", ".layout-toolbar");
    await phoneShowsOnly("Work Only", "Main Only");
    check(await page.evaluate(() => window.__vontreSamePage === true), "the phone page was reloaded");
    await desktop.clickButton("Auto Switching", ".desktop-sidebar");
    await desktop.waitForText("Active: Work Deck", ".smart-health");
  });

  await step("MODE set to something else gives the phone the fallback layout again", async () => {
    await press("Go Home");
    await phoneShows("Main Only");
  });

  await step("the card collapses to its summary", async () => {
    await desktop.click('.smart-rule button[aria-label="Collapse to summary"]');
    await waitFor("the body to close", async () => (await desktop.find(ruleField("matcher"))) === null);
    await shoot("collapsed");
    await desktop.click('.smart-rule button[aria-label="Edit rule"]');
    await desktop.element(ruleField("matcher"));
  });

  await step("the rule paused and saved", async () => {
    await desktop.click('[role=switch][aria-label="Toggle rule 1"]');
    await desktop.waitForText("Rule paused", ".smart-rule");
    await desktop.waitForText("Paused", ".smart-rule-pills");
    await saveAndWait();
    check(readJson("smart-layout.json").rules[0].enabled === false, "smart-layout.json: rule still enabled");
  });

  await step("with the rule paused, MODE set to something else and back leaves the phone where it is", async () => {
    await press("Go Home");
    await waitFor("MODE home", () => readUserVariables(home).MODE === "home");
    await press("Go Work");
    await waitFor("MODE work", () => readUserVariables(home).MODE === "work");
    await phoneShowsOnly("Main Only", "Work Only");
    // The engine's next evaluation with MODE still work: the second layout, made active by hand,
    // would be kept by an enabled rule; with the rule paused the fallback takes over.
    const current = await desktop.invoke("get_grid_layouts");
    check(current.ok, `get_grid_layouts: ${current.error}`);
    const switched = await desktop.invoke("set_grid_layouts", { store: { ...current.value, activeLayoutId: "work-deck" } });
    check(switched.ok, `set_grid_layouts: ${switched.error}`);
    const touched = await desktop.invoke("upsert_user_variable", { name: "PROBE", value: "1", previousName: null });
    check(touched.ok, `upsert_user_variable: ${touched.error}`);
    await waitFor("the fallback layout to be made active", async () => (await desktop.invoke("get_grid_layouts")).value?.activeLayoutId === "default");
    await phoneShowsOnly("Main Only", "Work Only");
    check(readUserVariables(home).MODE === "work", "MODE changed");
    check(await page.evaluate(() => window.__vontreSamePage === true), "the phone page was reloaded");
  });

  await step("dragging the second card's handle onto the first reorders the rules", async () => {
    await desktop.clickButton("Add Rule", ".smart-toolbar");
    await waitFor("two rule cards", () => desktop.script("return document.querySelectorAll('.smart-rule').length === 2"));
    const summaries = () => desktop.script("return [...document.querySelectorAll('.smart-rule-summary')].map((p) => p.textContent)");
    const before = await summaries();
    // The events a pointer drag makes, with the page engine's own drag data.
    const carried = await desktop.script(`
      const handle = document.querySelector('button[aria-label="Drag rule 2 to reorder"]');
      const dataTransfer = new DataTransfer();
      const fire = (target, type) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer }));
      fire(handle, 'dragstart');
      return dataTransfer.getData('text/plain');`);
    check(carried === "1", `the drag carries ${JSON.stringify(carried)}`);
    await desktop.script(`
      const first = document.querySelectorAll('.smart-rule')[0];
      first.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));`);
    await waitFor("the first card marked as the drop target", () =>
      desktop.script("return document.querySelectorAll('.smart-rule')[0].classList.contains('is-drop-target')"),
    );
    await desktop.script(`
      const first = document.querySelectorAll('.smart-rule')[0];
      const dataTransfer = new DataTransfer();
      dataTransfer.setData('text/plain', '1');
      first.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer }));`);
    await desktop.waitForText("Rule moved to position 1.", ".smart-view");
    const after = await summaries();
    check(JSON.stringify(after) === JSON.stringify([before[1], before[0]]), `order ${JSON.stringify(after)}`);
    await desktop.waitForText("Pending unsaved changes", ".smart-pills");
  });

  // Names of the longest length a layout may have: the choice boxes cut them with an ellipsis,
  // the page never scrolls sideways, and the "Active: " pill gives the name whole as its title.
  await step("long layout names stay inside their boxes and the page never scrolls sideways", async () => {
    const names = {
      default: "Main deck for the evening presentation and demos",
      "work-deck": "Work deck for the afternoon planning and reviews",
    };
    check(Object.values(names).every((name) => [...name].length === 48), "the names are not 48 characters long");
    const current = await desktop.invoke("get_grid_layouts");
    check(current.ok, `get_grid_layouts: ${current.error}`);
    const renamed = { ...current.value, layouts: current.value.layouts.map((saved) => ({ ...saved, name: names[saved.id] })) };
    const stored = await desktop.invoke("set_grid_layouts", { store: renamed });
    check(stored.ok, `set_grid_layouts: ${stored.error}`);
    // Saving the rules reloads the layouts into the editor (the draft is dirty from the move).
    await saveAndWait();
    const activeName = names[stored.value.activeLayoutId];
    await desktop.waitForText(`Active: ${activeName}`, ".smart-health");
    await waitFor("a rule bound to the work deck", () =>
      desktop.script("return [...document.querySelectorAll('.smart-rule select[id$=\"-layout\"]')].some((s) => s.value === 'work-deck')"),
    );
    const page = await desktop.script(`
      const within = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
      return {
        scrollWidth: document.documentElement.scrollWidth,
        innerWidth: window.innerWidth,
        title: document.querySelector('.smart-active-name').title,
        selectsInside: [...document.querySelectorAll('.smart-rule select')].every((s) =>
          within(s.getBoundingClientRect(), s.closest('.smart-rule').getBoundingClientRect())),
      };`);
    check(page.innerWidth === 1120, `window width ${page.innerWidth}`);
    check(page.scrollWidth === page.innerWidth, `the page is ${page.scrollWidth} px wide in a ${page.innerWidth} px window`);
    check(page.title === activeName, `the pill's title ${JSON.stringify(page.title)}`);
    check(page.selectsInside, "a choice box leaves its rule card");
    await shoot("long-names");
  });
}

await runSteps(main, async (failed) => {
  if (failed && desktop) console.log(`--- desktop program standard error ---\n${desktop.stderr()}`);
  await browser?.close().catch(() => undefined);
  await desktop?.close();
  await stopProcess(xvfb?.process);
  home.remove();
});
