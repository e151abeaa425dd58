import { describe, expect, it } from "vitest";
import { PRODUCT_WEBSITE_URL } from "../../../lib/constants";
import { actionFactory, createDefaultGridActionStep } from "../../../lib/grid";
import { formatArgs, parseArgs } from "../../../lib/text";
import type { GridActionStep, GridActionType } from "../../../lib/types";
import {
  ACTION_TYPE_OPTIONS,
  LEAF_ACTION_TYPE_OPTIONS,
  actionForType,
  addStep,
  boundStepList,
  leafActionForType,
  openUrlFromPick,
  readNumberField,
  removeStep,
  setStepAction,
  setStepDelay,
  stepDelayFromField,
} from "./actionRules";

const none = { choices: { scripts: [], userVariableNames: [] } };
const some = {
  choices: {
    scripts: [
      { id: "s-1", name: "Lights", language: "bash" },
      { id: "s-2", name: "Fan", language: "node" },
    ],
    userVariableNames: ["MODE", "SCENE"],
  },
};

const step = (delayMs: number, url = "https://example.com"): GridActionStep => ({ delayMs, action: { type: "open_url", url } });
const steps = (count: number) => Array.from({ length: count }, (_, i) => step(i));

describe("action types", () => {
  it("lists the nine types in order, the first seven being the step types", () => {
    expect(ACTION_TYPE_OPTIONS.map((option) => option.label)).toEqual([
      "No action",
      "Adjust brightness",
      "Set brightness",
      "Open URL",
      "Launch app/command",
      "Set variable",
      "Run script",
      "Multi action (sequence)",
      "Multi action switch (toggle)",
    ]);
    expect(LEAF_ACTION_TYPE_OPTIONS).toEqual(ACTION_TYPE_OPTIONS.slice(0, 7));
  });

  const oneStep = [{ delayMs: 0, action: { type: "none" } }];
  it.each([
    ["none", none, { type: "none" }],
    ["brightness_adjust", none, { type: "brightness_adjust", delta: 10 }],
    ["brightness_set", none, { type: "brightness_set", value: 50 }],
    ["open_url", none, { type: "open_url", url: PRODUCT_WEBSITE_URL }],
    ["launch_app", some, { type: "launch_app", command: "", args: [] }],
    ["set_variable", none, { type: "set_variable", name: "", value: "" }],
    ["set_variable", some, { type: "set_variable", name: "MODE", value: "" }],
    ["run_script", none, { type: "run_script", scriptId: "" }],
    ["run_script", some, { type: "run_script", scriptId: "s-1" }],
    ["multi_action", some, { type: "multi_action", steps: oneStep }],
    ["multi_action_switch", some, { type: "multi_action_switch", onSteps: oneStep, offSteps: oneStep, initialStateOn: false }],
  ] as const)("choosing %s gives exactly its new action (%#)", (type, { choices }, expected) => {
    // toStrictEqual: no key of any other type may be present.
    expect(actionForType(type as GridActionType, choices)).toStrictEqual(expected);
  });

  it("gives a fresh copy every time, never shared with the factory or an earlier choice", () => {
    const first = actionForType("multi_action", none.choices);
    if (first.type !== "multi_action") throw new Error("type");
    first.steps.push(createDefaultGridActionStep());
    expect(actionForType("multi_action", none.choices)).toStrictEqual(actionFactory.multi_action());
    const launch = leafActionForType("launch_app", none.choices);
    if (launch.type !== "launch_app") throw new Error("type");
    launch.args.push("x");
    expect(leafActionForType("launch_app", none.choices)).toStrictEqual({ type: "launch_app", command: "", args: [] });
  });

  it("gives a step the same leaf actions as the gesture choice", () => {
    for (const { type } of LEAF_ACTION_TYPE_OPTIONS) {
      for (const { choices } of [none, some]) expect(leafActionForType(type, choices)).toStrictEqual(actionForType(type, choices));
    }
  });
});

describe("step lists stay within 1..24 steps", () => {
  it("grows by one step per add up to 24 and no further", () => {
    const start = actionForType("multi_action", none.choices);
    if (start.type !== "multi_action") throw new Error("type");
    let list = start.steps;
    expect(list).toHaveLength(1);
    for (let i = 0; i < 23; i += 1) list = addStep(list);
    expect(list).toHaveLength(24);
    expect(list[23]).toStrictEqual({ delayMs: 0, action: { type: "none" } });
    expect(addStep(list)).toHaveLength(24);
  });

  it("removes exactly the step at the position, and the last one leaves a new empty step", () => {
    expect(removeStep(steps(3), 1).map((s) => s.delayMs)).toEqual([0, 2]);
    expect(removeStep(steps(3), 7)).toHaveLength(3);
    expect(removeStep([step(500)], 0)).toStrictEqual([createDefaultGridActionStep()]);
  });

  it("cuts every result to its first 24 steps", () => {
    const long = steps(30);
    for (const result of [boundStepList(long), setStepDelay(long, 0, 5), setStepAction(long, 0, { type: "none" }), removeStep(long, 29)]) {
      expect(result).toHaveLength(24);
    }
    expect(boundStepList([])).toStrictEqual([createDefaultGridActionStep()]);
  });

  it("sets a delay or an action on one step only, the other field kept", () => {
    const list = steps(3);
    expect(setStepDelay(list, 1, 70000)[1]).toStrictEqual({ delayMs: 60000, action: list[1].action });
    expect(setStepDelay(list, 1, 250).map((s) => s.delayMs)).toEqual([0, 250, 2]);
    const changed = setStepAction(list, 2, { type: "brightness_set", value: 20 });
    expect(changed[2]).toStrictEqual({ delayMs: 2, action: { type: "brightness_set", value: 20 } });
    expect(changed.slice(0, 2)).toStrictEqual(list.slice(0, 2));
    expect(list[2].action.type).toBe("open_url");
  });
});

describe("field texts", () => {
  it.each([
    ["70000", 60000],
    ["60000", 60000],
    ["-5", 0],
    ["12.7", 12],
    ["", 0],
    ["  ", 0],
    ["abc", 0],
    ["250", 250],
  ])("step delay %j reads %d", (text, delay) => {
    expect(stepDelayFromField(text)).toBe(delay);
  });

  it.each([
    ["", 0],
    ["-5", -5],
    ["150", 150],
    ["12.5", 12.5],
    ["1e999", 0],
    ["x", 0],
  ])("number field %j reads %d, with no range applied", (text, value) => {
    expect(readNumberField(text)).toBe(value);
  });

  it.each([
    ["--flag, value", ["--flag", "value"]],
    [",a", ["a"]],
    ["a,", ["a"]],
    ["a,,b", ["a", "b"]],
    [" , ,", []],
    ["", []],
    ["  spaced out  ,x y", ["spaced out", "x y"]],
  ])("arguments %j give %j", (text, args) => {
    expect(parseArgs(text)).toEqual(args);
  });

  it("shows an argument list joined by comma and space, which reads back as the same list", () => {
    const args = ["--flag", "value", "a b"];
    expect(formatArgs(args)).toBe("--flag, value, a b");
    expect(parseArgs(formatArgs(args))).toEqual(args);
    expect(formatArgs([])).toBe("");
  });
});

describe("open_url from the asset picker or an upload", () => {
  const base = "http://127.0.0.1:3875";
  it.each([
    ["/media/photo.png", base, "http://127.0.0.1:3875/media/photo.png"],
    ["/media/clips/a b.mp4", `${base}/`, "http://127.0.0.1:3875/media/clips/a b.mp4"],
    ["https://example.com/x", base, "https://example.com/x"],
    ["HTTP://Example.com", base, "HTTP://Example.com"],
    ["data:image/png;base64,AAAA", base, "data:image/png;base64,AAAA"],
    ["www.example.com", base, "www.example.com"],
    ["/media/photo.png", "", "/media/photo.png"],
  ])("%j against %j gives %j", (value, serverBase, url) => {
    expect(openUrlFromPick(value, serverBase)).toBe(url);
  });
});
