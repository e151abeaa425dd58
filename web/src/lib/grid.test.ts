import { describe, expect, it } from "vitest";
import {
  createDefaultGridButton,
  getButtonTriggerAction,
  normalizeGridAction,
  normalizeGridActionStep,
  normalizeGridButton,
  normalizeGridLayout,
  normalizeGridLeafAction,
  normalizeGridStore,
  resizeGridButtons,
  setButtonTriggerAction,
} from "./grid";
import { normalizeSmartLayoutConfig, normalizeSmartLayoutRule } from "./smartLayout";
import type { GridTriggerKind } from "./types";

const none = { type: "none" };
const defaultStep = { delayMs: 0, action: none };

describe("normalizeGridLeafAction", () => {
  it.each([
    [null, none],
    ["open_url", none],
    [{ url: "x" }, none],
    [{ type: "brightness_adjust" }, { type: "brightness_adjust", delta: 0 }],
    [{ type: "brightness_set", value: 250, extra: 1 }, { type: "brightness_set", value: 250 }],
    [{ type: "open_url", url: 5 }, { type: "open_url", url: "" }],
    [{ type: "launch_app", command: "ls", args: ["-l", 3, null, "x"] }, { type: "launch_app", command: "ls", args: ["-l", "x"] }],
    [{ type: "launch_app", args: "nope" }, { type: "launch_app", command: "", args: [] }],
    [{ type: "set_variable", name: "my var", value: "v".repeat(5000) }, { type: "set_variable", name: "MYVAR", value: "v".repeat(4096) }],
    [{ type: "set_variable", name: "V", value: `${"v".repeat(4095)}😀x` }, { type: "set_variable", name: "V", value: `${"v".repeat(4095)}😀` }],
    // Names the program accepts (it judges them trimmed and upper-cased) stay as stored.
    [{ type: "set_variable", name: " my_var\u0085", value: "" }, { type: "set_variable", name: " my_var\u0085", value: "" }],
    [{ type: "set_variable", name: "\ufeffA", value: "" }, { type: "set_variable", name: "A", value: "" }],
    [{ type: "set_variable", name: "ab".repeat(33), value: "" }, { type: "set_variable", name: "AB".repeat(32), value: "" }],
    [{ type: "set_variable", name: 7 }, { type: "set_variable", name: "", value: "" }],
    [{ type: "run_script", script_id: "s1" }, { type: "run_script", scriptId: "s1" }],
    [{ type: "run_script", scriptId: "a", script_id: "b" }, { type: "run_script", scriptId: "a" }],
    [{ type: "multi_action", steps: [] }, none],
    [{ type: "teleport" }, none],
  ])("%j", (input, expected) => {
    expect(normalizeGridLeafAction(input)).toEqual(expected);
  });
});

describe("steps and multi actions", () => {
  it.each([
    [{ delay_ms: 90000 }, { delayMs: 60000, action: none }],
    [{ delayMs: -3, delay_ms: 500 }, { delayMs: 0, action: none }],
    [{ delayMs: 12.9, action: { type: "brightness_set", value: 3 } }, { delayMs: 12, action: { type: "brightness_set", value: 3 } }],
    [{ delayMs: "abc" }, defaultStep],
    [null, defaultStep],
    [{ action: { type: "multi_action", steps: [] } }, { delayMs: 0, action: { type: "multi_action", steps: [defaultStep] } }],
  ])("normalizeGridActionStep(%j)", (input, expected) => {
    expect(normalizeGridActionStep(input)).toEqual(expected);
  });

  it("fills an empty step list and cuts a long one to 24", () => {
    expect(normalizeGridAction({ type: "multi_action", steps: [] })).toEqual({ type: "multi_action", steps: [defaultStep] });
    const long = normalizeGridAction({ type: "multi_action", steps: Array.from({ length: 30 }, (_, i) => ({ delayMs: i })) });
    expect(long.type === "multi_action" && long.steps.map((s) => s.delayMs)).toEqual(Array.from({ length: 24 }, (_, i) => i));
  });

  it("keeps sequences nested six deep and turns a seventh level, which the program refuses, into none", () => {
    const nest = (levels: number, inner: unknown): unknown =>
      levels === 0 ? inner : { type: "multi_action", steps: [{ delayMs: 1, action: nest(levels - 1, inner) }] };
    const leaf = { type: "open_url", url: "https://a.test" };
    expect(normalizeGridAction(nest(6, leaf))).toEqual(nest(6, leaf));
    expect(normalizeGridAction(nest(7, leaf))).toEqual(nest(7, none));
    expect(normalizeGridAction(nest(9, leaf))).toEqual(nest(7, none));
  });

  it("reads a switch from snake_case keys and defaults its sequences", () => {
    expect(
      normalizeGridAction({
        type: "multi_action_switch",
        on_steps: [{ delayMs: 5, action: { type: "brightness_set", value: 80 } }],
        initial_state_on: 1,
      }),
    ).toEqual({
      type: "multi_action_switch",
      onSteps: [{ delayMs: 5, action: { type: "brightness_set", value: 80 } }],
      offSteps: [defaultStep],
      initialStateOn: true,
    });
  });
});

describe("normalizeGridButton", () => {
  it.each([
    [{}, 4, "Button 5"],
    [{ label: null }, 0, "Button 1"],
    [{ label: "" }, 3, ""],
    [{ label: "x".repeat(40) }, 0, "x".repeat(32)],
    [{ label: "two\nlines" }, 0, "two\nlines"],
    // Characters count, as the program counts them: an astral one counts one.
    [{ label: "😀".repeat(20) }, 0, "😀".repeat(20)],
    [{ label: `a${"😀".repeat(40)}` }, 0, `a${"😀".repeat(31)}`],
  ])("label of %j at %d is %j", (input, index, label) => {
    expect(normalizeGridButton(input, index).label).toBe(label);
  });

  it.each([
    [9.7, 10],
    [100, 72],
    ["huge", 16],
    [undefined, 16],
    [33, 33],
  ])("titleFontSize %j becomes %d", (size, expected) => {
    expect(normalizeGridButton({ style: { titleFontSize: size } }, 0).style.titleFontSize).toBe(expected);
  });

  it("keeps set interactions, drops unknown keys, and fills the style", () => {
    const button = normalizeGridButton(
      {
        label: "A",
        interactions: { onHold: { type: "brightness_adjust", delta: -5 }, onTap: null, onSwipe: { type: "none" } },
        style: { backgroundColor: 5, titleHorizontalAlign: "left" },
      },
      0,
    );
    expect(button).toEqual({
      label: "A",
      action: none,
      interactions: { onTap: null, onDoubleTap: null, onHold: { type: "brightness_adjust", delta: -5 }, onPress: null, onRelease: null },
      style: {
        backgroundColor: "5",
        backgroundMediaUrl: "",
        titleHorizontalAlign: "left",
        titleVerticalAlign: "center",
        titleFontSize: 16,
      },
    });
    expect(createDefaultGridButton(0)).toEqual(normalizeGridButton({ label: "Button 1" }, 0));
  });
});

describe("layouts and stores", () => {
  it("keeps the layout's own keys and does not match buttons to the grid", () => {
    const layout = normalizeGridLayout({ version: 1, columns: 3, rows: 2, extra: "kept", buttons: [{ label: "a" }] });
    expect(layout).toMatchObject({ version: 1, columns: 3, rows: 2, extra: "kept", style: { backgroundColor: "", backgroundMediaUrl: "" } });
    expect(layout.buttons).toHaveLength(1);
    expect(normalizeGridLayout({ columns: 1, rows: 1 }).buttons).toEqual([]);
  });

  it("normalises every saved layout of a store", () => {
    const store = normalizeGridStore({
      version: 1,
      activeLayoutId: "b",
      layouts: [{ id: "b", name: "B", layout: { version: 1, columns: 1, rows: 1, buttons: [{}] } }],
    });
    expect(store.activeLayoutId).toBe("b");
    expect(store.layouts[0]).toMatchObject({ id: "b", name: "B" });
    expect(store.layouts[0].layout.buttons[0].label).toBe("Button 1");
  });

  it.each([
    [3, 0, 0],
    [3, -1, 0],
    [3, 3, 3],
    [3, 2, 2],
    [1, 4, 4],
  ])("resizeGridButtons from %d to %d gives %d", (from, count, length) => {
    const buttons = Array.from({ length: from }, (_, i) => createDefaultGridButton(i));
    const resized = resizeGridButtons(buttons, count);
    expect(resized).toHaveLength(length);
    if (count === from) expect(resized).toBe(buttons);
    resized.forEach((button, i) => expect(button.label).toBe(`Button ${i + 1}`));
  });
});

describe("trigger actions", () => {
  const main = { type: "brightness_set", value: 10 } as const;
  const hold = { type: "brightness_set", value: 20 } as const;
  const button = normalizeGridButton({ action: main, interactions: { onHold: hold } }, 0);

  it.each<[GridTriggerKind, unknown]>([
    ["tap", main],
    ["double_tap", none],
    ["hold", hold],
    ["press", none],
    ["release", none],
  ])("%s gives %j", (trigger, action) => {
    expect(getButtonTriggerAction(button, trigger)).toEqual(action);
  });

  it("setting tap changes the main action too; other triggers only their slot", () => {
    const next = { type: "open_url", url: "u" } as const;
    const tapped = setButtonTriggerAction(button, "tap", next);
    expect(tapped.action).toEqual(next);
    expect(tapped.interactions.onTap).toEqual(next);
    const released = setButtonTriggerAction(button, "release", next);
    expect(released.action).toEqual(main);
    expect(released.interactions.onRelease).toEqual(next);
    expect(button.interactions.onRelease).toBeNull();
  });
});

describe("smart layouts", () => {
  it("normalises a rule", () => {
    expect(
      normalizeSmartLayoutRule(
        { appMatcher: `  ${"c".repeat(300)}`, layoutId: " l1 ", source: "window_title", matchType: "regex", userVariableName: "my var" },
        2,
      ),
    ).toEqual({
      id: "smart-rule-3",
      appMatcher: "c".repeat(256),
      layoutId: "l1",
      enabled: true,
      matchType: "contains",
      source: "focused_application",
      browserTabUrlRegex: "",
      // Not read by a rule of this source: kept in the program's own stored form.
      userVariableName: "MY VAR",
    });
    expect(normalizeSmartLayoutRule({ id: " r ", enabled: false, matchType: "equals", source: "browser_tab_url" }, 0)).toMatchObject({
      id: "r",
      enabled: false,
      matchType: "equals",
      source: "browser_tab_url",
    });
  });

  it("passes a rule as the program stores it through unchanged", () => {
    const stored = [
      {
        id: "r\ufeff",
        appMatcher: "😀".repeat(256),
        layoutId: "l1",
        enabled: false,
        matchType: "contains",
        source: "browser_tab_url",
        browserTabUrlRegex: "𝄞".repeat(512),
        userVariableName: "X-Y",
      },
      {
        id: "r2",
        appMatcher: "on",
        layoutId: "l2",
        enabled: true,
        matchType: "equals",
        source: "user_variable",
        browserTabUrlRegex: "",
        userVariableName: "MODE_2",
      },
    ];
    stored.forEach((rule, index) => expect(normalizeSmartLayoutRule(rule, index)).toStrictEqual(rule));
    expect(normalizeSmartLayoutRule({ ...stored[1], appMatcher: "\u0085x\u3000", userVariableName: "my-var" }, 1)).toMatchObject({
      appMatcher: "x",
      userVariableName: "MYVAR",
    });
  });

  it("always writes the default fallback layout", () => {
    expect(normalizeSmartLayoutConfig({ enabled: 1, fallbackLayoutId: "other", rules: [{}] })).toMatchObject({
      version: 1,
      enabled: true,
      fallbackLayoutId: "default",
      rules: [{ id: "smart-rule-1" }],
    });
  });
});
