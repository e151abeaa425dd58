// @vitest-environment happy-dom
import { act, useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDefaultGridButton, getButtonTriggerAction, setButtonTriggerAction } from "../../../lib/grid";
import type { GridAction, GridButton, GridLeafAction, GridTriggerKind } from "../../../lib/types";
import { actionForType, boundStepList } from "./actionRules";
import { FunctionPanel } from "./FunctionPanel";
import type { FunctionPanelProps, ScriptChoice, StepPlace } from "./types";
import { mountTestRoot, unmountTestRoot } from "../../shared/testRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const BASE = "http://127.0.0.1:3875";
const SCRIPTS: ScriptChoice[] = [
  { id: "s-1", name: "Lights", language: "bash" },
  { id: "s-2", name: "Fan", language: "python" },
];
const VARIABLES = ["MODE", "SCENE"];

interface MountOptions {
  action?: GridAction;
  disabled?: boolean;
  scripts?: ScriptChoice[];
  userVariableNames?: string[];
  overrides?: Partial<FunctionPanelProps>;
}

afterEach(unmountTestRoot);

// The panel over a key held the way the layout editor holds it: every change through the
// patch operations of the contract, read back for the current gesture.
function mount(options: MountOptions = {}) {
  let state = {
    button: setButtonTriggerAction(createDefaultGridButton(0), "tap", options.action ?? { type: "none" }) as GridButton,
    trigger: "tap" as GridTriggerKind,
  };
  const listeners = new Set<() => void>();
  const set = (next: Partial<typeof state>) => {
    state = { ...state, ...next };
    listeners.forEach((listener) => listener());
  };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  const patchAction = (change: (action: GridAction) => GridAction) =>
    set({ button: setButtonTriggerAction(state.button, state.trigger, change(getButtonTriggerAction(state.button, state.trigger))) });

  function Host() {
    const current = useSyncExternalStore(subscribe, () => state);
    return (
      <FunctionPanel
        button={current.button}
        buttonIndex={0}
        editorTrigger={current.trigger}
        setEditorTrigger={(trigger) => set({ trigger })}
        disabled={options.disabled ?? false}
        patchSelectedTriggerAction={patchAction}
        patchSelectedMultiActionSteps={(change) =>
          patchAction((action) => (action.type === "multi_action" ? { ...action, steps: boundStepList(change(action.steps)) } : action))
        }
        patchSelectedSwitchSteps={(list, change) =>
          patchAction((action) => (action.type === "multi_action_switch" ? { ...action, [list]: boundStepList(change(action[list])) } : action))
        }
        pickLaunchCommandPath={async () => null}
        openAssetUrlPicker={() => undefined}
        uploadAssetForUrlField={async () => undefined}
        localServerBase={BASE}
        userVariableNames={options.userVariableNames ?? []}
        scripts={options.scripts ?? []}
        requestScriptsView={() => undefined}
        {...options.overrides}
      />
    );
  }

  const { root, container } = mountTestRoot();
  act(() => root.render(<Host />));
  return {
    container,
    get button() {
      return state.button;
    },
    get action() {
      return getButtonTriggerAction(state.button, state.trigger);
    },
  };
}

function field<T extends HTMLElement = HTMLInputElement>(label: string, within: ParentNode = document): T {
  const matches = Array.from(within.querySelectorAll("label")).filter((node) => node.textContent === label);
  if (matches.length !== 1) throw new Error(`${matches.length} labels "${label}"`);
  const target = document.getElementById(matches[0].htmlFor);
  if (!target) throw new Error(`label "${label}" is tied to nothing`);
  return target as T;
}

function button(text: string, within: ParentNode = document): HTMLButtonElement {
  const found = Array.from(within.querySelectorAll("button")).filter((node) => node.textContent?.trim() === text);
  if (found.length === 0) throw new Error(`no button "${text}"`);
  return found[0];
}

function choose(select: HTMLSelectElement, value: string) {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

function type(input: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function click(target: HTMLElement) {
  act(() => target.click());
}

const stepCards = (container: HTMLElement) => Array.from(container.querySelectorAll<HTMLElement>(".step-card"));

describe("gestures", () => {
  it("shows each gesture's own action and writes only where that gesture reads", () => {
    const view = mount({ action: { type: "brightness_adjust", delta: 5 } });
    const trigger = field<HTMLSelectElement>("Trigger setup");
    expect(Array.from(trigger.options).map((option) => option.text)).toEqual(["Tap", "Double Tap", "Hold", "Release"]);
    expect(field<HTMLSelectElement>("Tap action").value).toBe("brightness_adjust");

    choose(trigger, "hold");
    expect(field<HTMLSelectElement>("Hold action").value).toBe("none");
    choose(field<HTMLSelectElement>("Hold action"), "brightness_set");
    expect(view.button.interactions.onHold).toStrictEqual({ type: "brightness_set", value: 50 });
    expect(view.button.action).toStrictEqual({ type: "brightness_adjust", delta: 5 });

    choose(trigger, "tap");
    choose(field<HTMLSelectElement>("Tap action"), "none");
    expect(view.button.action).toStrictEqual({ type: "none" });
    expect(view.button.interactions.onTap).toStrictEqual({ type: "none" });
    expect(view.button.interactions.onHold).toStrictEqual({ type: "brightness_set", value: 50 });
  });
});

describe("action type choice", () => {
  const rich: GridAction = { type: "launch_app", command: "notepad.exe", args: ["--a", "b"] };

  it.each([
    ["without scripts or variables", [], []],
    ["with scripts and variables", SCRIPTS, VARIABLES],
  ])("never keeps fields of the previous action (%s)", (_, scripts, userVariableNames) => {
    const view = mount({ action: rich, scripts, userVariableNames });
    const options = Array.from(field<HTMLSelectElement>("Tap action").options);
    for (const option of options) {
      choose(field<HTMLSelectElement>("Tap action"), option.value);
      expect(view.action).toStrictEqual(actionForType(option.value as GridAction["type"], { scripts, userVariableNames }));
      choose(field<HTMLSelectElement>("Tap action"), "launch_app");
      type(field("Command / app path"), "left-over");
    }
  });

  it("offers Run script only while scripts exist, and says how to get one", () => {
    const hint = "No scripts available. Open Scripts in the sidebar to create one.";
    const empty = mount({ action: { type: "multi_action", steps: [{ delayMs: 0, action: { type: "none" } }] } });
    const runScript = (select: HTMLSelectElement) => Array.from(select.options).find((option) => option.value === "run_script")!;
    expect(runScript(field<HTMLSelectElement>("Tap action")).disabled).toBe(true);
    expect(runScript(field<HTMLSelectElement>("Step action")).disabled).toBe(true);
    expect(empty.container.textContent).toContain(hint);
    unmountTestRoot();

    const full = mount({ scripts: SCRIPTS });
    expect(runScript(field<HTMLSelectElement>("Tap action")).disabled).toBe(false);
    expect(full.container.textContent).not.toContain(hint);
    choose(field<HTMLSelectElement>("Tap action"), "run_script");
    const script = field<HTMLSelectElement>("Script");
    expect(Array.from(script.options).map((option) => option.text)).toEqual(["Select a script", "Lights (bash)", "Fan (python)"]);
    expect(script.value).toBe("s-1");
    choose(script, "");
    expect(full.action).toStrictEqual({ type: "run_script", scriptId: "" });
  });
});

describe("sequence steps", () => {
  it("starts with one step that cannot be removed and stops adding at 24", () => {
    const view = mount();
    choose(field<HTMLSelectElement>("Tap action"), "multi_action");
    expect(view.container.textContent).toContain("Steps run in order. Delay is applied before each step.");
    expect(stepCards(view.container)).toHaveLength(1);
    expect(button("Remove Step").disabled).toBe(true);

    for (let i = 0; i < 23; i += 1) click(button("Add Step"));
    expect(stepCards(view.container)).toHaveLength(24);
    expect(view.action.type === "multi_action" && view.action.steps.length).toBe(24);
    expect(button("Add Step").disabled).toBe(true);
    expect(stepCards(view.container)[23].querySelector("h4")?.textContent).toBe("Step 24");

    click(button("Remove Step", stepCards(view.container)[5]));
    expect(stepCards(view.container)).toHaveLength(23);
    expect(button("Add Step").disabled).toBe(false);
  });

  it("clamps a typed delay, reads an emptied one as 0, and keeps the delay when the step type changes", () => {
    const view = mount({ userVariableNames: VARIABLES });
    choose(field<HTMLSelectElement>("Tap action"), "multi_action");
    const delay = field("Delay before step (ms)");
    const stepsOf = () => (view.action.type === "multi_action" ? view.action.steps : []);
    for (const [text, stored] of [
      ["70000", 60000],
      ["12.7", 12],
      ["-5", 0],
      ["", 0],
      ["1500", 1500],
    ] as const) {
      type(delay, text);
      expect(stepsOf()[0].delayMs).toBe(stored);
    }
    type(delay, "70000");
    expect(delay.value).toBe("60000");

    choose(field<HTMLSelectElement>("Step action"), "set_variable");
    expect(stepsOf()[0]).toStrictEqual({ delayMs: 60000, action: { type: "set_variable", name: "MODE", value: "" } });
  });

  it("edits the two sequences of a switch apart", () => {
    const view = mount();
    choose(field<HTMLSelectElement>("Tap action"), "multi_action_switch");
    const state = view.container.querySelector("fieldset")!;
    expect(state.querySelector("legend")?.textContent).toBe("Initial switch state");
    const radio = (text: string) =>
      Array.from(state.querySelectorAll("label")).find((label) => label.textContent === text)!.querySelector("input")!;
    const offText = "Off (first press executes ON sequence)";
    const onText = "On (first press executes OFF sequence)";
    expect([radio(offText).checked, radio(onText).checked]).toEqual([true, false]);
    const [on, off] = Array.from(view.container.querySelectorAll<HTMLElement>(".step-section"));
    expect(on.querySelector("h3")?.textContent).toBe("ON Sequence");
    expect(off.querySelector("h3")?.textContent).toBe("OFF Sequence");

    click(button("Add Step", off));
    click(button("Add Step", off));
    choose(field<HTMLSelectElement>("Step action", on), "brightness_adjust");
    click(radio(onText));
    const action = view.action;
    if (action.type !== "multi_action_switch") throw new Error(action.type);
    expect(action.initialStateOn).toBe(true);
    expect(action.onSteps).toStrictEqual([{ delayMs: 0, action: { type: "brightness_adjust", delta: 10 } }]);
    expect(action.offSteps).toHaveLength(3);
    expect([radio(offText).checked, radio(onText).checked]).toEqual([false, true]);
  });
});

describe("sequences nested in a step", () => {
  const inner: GridAction = {
    type: "multi_action",
    steps: [
      { delayMs: 0, action: { type: "open_url", url: "https://a.test" } },
      { delayMs: 10, action: { type: "none" } },
      { delayMs: 20, action: { type: "brightness_set", value: 40 } },
    ],
  };
  const innerSwitch: GridAction = {
    type: "multi_action_switch",
    onSteps: [{ delayMs: 0, action: { type: "none" } }],
    offSteps: [
      { delayMs: 0, action: { type: "none" } },
      { delayMs: 5, action: inner },
    ],
    initialStateOn: true,
  };
  const outer: GridAction = {
    type: "multi_action",
    steps: [
      { delayMs: 100, action: inner },
      { delayMs: 0, action: innerSwitch },
      { delayMs: 0, action: { type: "brightness_adjust", delta: 5 } },
    ],
  };

  it("shows each read-only with its step count, and keeps it exactly through other edits", () => {
    const view = mount({ action: outer });
    const [first, second, third] = stepCards(view.container);
    expect(first.querySelector(".step-nested")?.textContent).toBe("Sequence (3 steps) — not editable here");
    expect(second.querySelector(".step-nested")?.textContent).toBe("Switch (ON 1 step, OFF 2 steps) — not editable here");
    expect(third.querySelector(".step-nested")).toBeNull();
    // Only the delay and the type choice: nothing of the nested steps can be edited here.
    expect(Array.from(first.querySelectorAll("input, select")).map((control) => control.id)).toEqual([
      field("Delay before step (ms)", first).id,
      field("Step action", first).id,
    ]);
    const kind = field<HTMLSelectElement>("Step action", first);
    expect(kind.value).toBe("multi_action");
    expect([kind.selectedOptions[0].text, kind.selectedOptions[0].disabled]).toEqual(["Multi action (sequence)", true]);
    expect(field<HTMLSelectElement>("Step action", second).selectedOptions[0].text).toBe("Multi action switch (toggle)");

    type(field("Delay before step (ms)", first), "250");
    type(field("Brightness delta (-100 to 100)", third), "-20");
    click(button("Add Step"));
    expect(view.action).toStrictEqual({
      type: "multi_action",
      steps: [
        { delayMs: 250, action: inner },
        { delayMs: 0, action: innerSwitch },
        { delayMs: 0, action: { type: "brightness_adjust", delta: -20 } },
        { delayMs: 0, action: { type: "none" } },
      ],
    });
  });

  it("is replaced only when its step action is chosen anew", () => {
    const view = mount({
      action: {
        type: "multi_action_switch",
        onSteps: [{ delayMs: 7, action: inner }],
        offSteps: [{ delayMs: 0, action: { type: "none" } }],
        initialStateOn: false,
      },
    });
    const [on] = Array.from(view.container.querySelectorAll<HTMLElement>(".step-section"));
    expect(on.querySelector(".step-nested")?.textContent).toBe("Sequence (3 steps) — not editable here");
    choose(field<HTMLSelectElement>("Step action", on), "brightness_set");
    const { action } = view;
    expect(action.type === "multi_action_switch" && action.onSteps).toStrictEqual([
      { delayMs: 7, action: { type: "brightness_set", value: 50 } },
    ]);
    expect(on.querySelector(".step-nested")).toBeNull();
  });
});

describe("fields", () => {
  it("keeps the arguments as typed and starts again from the list on another gesture", () => {
    const view = mount({ action: { type: "launch_app", command: "app", args: ["x"] } });
    const args = field("Arguments (comma-separated)");
    expect(args.value).toBe("x");
    type(args, "--flag, value,");
    expect(args.value).toBe("--flag, value,");
    expect(view.action).toStrictEqual({ type: "launch_app", command: "app", args: ["--flag", "value"] });

    choose(field<HTMLSelectElement>("Trigger setup"), "release");
    choose(field<HTMLSelectElement>("Trigger setup"), "tap");
    expect(field("Arguments (comma-separated)").value).toBe("--flag, value");
  });

  it("takes a browsed command path and keeps the command when the dialog gives none", async () => {
    const answers: (string | null)[] = ["/usr/bin/htop", null, ""];
    const view = mount({
      action: { type: "launch_app", command: "old", args: ["-a"] },
      overrides: { pickLaunchCommandPath: async () => answers.shift() ?? null },
    });
    for (const expected of ["/usr/bin/htop", "/usr/bin/htop", "/usr/bin/htop"]) {
      await act(async () => button("Browse...").click());
      expect(view.action).toStrictEqual({ type: "launch_app", command: expected, args: ["-a"] });
    }
  });

  it("reads brightness fields as numbers with no range applied, empty as 0", () => {
    const view = mount({ action: { type: "brightness_adjust", delta: 10 } });
    const delta = field("Brightness delta (-100 to 100)");
    for (const [text, stored] of [["-150", -150], ["", 0], ["7.5", 7.5]] as const) {
      type(delta, text);
      expect(view.action).toStrictEqual({ type: "brightness_adjust", delta: stored });
    }
  });

  it("normalises a typed variable name and cuts the value", () => {
    const view = mount({ action: { type: "set_variable", name: "", value: "" }, userVariableNames: VARIABLES });
    type(field("Variable Name"), "my flag-2");
    type(field("Variable Value"), "v".repeat(5000));
    expect(view.action).toStrictEqual({ type: "set_variable", name: "MYFLAG2", value: "v".repeat(4096) });
    const pick = view.container.querySelector<HTMLSelectElement>('select[aria-label="Pick user variable"]')!;
    choose(pick, "SCENE");
    expect(view.action).toStrictEqual({ type: "set_variable", name: "SCENE", value: "v".repeat(4096) });
  });
});

describe("open_url from the asset picker and uploads", () => {
  it("puts the asset's absolute address on the local server, and keeps a direct URL", () => {
    const picker = vi.fn();
    const view = mount({ action: { type: "open_url", url: "https://old.test" }, overrides: { openAssetUrlPicker: picker } });
    click(button("Pick Asset"));
    expect(picker).toHaveBeenCalledWith("Choose URL Or Asset", "https://old.test", expect.any(Function));
    const onSelect = picker.mock.calls[0][2] as (value: string) => void;
    act(() => onSelect("/media/photos/cat.png"));
    expect(view.action).toStrictEqual({ type: "open_url", url: `${BASE}/media/photos/cat.png` });
    act(() => onSelect("https://example.com/page"));
    expect(view.action).toStrictEqual({ type: "open_url", url: "https://example.com/page" });
  });

  // The panel only says which action the files are for; the model writes the URL once the
  // upload is done (and only while that action is still there).
  it("hands the chosen files to the upload with the action they are for, writes nothing itself, and resets the chooser", async () => {
    const upload = vi.fn(async (_files: FileList | File[] | null, _step?: StepPlace) => undefined);
    const file = new File(["x"], "up.mp4", { type: "video/mp4" });
    const chooseFile = async (input: HTMLInputElement) => {
      let chosen = "C:\\fakepath\\up.mp4";
      Object.defineProperty(input, "files", { configurable: true, get: () => [file] });
      Object.defineProperty(input, "value", { configurable: true, get: () => chosen, set: (text: string) => (chosen = text) });
      await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
      return chosen;
    };
    const openUrl: GridLeafAction = { type: "open_url", url: "https://keep.test" };
    const gesture = mount({ action: openUrl, overrides: { uploadAssetForUrlField: upload } });
    const input = gesture.container.querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(input.accept).toBe("image/*,video/*");
    expect(await chooseFile(input)).toBe("");
    expect(upload.mock.calls).toEqual([[[file]]]);
    expect(gesture.action).toStrictEqual(openUrl);
    unmountTestRoot();

    const steps = (...actions: GridLeafAction[]) => actions.map((action) => ({ delayMs: 0, action }));
    const sequences = mount({
      action: { type: "multi_action_switch", initialStateOn: false, onSteps: steps(openUrl), offSteps: steps({ type: "none" }, openUrl) },
      overrides: { uploadAssetForUrlField: upload },
    });
    const inputs = Array.from(sequences.container.querySelectorAll<HTMLInputElement>('input[type="file"]'));
    expect(inputs).toHaveLength(2);
    await chooseFile(inputs[1]);
    await chooseFile(inputs[0]);
    expect(upload.mock.calls.slice(1)).toEqual([
      [[file], { list: "offSteps", position: 1 }],
      [[file], { list: "onSteps", position: 0 }],
    ]);
  });
});

describe("controls", () => {
  const switchWithEverything: GridAction = {
    type: "multi_action_switch",
    initialStateOn: false,
    onSteps: [
      { delayMs: 0, action: { type: "launch_app", command: "a", args: [] } },
      { delayMs: 5, action: { type: "open_url", url: "https://a.test" } },
    ],
    offSteps: [
      { delayMs: 0, action: { type: "set_variable", name: "MODE", value: "1" } },
      { delayMs: 0, action: { type: "run_script", scriptId: "s-1" } },
      { delayMs: 0, action: { type: "brightness_set", value: 3 } },
    ],
  };

  it("ties every field to a label, with unique ids", () => {
    const view = mount({ action: switchWithEverything, scripts: SCRIPTS, userVariableNames: VARIABLES });
    const controls = Array.from(view.container.querySelectorAll<HTMLElement>("input:not([type=file]), select"));
    expect(controls.length).toBeGreaterThan(15);
    const ids = controls.map((control) => control.id).filter((id) => id !== "");
    expect(new Set(ids).size).toBe(ids.length);
    for (const control of controls) {
      const label = control.id === "" ? control.closest("label") : view.container.querySelector(`label[for="${control.id}"]`);
      expect(label !== null || control.getAttribute("aria-label") !== null, control.id || control.outerHTML).toBe(true);
    }
  });

  it("disables every control while editing is off", () => {
    const view = mount({ action: switchWithEverything, scripts: SCRIPTS, userVariableNames: VARIABLES, disabled: true });
    const controls = Array.from(view.container.querySelectorAll<HTMLInputElement>("input, select, button"));
    expect(controls.length).toBeGreaterThan(20);
    for (const control of controls) expect(control.disabled, control.id || control.textContent).toBe(true);
  });
});
