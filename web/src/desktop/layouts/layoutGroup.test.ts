import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GridAction, GridButton, GridLayoutStore, SavedGridLayout } from "../../lib/types";
import { standInLinks } from "../shared/links";
import { createFakeEnv, deferred, type FakeEnv } from "../shared/testEnv";
import type { AssetUrlPickerTarget, MediaAsset } from "../shared/types";
import { key, none, saved, storeOf } from "./layoutFixtures";
import { createLayoutGroup, type LayoutGroup } from "./layoutGroup";
import { activeLayoutNameOf, LAYOUT_SYNC_TEXT, layoutSyncStateOf } from "./layoutRules";

// set_grid_layouts as the program answers it: the store sent, except that a store whose active
// id is still the base the editor names, or that no longer holds the base's layout, keeps an
// active layout the program chose since.
function storedBy(current: GridLayoutStore, args: Record<string, unknown>): GridLayoutStore {
  const sent = structuredClone(args.store as GridLayoutStore);
  const base = args.baseActiveLayoutId;
  const holds = (id: unknown) => sent.layouts.some((item) => item.id === id);
  const switched = typeof base === "string" && current.activeLayoutId !== base;
  if (switched && (sent.activeLayoutId === base || !holds(base)) && holds(current.activeLayoutId)) {
    sent.activeLayoutId = current.activeLayoutId;
  }
  return sent;
}

interface Harness {
  env: FakeEnv;
  group: LayoutGroup;
  // What the fake desktop program holds; set_grid_layouts replaces it.
  server: { store: GridLayoutStore };
  pickers: AssetUrlPickerTarget[];
  saves(): GridLayoutStore[];
  state(): ReturnType<LayoutGroup["getState"]>;
  layout(id?: string): SavedGridLayout;
  stop(): void;
}

async function setup(initial: GridLayoutStore = storeOf(saved("a", "Alpha", 4, 4), saved("b", "Beta", 2, 2))): Promise<Harness> {
  const server = { store: structuredClone(initial) };
  const env = createFakeEnv({
    handlers: {
      get_grid_layouts: () => server.store,
      set_grid_layouts: (args) => {
        server.store = storedBy(server.store, args);
        return server.store;
      },
    },
  });
  const pickers: AssetUrlPickerTarget[] = [];
  const links = standInLinks({ requestViewChange: async (view) => env.ui.getState().setActiveView(view) });
  const group = createLayoutGroup(env, links, {
    openAssetUrlPicker: (target) => pickers.push(target),
    uploadAssetsThen: async (files, apply) => {
      if (!files || Array.from(files).length === 0) return false;
      apply({ id: "up.png", fileName: "up.png", folderPath: "", urlPath: "/media/up.png", mimeType: "image/png", sizeBytes: 1, modifiedMs: 1 });
      return true;
    },
    isDesktopShell: () => true,
  });
  const stop = group.getState().startAutosave();
  await group.getState().loadGridLayouts();
  env.ui.getState().setActiveView("layouts");
  group.getState().openLayoutEditor("a");
  const harness: Harness = {
    env,
    group,
    server,
    pickers,
    saves: () => env.callsOf("set_grid_layouts").map((args) => args.store as GridLayoutStore),
    state: () => group.getState(),
    layout: (id = group.getState().selectedLayoutId) => {
      const found = group.getState().gridStore?.layouts.find((item) => item.id === id);
      if (!found) throw new Error(`no layout ${id}`);
      return found;
    },
    stop,
  };
  return harness;
}

const labelsOf = (layout: SavedGridLayout) => layout.layout.buttons.map((button) => button.label);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("automatic save", () => {
  it("saves once, 650 ms after the last of a run of keystrokes, and shows no notice", async () => {
    const h = await setup();
    h.state().selectGridKey(1);
    for (const text of ["S", "St", "Sta", "Stage"]) {
      h.state().setSelectedButtonLabel(text);
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(h.saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(449);
    expect(h.saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.saves()).toHaveLength(1);
    expect(h.saves()[0].layouts[0].layout.buttons[1].label).toBe("Stage");
    expect(h.state()).toMatchObject({ isGridDirty: false, isSavingGrid: false, gridNotice: "", gridError: "" });
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.saves()).toHaveLength(1);
  });

  it("sends every field it does not edit back as it was loaded", async () => {
    const initial = storeOf(saved("a", "Alpha", 1, 1));
    initial.layouts[0].layout.buttons[0].interactions.onPress = { type: "brightness_set", value: 20 };
    const h = await setup(initial);
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Changed");
    await vi.advanceTimersByTimeAsync(650);
    const expected = structuredClone(initial);
    expected.layouts[0].layout.buttons[0].label = "Changed";
    expect(h.saves()[0]).toEqual(expected);
  });

  // Keys as the program stores them, each at a limit it accepts; none is touched by the edit.
  const step = (delayMs: number, action: GridAction) => ({ delayMs, action });
  const openUrl: GridAction = { type: "open_url", url: "https://example.test" };
  const nestSix = (depth: number): GridAction =>
    depth === 0 ? { type: "brightness_set", value: 5 } : { type: "multi_action", steps: [step(depth, nestSix(depth - 1))] };
  const accepted: [string, GridButton][] = [
    ["a label of 20 astral characters", key("😀".repeat(20))],
    ["a label of 32 characters, 16 of them astral", key(`${"a".repeat(16)}${"𝄞".repeat(16)}`)],
    [
      "a sequence nested in a step",
      key("Nested", {
        action: {
          type: "multi_action",
          steps: [
            step(250, { type: "multi_action", steps: [step(0, openUrl), step(10, none), step(20, { type: "brightness_set", value: 40 })] }),
            step(0, none),
          ],
        },
      }),
    ],
    [
      "a switch nested in a step of a hold",
      key("Switch", {
        interactions: {
          onTap: null,
          onDoubleTap: null,
          onHold: {
            type: "multi_action",
            steps: [
              step(5, { type: "multi_action_switch", onSteps: [step(0, openUrl)], offSteps: [step(1, none), step(2, none)], initialStateOn: true }),
            ],
          },
          onPress: null,
          onRelease: null,
        },
      }),
    ],
    ["sequences nested six deep", key("Deep", { action: nestSix(6) })],
    [
      "a set_variable name in lower case between blanks",
      key("Var", { action: { type: "set_variable", name: " my_var ", value: "𝄞".repeat(4096) } }),
    ],
    [
      "24 steps at the longest delay",
      key("Long", { action: { type: "multi_action", steps: Array.from({ length: 24 }, () => step(60000, openUrl)) } }),
    ],
    [
      "a command with 12 arguments",
      key("App", { action: { type: "launch_app", command: "app", args: Array.from({ length: 12 }, (_, i) => `-${i}`) } }),
    ],
    [
      "brightness at the ends of its ranges",
      key("Bright", {
        action: { type: "brightness_adjust", delta: -100 },
        interactions: {
          onTap: { type: "brightness_adjust", delta: -100 },
          onDoubleTap: { type: "brightness_adjust", delta: 100 },
          onHold: { type: "brightness_set", value: 0 },
          onPress: { type: "brightness_set", value: 100 },
          onRelease: null,
        },
      }),
    ],
    ["a script id of 120 astral characters", key("Script", { action: { type: "run_script", scriptId: "😀".repeat(120) } })],
    [
      "a style at its limits",
      key("Style", {
        style: {
          backgroundColor: "😀".repeat(32),
          backgroundMediaUrl: `/media/${"𝄞".repeat(2041)}`,
          titleHorizontalAlign: "left",
          titleVerticalAlign: "bottom",
          titleFontSize: 72,
        },
      }),
    ],
  ];

  it.each(accepted)("saves %s back unchanged after an edit of another key", async (_, stored) => {
    const initial = storeOf(saved("a", "Alpha", 2, 1));
    initial.layouts[0].layout.buttons[1] = stored;
    const h = await setup(initial);
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Changed");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(1);
    expect(h.saves()[0].layouts[0].layout.buttons[1]).toStrictEqual(stored);
    const expected = structuredClone(initial);
    expected.layouts[0].layout.buttons[0].label = "Changed";
    expect(h.saves()[0]).toStrictEqual(expected);
  });

  it("does not save outside the editor subview", async () => {
    const h = await setup();
    await h.state().requestLayoutSubview("manage");
    h.state().updateGridStore((store) => ({ ...store }));
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.saves()).toHaveLength(0);
    expect(h.state().isGridDirty).toBe(true);
    h.state().openLayoutEditor("a");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(1);
  });

  it("is cancelled when stopped", async () => {
    const h = await setup();
    h.state().updateGridStore((store) => ({ ...store }));
    h.stop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.saves()).toHaveLength(0);
  });
});

describe("a failed silent save", () => {
  it("leaving the editor stores pending edits first, without a notice", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Flushed");
    await h.state().requestLayoutSubview("manage");
    expect(h.saves()).toHaveLength(1);
    expect(h.state()).toMatchObject({ layoutSubview: "manage", isLayoutEditMode: false, isGridDirty: false, gridNotice: "" });
    expect(h.server.store.layouts[0].layout.buttons[0].label).toBe("Flushed");
  });
});

describe("edits made while a save is in flight", () => {
  it("are kept over the save's answer and saved 650 ms later", async () => {
    const h = await setup();
    const slow = (args: Record<string, unknown>) =>
      new Promise((done) => setTimeout(() => done(args.store), 1000));
    h.env.handlers.set_grid_layouts = slow;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("First");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.state().isSavingGrid).toBe(true);

    h.state().setSelectedButtonLabel("Second");
    h.state().selectGridKey(2);
    h.state().setButtonBackgroundColor("#ff0000");
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.saves()[0].layouts[0].layout.buttons[0].label).toBe("First");
    expect(h.state()).toMatchObject({ isSavingGrid: false, isGridDirty: true });
    expect(h.layout("a").layout.buttons[0].label).toBe("Second");
    expect(h.layout("a").layout.buttons[2].style.backgroundColor).toBe("#ff0000");

    await vi.advanceTimersByTimeAsync(649);
    expect(h.saves()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1 + 1000);
    expect(h.saves()).toHaveLength(2);
    expect(h.saves()[1].layouts[0].layout.buttons[0].label).toBe("Second");
    expect(h.saves()[1].layouts[0].layout.buttons[2].style.backgroundColor).toBe("#ff0000");
    expect(h.state().isGridDirty).toBe(false);
  });

  it("keep what the answer changed that the user did not touch", async () => {
    const h = await setup();
    const answer = deferred<GridLayoutStore>();
    h.env.handlers.set_grid_layouts = () => answer.promise;
    h.state().selectGridKey(0);
    const activating = h.state().markLayoutActive("b");
    h.state().setSelectedButtonLabel("During");
    const sent = h.saves()[0];
    // The program answers with the store it kept; here it also trimmed a name.
    answer.resolve({ ...sent, layouts: sent.layouts.map((item) => ({ ...item, name: item.name.trim() })) });
    await activating;
    expect(h.state().gridStore?.activeLayoutId).toBe("b");
    expect(h.layout("a").layout.buttons[0].label).toBe("During");
    expect(h.state()).toMatchObject({ isGridDirty: true, gridNotice: "\"Beta\" is now active for connected clients." });
  });

  it("are saved in turn when the save fails", async () => {
    const h = await setup();
    const answer = deferred<GridLayoutStore>();
    h.env.handlers.set_grid_layouts = () => answer.promise;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("");
    await vi.advanceTimersByTimeAsync(650);
    h.state().setSelectedButtonLabel("Fixed");
    answer.reject("Button label cannot be empty.");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ gridError: "Could not save layouts.", autosaveFailed: false, isGridDirty: true });
    h.env.handlers.set_grid_layouts = (args) => args.store;
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(2);
    expect(h.saves()[1].layouts[0].layout.buttons[0].label).toBe("Fixed");
    expect(h.state()).toMatchObject({ gridError: "", isGridDirty: false });
  });

  it("a save that succeeds clears the refusal of an earlier one that was still in flight", async () => {
    const h = await setup();
    const answers = [deferred<GridLayoutStore>(), deferred<GridLayoutStore>()];
    h.env.handlers.set_grid_layouts = () => answers[h.saves().length - 1].promise;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("");
    await vi.advanceTimersByTimeAsync(650);
    h.state().setSelectedButtonLabel("Fixed");
    // Leaving the editor while the refused save runs sends the fixed copy behind it.
    const leaving = h.state().requestLayoutSubview("manage");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saves()).toHaveLength(2);
    answers[0].reject("Button label cannot be empty.");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state()).toMatchObject({ gridError: "Could not save layouts.", gridSaveFailed: true });
    answers[1].resolve(h.saves()[1]);
    await leaving;
    expect(h.state()).toMatchObject({ gridError: "", gridSaveFailed: false, isGridDirty: false, layoutSubview: "manage" });
  });

  it("made during a flush are stored before the editor is left", async () => {
    const h = await setup();
    h.env.handlers.set_grid_layouts = (args) => new Promise((done) => setTimeout(() => done(args.store), 100));
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("One");
    const leaving = h.state().requestLayoutSubview("manage");
    h.state().setSelectedButtonLabel("Two");
    await vi.advanceTimersByTimeAsync(300);
    await leaving;
    expect(h.saves().map((store) => store.layouts[0].layout.buttons[0].label)).toEqual(["One", "Two"]);
    expect(h.state()).toMatchObject({ layoutSubview: "manage", isGridDirty: false });
  });
});

describe("the flush before the program ends", () => {
  it("stores an edit typed less than 650 ms before, and what an outside view left unsaved", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Late");
    await vi.advanceTimersByTimeAsync(300);
    expect(await h.state().flushForExit()).toBe(true);
    expect(h.saves()).toHaveLength(1);
    expect(h.server.store.layouts[0].layout.buttons[0].label).toBe("Late");
    expect(h.state().isGridDirty).toBe(false);

    // Outside the editor the autosave does not run; the flush stores the copy all the same.
    await h.state().requestLayoutSubview("manage");
    h.env.ui.getState().setActiveView("assets");
    h.state().updateGridStore((copy) => ({ ...copy, layouts: copy.layouts.slice(0, 1) }));
    expect(await h.state().flushForExit()).toBe(true);
    expect(h.server.store.layouts.map((item) => item.id)).toEqual(["a"]);
    // Nothing pending: nothing sent.
    expect(await h.state().flushForExit()).toBe(true);
    expect(h.saves()).toHaveLength(2);
  });

  it("waits for a save in flight, then stores the edits made while it ran", async () => {
    const h = await setup();
    const answer = deferred<GridLayoutStore>();
    h.env.handlers.set_grid_layouts = () => answer.promise;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("First");
    await vi.advanceTimersByTimeAsync(650);
    h.state().setSelectedButtonLabel("Second");
    let flushed: boolean | null = null;
    void h.state().flushForExit().then((ok) => (flushed = ok));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.saves()).toHaveLength(1);
    h.env.handlers.set_grid_layouts = (args) => args.store;
    answer.resolve(h.saves()[0]);
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(true);
    expect(h.saves().map((store) => store.layouts[0].layout.buttons[0].label)).toEqual(["First", "Second"]);
    expect(h.state().isGridDirty).toBe(false);
  });

  it("sends a copy the automatic save saw refused once more, not in a loop, and answers false", async () => {
    const h = await setup();
    h.env.handlers.set_grid_layouts = () => Promise.reject("Button label cannot be empty.");
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.state().autosaveFailed).toBe(true);
    expect(await h.state().flushForExit()).toBe(false);
    expect(h.saves()).toHaveLength(2);
    expect(h.state()).toMatchObject({ isGridDirty: true, gridError: "Could not save layouts." });
  });
});

describe("copies handed to the program as they change", () => {
  const labelOf = (args: Record<string, unknown>) => (args.store as GridLayoutStore).layouts[0].layout.buttons[0].label;

  it("hands each copy with unstored edits over at once, one at a time and the newest next, never a copy a save carries", async () => {
    const h = await setup();
    const answers: ReturnType<typeof deferred>[] = [];
    h.env.handlers.hold_grid_layouts = () => {
      const answer = deferred();
      answers.push(answer);
      return answer.promise;
    };
    const stopHandOff = h.state().startCopyHandOff();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("O");
    expect(h.env.callsOf("hold_grid_layouts").map(labelOf)).toEqual(["O"]);
    expect(h.env.callsOf("hold_grid_layouts")[0].baseActiveLayoutId).toBe("a");
    h.state().setSelectedButtonLabel("On");
    h.state().setSelectedButtonLabel("One");
    answers[0].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.env.callsOf("hold_grid_layouts").map(labelOf)).toEqual(["O", "One"]);
    answers[1].resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    // The automatic save carries the copy; once it stored it, nothing is handed over.
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(1);
    expect(h.state().isGridDirty).toBe(false);
    expect(h.env.callsOf("hold_grid_layouts")).toHaveLength(2);
    stopHandOff();
    h.state().setSelectedButtonLabel("Two");
    expect(h.env.callsOf("hold_grid_layouts")).toHaveLength(2);
  });

  it("hands over a copy whose save failed, which the save had carried instead", async () => {
    const h = await setup();
    const held = deferred();
    h.env.handlers.hold_grid_layouts = () => held.promise;
    h.env.handlers.set_grid_layouts = () => Promise.reject("No space left on device");
    h.state().startCopyHandOff();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("A");
    h.state().setSelectedButtonLabel("AB");
    // The automatic save carries "AB" while the hand-off of "A" is still under way.
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(1);
    expect(h.env.callsOf("hold_grid_layouts").map(labelOf)).toEqual(["A"]);
    h.env.handlers.hold_grid_layouts = () => null;
    held.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.env.callsOf("hold_grid_layouts").map(labelOf)).toEqual(["A", "AB"]);
  });

  it("waits as long as the last hand-off took before the next", async () => {
    const h = await setup();
    h.env.handlers.hold_grid_layouts = () => {
      h.env.clock += 40;
      return null;
    };
    h.state().startCopyHandOff();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("A");
    await vi.advanceTimersByTimeAsync(0);
    h.state().setSelectedButtonLabel("AB");
    await vi.advanceTimersByTimeAsync(39);
    expect(h.env.callsOf("hold_grid_layouts").map(labelOf)).toEqual(["A"]);
    h.env.clock += 40;
    await vi.advanceTimersByTimeAsync(1);
    expect(h.env.callsOf("hold_grid_layouts").map(labelOf)).toEqual(["A", "AB"]);
  });
});

describe("closing the window while edits are not stored", () => {
  it("Close and Discard drops the edits here and in the program, then closes the window", async () => {
    const h = await setup();
    h.env.handlers.hold_grid_layouts = () => null;
    h.state().startCopyHandOff();
    const refuse = () => Promise.reject("Button 1 label cannot be empty.");
    h.env.handlers.set_grid_layouts = refuse;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("");
    await vi.advanceTimersByTimeAsync(650);
    h.state().selectGridKey(1);
    h.state().setSelectedButtonLabel("Renamed second");
    expect(await h.state().flushForExit()).toBe(false);
    h.state().openExitConfirm();
    h.state().keepEditing();
    expect(h.state()).toMatchObject({ isExitConfirmOpen: false, isGridDirty: true });
    expect(h.env.windowCloses).toBe(0);

    h.state().openExitConfirm();
    await h.state().closeAndDiscard();
    expect(h.env.callsOf("hold_grid_layouts").at(-1)).toEqual({ store: null });
    expect(h.env.windowCloses).toBe(1);
    expect(labelsOf(h.layout("a")).slice(0, 2)).toEqual(["Key 1", "Key 2"]);
    expect(h.state()).toMatchObject({ isExitConfirmOpen: false, isGridDirty: false, gridSaveFailed: false, gridError: "" });
    // The window's flush then finds nothing to store.
    expect(await h.state().flushForExit()).toBe(true);
  });
});

describe("creating a layout", () => {
  it("proposes the next name and copies the open layout to the end, unsaved until 650 ms later", async () => {
    const h = await setup();
    h.state().openLayoutEditor("b");
    h.state().selectGridKey(1);
    h.state().setEditorTrigger("hold");
    await vi.advanceTimersByTimeAsync(0);
    h.state().openCreateLayoutModal();
    expect(h.state()).toMatchObject({ isCreateLayoutModalOpen: true, newLayoutName: "Layout 3" });
    h.state().createLayout("  Fresh  ");
    const state = h.state();
    const created = state.gridStore!.layouts[2];
    expect(created.name).toBe("Fresh");
    expect(created.id).not.toBe("b");
    expect(created.layout).toEqual(h.layout("b").layout);
    expect(created.layout).not.toBe(h.layout("b").layout);
    expect(state).toMatchObject({
      selectedLayoutId: created.id,
      layoutSubview: "editor",
      isLayoutEditMode: true,
      selectedGridIndex: null,
      activeEditorPanel: "design",
      editorTrigger: "hold",
      gridNotice: "New layout created.",
      isCreateLayoutModalOpen: false,
      newLayoutName: "",
    });
    expect(state.gridStore!.activeLayoutId).toBe("a");
    expect(h.saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(650);
    expect(h.server.store.layouts.map((item) => item.name)).toEqual(["Alpha", "Beta", "Fresh"]);
    expect(h.state()).toMatchObject({ selectedLayoutId: created.id, gridNotice: "New layout created." });
  });

  it.each([
    ["", "Layout 3"],
    ["   ", "Layout 3"],
    // The program's white space, which trim() does not all take (U+0085), and no more (U+FEFF).
    ["\u0085", "Layout 3"],
    ["\u0085\u2028Fresh\u0085 ", "Fresh"],
    ["\ufeffFresh", "\ufeffFresh"],
  ])("names a layout created from %j %s", async (name, expected) => {
    const h = await setup();
    h.state().createLayout(name);
    expect(h.state().gridStore!.layouts[2].name).toBe(expected);
  });

  it("does nothing without a working copy and refuses a copy without layouts", async () => {
    const env = createFakeEnv();
    const group = createLayoutGroup(env, standInLinks());
    group.getState().openCreateLayoutModal();
    expect(group.getState().newLayoutName).toBe("Layout 1");
    group.getState().createLayout("X");
    expect(group.getState().gridStore).toBeNull();
    group.setState({ gridStore: { version: 1, activeLayoutId: "", layouts: [] } });
    group.getState().createLayout("X");
    expect(group.getState().gridError).toBe("No base layout is available to clone.");
    expect(group.getState().gridStore!.layouts).toHaveLength(0);
  });

  it("cuts a typed name to 48 characters, an astral character counting one", async () => {
    const h = await setup();
    h.state().setNewLayoutName(`${"x".repeat(47)}😀tail`);
    expect(h.state().newLayoutName).toBe(`${"x".repeat(47)}😀`);
    h.state().setNewLayoutName("😀".repeat(50));
    expect(h.state().newLayoutName).toBe("😀".repeat(48));
  });
});

describe("renaming", () => {
  it.each([
    ["  Stage Left  ", "Stage Left", ""],
    [`${"n".repeat(47)} tail`, "n".repeat(47), ""],
    ["   ", "Alpha", "Layout name cannot be empty."],
    ["", "Alpha", "Layout name cannot be empty."],
    ["\u0085Stage\u0085", "Stage", ""],
    ["\u0085 \u3000", "Alpha", "Layout name cannot be empty."],
  ])("%j gives the name %j (dialog error %j)", async (text, name, error) => {
    const h = await setup();
    expect(h.state().renameSelectedLayout(text)).toBe(error);
    expect(h.layout("a").name).toBe(name);
    expect(h.state().isGridDirty).toBe(error === "");
  });
});

describe("grid size", () => {
  it.each([
    ["3", "2", 3, 2, ["Key 1", "Key 2", "Key 3", "Key 4", "Key 5", "Key 6"]],
    ["9", "1", 8, 1, ["Key 1", "Key 2", "Key 3", "Key 4", "Key 5", "Key 6", "Key 7", "Key 8"]],
    ["0", "1", 1, 1, ["Key 1"]],
    ["2.7", "1", 2, 1, ["Key 1", "Key 2"]],
    ["", "", 1, 1, ["Key 1"]],
  ])("Apply Size %j x %j on a 4 x 4 layout gives %i x %i", async (columns, rows, expectedColumns, expectedRows, labels) => {
    const h = await setup();
    expect(h.state().applyLayoutSizeFields(columns, rows)).toBe("");
    const { layout } = h.layout("a");
    expect([layout.columns, layout.rows]).toEqual([expectedColumns, expectedRows]);
    expect(labelsOf(h.layout("a"))).toEqual(labels);
  });

  it("refuses fields that are no numbers and changes nothing", async () => {
    const h = await setup();
    expect(h.state().applyLayoutSizeFields("abc", "2")).toBe("Columns and rows must be valid numbers.");
    expect(h.layout("a").layout.columns).toBe(4);
    expect(h.state().isGridDirty).toBe(false);
  });

  it("grows a 2 x 2 layout to 3 x 2 with Button 5 and Button 6, without actions", async () => {
    const h = await setup();
    h.state().openLayoutEditor("b");
    h.state().updateSelectedLayoutDimensions(3, 2);
    const { layout } = h.layout("b");
    expect(labelsOf(h.layout("b"))).toEqual(["Key 1", "Key 2", "Key 3", "Key 4", "Button 5", "Button 6"]);
    expect(layout.buttons[5]).toEqual(key("Button 6"));
  });

  it("moves the selected key to the last one that remains", async () => {
    const h = await setup();
    h.state().selectGridKey(15);
    h.state().updateSelectedLayoutDimensions(2, 2);
    expect(h.state().selectedGridIndex).toBe(3);
  });
});

describe("deleting a layout", () => {
  it("refuses to delete the last layout", async () => {
    const h = await setup(storeOf(saved("a", "Alpha", 2, 2)));
    h.state().deleteSelectedLayout();
    expect(h.state()).toMatchObject({ gridError: "At least one layout must remain.", isGridDirty: false });
    expect(h.state().gridStore!.layouts).toHaveLength(1);
  });

  it("deleting the active layout makes the first remaining one active and opens it", async () => {
    const h = await setup(storeOf(saved("a", "Alpha", 2, 2), saved("b", "Beta", 2, 2), saved("c", "Gamma", 1, 1)));
    h.state().deleteSelectedLayout();
    expect(h.state().gridStore).toMatchObject({ activeLayoutId: "b" });
    expect(h.state().gridStore!.layouts.map((item) => item.id)).toEqual(["b", "c"]);
    expect(h.state()).toMatchObject({ selectedLayoutId: "b", layoutSubview: "editor", gridNotice: "Layout removed." });
    await vi.advanceTimersByTimeAsync(650);
    expect(h.server.store.activeLayoutId).toBe("b");
    expect(h.state().gridNotice).toBe("Layout removed.");
  });

  it("deleting another layout keeps the active one", async () => {
    const h = await setup(storeOf(saved("a", "Alpha", 2, 2), saved("b", "Beta", 2, 2), saved("c", "Gamma", 1, 1)));
    h.state().openLayoutEditor("c");
    h.state().deleteSelectedLayout();
    expect(h.state().gridStore).toMatchObject({ activeLayoutId: "a" });
    expect(h.state().selectedLayoutId).toBe("a");
  });
});

describe("the sync line", () => {
  it("tells edits waiting for their save, a save in flight, a refused save and stored edits apart", async () => {
    const h = await setup();
    const sync = () => layoutSyncStateOf(h.state());
    expect(sync()).toBe("synced");
    const answer = deferred<GridLayoutStore>();
    h.env.handlers.set_grid_layouts = () => answer.promise;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("");
    expect(sync()).toBe("pending");
    await vi.advanceTimersByTimeAsync(650);
    expect(sync()).toBe("saving");
    answer.reject("Button label cannot be empty.");
    await vi.advanceTimersByTimeAsync(0);
    expect(sync()).toBe("failed");
    // An edit does not make the refused changes saved: they stay unsaved until a save stores them.
    h.state().setSelectedButtonLabel("Fixed");
    expect(sync()).toBe("failed");
    h.env.handlers.set_grid_layouts = (args) => args.store;
    await vi.advanceTimersByTimeAsync(650);
    expect(sync()).toBe("synced");
    expect(LAYOUT_SYNC_TEXT).toEqual({
      saving: "Syncing live changes...",
      failed: "Changes not saved",
      pending: "Unsaved changes",
      synced: "Synced live",
    });
  });

  it("a refused Set As Active is not shown as saved", async () => {
    const h = await setup();
    h.env.handlers.set_grid_layouts = () => Promise.reject("disk full");
    await h.state().markLayoutActive("b");
    expect(layoutSyncStateOf(h.state())).toBe("failed");
  });
});

describe("a save's answer", () => {
  // What the program answers for the store sent, and what the copy then is.
  const cases: { name: string; answer(sent: GridLayoutStore): GridLayoutStore; activeLayoutId: string; alphaName: string }[] = [
    { name: "the store sent: the copy sent stands for it", answer: (sent) => sent, activeLayoutId: "a", alphaName: "Alpha" },
    { name: "its own active layout kept", answer: (sent) => ({ ...sent, activeLayoutId: "b" }), activeLayoutId: "b", alphaName: "Alpha" },
    {
      name: "a name it changed",
      answer: (sent) => ({ ...sent, layouts: sent.layouts.map((item) => (item.id === "a" ? { ...item, name: "Alpha Kept" } : item)) }),
      activeLayoutId: "a",
      alphaName: "Alpha Kept",
    },
  ];
  it.each(cases)("is learned when it is $name", async ({ answer, activeLayoutId, alphaName }) => {
    const h = await setup();
    h.env.handlers.set_grid_layouts = (args) => answer(args.store as GridLayoutStore);
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Typed");
    const sent = h.state().gridStore;
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(1);
    expect(h.state()).toMatchObject({ isSavingGrid: false, isGridDirty: false, gridError: "" });
    expect(h.state().gridStore!.activeLayoutId).toBe(activeLayoutId);
    expect(h.layout("a").name).toBe(alphaName);
    expect(h.layout("a").layout.buttons[0].label).toBe("Typed");
    const unchanged = activeLayoutId === "a" && alphaName === "Alpha";
    expect(h.state().gridStore === sent).toBe(unchanged);
  });
});

describe("the program's switch of the active layout", () => {
  it("survives a save of unrelated edits; the answer becomes the copy's base", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    // A smart-layout rule matched: the program made "b" active.
    h.server.store = { ...h.server.store, activeLayoutId: "b" };
    h.state().setSelectedButtonLabel("Typed");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.env.callsOf("set_grid_layouts")[0]).toMatchObject({ baseActiveLayoutId: "a", store: { activeLayoutId: "a" } });
    expect(h.server.store.activeLayoutId).toBe("b");
    expect(h.server.store.layouts[0].layout.buttons[0].label).toBe("Typed");
    expect(h.state().gridStore!.activeLayoutId).toBe("b");
    expect(activeLayoutNameOf(h.state().gridStore)).toBe("Beta");
    // Switched back by the program; the next save is based on "b" and keeps "a".
    h.server.store = { ...h.server.store, activeLayoutId: "a" };
    h.state().setSelectedButtonLabel("Again");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.env.callsOf("set_grid_layouts")[1]).toMatchObject({ baseActiveLayoutId: "b", store: { activeLayoutId: "b" } });
    expect(h.server.store.activeLayoutId).toBe("a");
    expect(h.state().gridStore!.activeLayoutId).toBe("a");
  });

  it("gives way to the user's Set As Active, stored as sent, and to the deletion of the layout the program has active", async () => {
    const h = await setup(storeOf(saved("a", "Alpha", 1, 1), saved("b", "Beta", 1, 1), saved("c", "Gamma", 1, 1)));
    h.server.store = { ...h.server.store, activeLayoutId: "b" };
    await h.state().markLayoutActive("c");
    expect(h.env.callsOf("set_grid_layouts")[0]).not.toHaveProperty("baseActiveLayoutId");
    expect(h.server.store.activeLayoutId).toBe("c");
    h.state().openLayoutEditor("c");
    h.state().deleteSelectedLayout();
    await vi.advanceTimersByTimeAsync(650);
    expect(h.env.callsOf("set_grid_layouts")[1]).toMatchObject({ baseActiveLayoutId: "c", store: { activeLayoutId: "a" } });
    expect(h.server.store.activeLayoutId).toBe("a");
  });

  it("a deleted layout that the program no longer has active changes no active layout", async () => {
    const h = await setup(storeOf(saved("a", "Alpha", 1, 1), saved("b", "Beta", 1, 1), saved("c", "Gamma", 1, 1)));
    // Switched to "c" by the program; the editor has not heard of it yet and deletes "a".
    h.server.store = { ...h.server.store, activeLayoutId: "c" };
    h.state().deleteSelectedLayout();
    expect(h.state().gridStore!.activeLayoutId).toBe("b");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.server.store.activeLayoutId).toBe("c");
    expect(h.state().gridStore!.activeLayoutId).toBe("c");
    expect(h.state().gridStore!.layouts.map((item) => item.id)).toEqual(["b", "c"]);
    // Known before the deletion, the switch keeps the copy's active layout through it.
    const known = await setup(storeOf(saved("a", "Alpha", 1, 1), saved("b", "Beta", 1, 1), saved("c", "Gamma", 1, 1)));
    known.server.store = { ...known.server.store, activeLayoutId: "c" };
    known.state().checkProgramActiveLayout()("c");
    known.state().deleteSelectedLayout();
    expect(known.state().gridStore!.activeLayoutId).toBe("c");
    await vi.advanceTimersByTimeAsync(650);
    expect(known.env.callsOf("set_grid_layouts")[0]).toMatchObject({ baseActiveLayoutId: "c", store: { activeLayoutId: "c" } });
  });

  it("a reload of the layouts takes the program's active layout as the base", async () => {
    const h = await setup();
    h.server.store = { ...h.server.store, activeLayoutId: "b" };
    await h.state().reloadGridLayouts();
    h.server.store = { ...h.server.store, activeLayoutId: "a" };
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Typed");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.env.callsOf("set_grid_layouts")[0]).toMatchObject({ baseActiveLayoutId: "b" });
    expect(h.server.store.activeLayoutId).toBe("a");
  });
});

describe("the status check of the program's active layout", () => {
  it("shows the program's switch at once, pending edits kept in their place and saved on the new base", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Pending");
    await vi.advanceTimersByTimeAsync(300);
    h.server.store = { ...h.server.store, activeLayoutId: "b" };
    h.state().checkProgramActiveLayout()("b");
    expect(h.state().gridStore!.activeLayoutId).toBe("b");
    expect(activeLayoutNameOf(h.state().gridStore)).toBe("Beta");
    expect(h.state()).toMatchObject({ selectedLayoutId: "a", selectedGridIndex: 0, isGridDirty: true });
    expect(h.layout("a").layout.buttons[0].label).toBe("Pending");
    expect(h.layout("b").layout.buttons[0].label).toBe("Key 1");
    // An edit after the switch goes where it is made, and the save carries both.
    h.state().setSelectedButtonLabel("Pending 2");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.env.callsOf("set_grid_layouts")).toHaveLength(1);
    expect(h.env.callsOf("set_grid_layouts")[0]).toMatchObject({ baseActiveLayoutId: "b", store: { activeLayoutId: "b" } });
    expect(h.server.store.layouts[0].layout.buttons[0].label).toBe("Pending 2");
    expect(h.server.store.activeLayoutId).toBe("b");
    expect(h.state()).toMatchObject({ isGridDirty: false });
  });

  it("keeps the edits made while a save is in flight when a switch arrives between them", async () => {
    const h = await setup();
    const answer = deferred<GridLayoutStore>();
    h.env.handlers.set_grid_layouts = () => answer.promise;
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("First");
    await vi.advanceTimersByTimeAsync(650);
    const check = h.state().checkProgramActiveLayout();
    h.state().setSelectedButtonLabel("Second");
    check("b");
    h.state().selectGridKey(1);
    h.state().setSelectedButtonLabel("Other");
    expect(h.state().gridStore!.activeLayoutId).toBe("b");
    expect(labelsOf(h.layout("a")).slice(0, 2)).toEqual(["Second", "Other"]);
    // The save's answer comes after the check: the program had switched since it stored "First".
    answer.resolve({ ...h.saves()[0], activeLayoutId: "b" });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().gridStore!.activeLayoutId).toBe("b");
    expect(labelsOf(h.layout("a")).slice(0, 2)).toEqual(["Second", "Other"]);
    expect(h.state().isGridDirty).toBe(true);
    h.env.handlers.set_grid_layouts = (args) => {
      h.server.store = storedBy({ ...h.server.store, activeLayoutId: "b" }, args);
      return h.server.store;
    };
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()[1]).toMatchObject({ activeLayoutId: "b" });
    expect(labelsOf(h.saves()[1].layouts[0]).slice(0, 2)).toEqual(["Second", "Other"]);
    expect(h.state().isGridDirty).toBe(false);
  });

  it("drops a check begun before an answer of the program reached the copy", async () => {
    const h = await setup();
    const check = h.state().checkProgramActiveLayout();
    await h.state().reloadGridLayouts();
    check("b");
    expect(h.state().gridStore!.activeLayoutId).toBe("a");
    h.state().checkProgramActiveLayout()("b");
    expect(h.state().gridStore!.activeLayoutId).toBe("b");
  });

  it("takes the program's layouts once when it names a layout the copy does not hold", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Pending");
    h.server.store = { ...h.server.store, activeLayoutId: "z", layouts: [...h.server.store.layouts, saved("z", "Zeta", 1, 1)] };
    h.state().checkProgramActiveLayout()("z");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.env.callsOf("get_grid_layouts")).toHaveLength(2);
    expect(activeLayoutNameOf(h.state().gridStore)).toBe("Zeta");
    expect(h.layout("a").layout.buttons[0].label).toBe("Pending");
    h.state().checkProgramActiveLayout()("gone");
    h.state().checkProgramActiveLayout()("gone");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.env.callsOf("get_grid_layouts")).toHaveLength(3);
    expect(activeLayoutNameOf(h.state().gridStore)).toBe("Zeta");
  });
});

describe("setting the active layout", () => {
  it("tells when the layout already is active, without a save", async () => {
    const h = await setup();
    await h.state().markLayoutActive("a");
    expect(h.state().gridNotice).toBe('"Alpha" is already active.');
    expect(h.saves()).toHaveLength(0);
  });

  it("answers a second click made while the first one's save is in flight once that save answered", async () => {
    const h = await setup(storeOf(saved("a", "Alpha", 1, 1), saved("b", "Beta", 1, 1), saved("c", "Gamma", 1, 1)));
    const answer = deferred<GridLayoutStore>();
    h.env.handlers.set_grid_layouts = () => answer.promise;
    const first = h.state().markLayoutActive("b");
    const second = h.state().markLayoutActive("a");
    const third = h.state().markLayoutActive("c");
    expect(h.saves()).toHaveLength(1);
    h.env.handlers.set_grid_layouts = (args) => {
      h.server.store = storedBy(h.server.store, args);
      return h.server.store;
    };
    h.server.store = { ...h.saves()[0] };
    answer.resolve(h.server.store);
    await Promise.all([first, second, third]);
    expect(h.saves().map((sent) => sent.activeLayoutId)).toEqual(["b", "a", "c"]);
    expect(h.server.store.activeLayoutId).toBe("c");
    expect(h.state().gridStore!.activeLayoutId).toBe("c");
    // Clicked again once stored, the same layout is already active.
    await h.state().markLayoutActive("c");
    expect(h.state().gridNotice).toBe('"Gamma" is already active.');
    expect(h.saves()).toHaveLength(3);
  });

  it("saves the copy with the new active layout and every pending edit", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Pending");
    await h.state().markLayoutActive("b");
    expect(h.saves()).toHaveLength(1);
    expect(h.saves()[0]).toMatchObject({ activeLayoutId: "b" });
    expect(h.saves()[0].layouts[0].layout.buttons[0].label).toBe("Pending");
    expect(h.state()).toMatchObject({
      gridNotice: '"Beta" is now active for connected clients.',
      selectedLayoutId: "b",
      isGridDirty: false,
    });
    expect(h.env.callsOf("set_grid_layouts")).toHaveLength(1);
  });

  it("a refusal shows the fixed text, keeps the copy and lets the automatic save retry", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Pending");
    h.env.handlers.set_grid_layouts = () => {
      throw "disk full";
    };
    await h.state().markLayoutActive("b");
    expect(h.state()).toMatchObject({ gridError: "Could not save layouts.", gridNotice: "", autosaveFailed: false, isGridDirty: true });
    expect(h.state().gridStore!.activeLayoutId).toBe("a");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.saves()).toHaveLength(2);
    expect(h.saves()[1].activeLayoutId).toBe("a");
  });

  it("ignores an id that names no layout", async () => {
    const h = await setup();
    await h.state().markLayoutActive("missing");
    expect(h.saves()).toHaveLength(0);
    expect(h.state().gridNotice).toBe("");
  });
});

describe("design panel", () => {
  it.each([
    ["", 10],
    ["100", 72],
    ["12.9", 12],
    ["9.7", 10],
    ["24", 24],
    ["abc", 16],
  ])("title font size field %j gives %i", async (text, size) => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonFontSize(text);
    expect(h.layout("a").layout.buttons[0].style.titleFontSize).toBe(size);
  });

  it("keeps the first 32 characters of a label without trimming, an astral character counting one", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel(`  ${"a".repeat(29)}😀x`);
    expect(h.layout("a").layout.buttons[0].label).toBe(`  ${"a".repeat(29)}😀`);
  });

  it("choosing a colour clears the media and choosing media clears the colour", async () => {
    const h = await setup();
    h.state().selectGridKey(4);
    h.state().openButtonBackgroundMediaPicker();
    expect(h.pickers[0]).toMatchObject({ title: "Button Background Media", currentValue: "" });
    h.pickers[0].onSelect("/media/photo.png");
    expect(h.layout("a").layout.buttons[4].style).toMatchObject({ backgroundColor: "", backgroundMediaUrl: "/media/photo.png" });
    h.state().setButtonBackgroundColor(`#123456${"x".repeat(40)}`);
    expect(h.layout("a").layout.buttons[4].style).toMatchObject({ backgroundColor: `#123456${"x".repeat(25)}`, backgroundMediaUrl: "" });
    h.state().clearButtonBackground();
    expect(h.layout("a").layout.buttons[4].style).toMatchObject({ backgroundColor: "", backgroundMediaUrl: "" });
  });

  it("sets the deck background through the picker titled for the layout", async () => {
    const h = await setup();
    h.state().setLayoutBackgroundColor("#102030");
    h.state().openLayoutBackgroundMediaPicker();
    expect(h.pickers[0]).toMatchObject({ title: "Layout Background Media", currentValue: "" });
    h.pickers[0].onSelect(`/media/${"v".repeat(3000)}.mp4`);
    const { style } = h.layout("a").layout;
    expect(style.backgroundColor).toBe("");
    expect(style.backgroundMediaUrl).toHaveLength(2048);
  });

  it("a value chosen in a dialog goes to the key it was opened for, after the selection was cleared", async () => {
    const h = await setup();
    h.state().selectGridKey(2);
    h.state().openButtonBackgroundMediaPicker();
    h.state().selectGridKey(5);
    h.state().setEditorTrigger("hold");
    h.state().openAssetUrlPicker("Choose URL Or Asset", "", (value) =>
      h.state().patchSelectedTriggerAction(() => ({ type: "open_url", url: value })),
    );
    h.state().clearGridSelection();
    h.pickers[0].onSelect("/media/a.png");
    h.pickers[1].onSelect("http://127.0.0.1:3875/media/b.png");
    const buttons = h.layout("a").layout.buttons;
    expect(buttons[2].style.backgroundMediaUrl).toBe("/media/a.png");
    expect(buttons[5].interactions.onHold).toEqual({ type: "open_url", url: "http://127.0.0.1:3875/media/b.png" });
    expect(buttons[5].action).toEqual(none);
    expect(h.state().selectedGridIndex).toBeNull();
  });

});

describe("a deleted media asset", () => {
  const asset: MediaAsset = {
    id: "photo.png",
    fileName: "photo.png",
    folderPath: "",
    urlPath: "/media/photo.png",
    mimeType: "image/png",
    sizeBytes: 10,
    modifiedMs: 1,
  };

  it.each([
    ["/media/photo.png", ""],
    ["http://192.168.1.5:3875/media/photo.png", ""],
    ["/media/old-photo.png", "/media/old-photo.png"],
    ["/media/album/photo.png", "/media/album/photo.png"],
  ])("the selected key's media %j becomes %j", async (url, expected) => {
    const h = await setup();
    h.state().selectGridKey(1);
    h.state().openButtonBackgroundMediaPicker();
    h.pickers[0].onSelect(url);
    await vi.advanceTimersByTimeAsync(650);
    h.state().clearSelectedButtonMediaForAsset(asset);
    expect(h.layout("a").layout.buttons[1].style.backgroundMediaUrl).toBe(expected);
    expect(h.state().isGridDirty).toBe(expected === "");
    await vi.advanceTimersByTimeAsync(650);
    expect(h.server.store.layouts[0].layout.buttons[1].style.backgroundMediaUrl).toBe(expected);
  });

  it("without a selected key nothing changes", async () => {
    const h = await setup();
    h.state().clearSelectedButtonMediaForAsset(asset);
    expect(h.state().isGridDirty).toBe(false);
  });
});

describe("function panel operations", () => {
  const steps = (count: number) => Array.from({ length: count }, (_, i) => ({ delayMs: i, action: none }));

  it("bounds a multi action's steps to 1..24 and leaves other actions alone", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().patchSelectedMultiActionSteps(() => steps(3));
    expect(h.state().isGridDirty).toBe(false);
    h.state().patchSelectedTriggerAction(() => ({ type: "multi_action", steps: steps(1) }));
    h.state().patchSelectedMultiActionSteps((list) => [...list, ...steps(30)]);
    const action = h.layout("a").layout.buttons[0].action;
    expect(action.type === "multi_action" && action.steps).toHaveLength(24);
    h.state().patchSelectedMultiActionSteps(() => []);
    expect(h.layout("a").layout.buttons[0].interactions.onTap).toEqual({ type: "multi_action", steps: [{ delayMs: 0, action: none }] });
  });

  it("bounds one sequence of a switch", async () => {
    const h = await setup();
    h.state().selectGridKey(0);
    h.state().setEditorTrigger("double_tap");
    h.state().patchSelectedTriggerAction(() => ({ type: "multi_action_switch", onSteps: steps(1), offSteps: steps(2), initialStateOn: false }));
    h.state().patchSelectedSwitchSteps("offSteps", () => steps(25));
    h.state().patchSelectedSwitchSteps("onSteps", () => []);
    const action = h.layout("a").layout.buttons[0].interactions.onDoubleTap;
    expect(action).toMatchObject({ onSteps: [{ delayMs: 0, action: none }], offSteps: steps(24) });
  });

  it("picks a launch command only in the desktop shell and reports a failure", async () => {
    const h = await setup();
    h.env.handlers.pick_launch_command = () => "/usr/bin/gedit";
    expect(await h.state().pickLaunchCommandPath()).toBe("/usr/bin/gedit");
    h.env.handlers.pick_launch_command = () => null;
    expect(await h.state().pickLaunchCommandPath()).toBeNull();
    h.env.handlers.pick_launch_command = () => {
      throw "no dialog";
    };
    expect(await h.state().pickLaunchCommandPath()).toBeNull();
    expect(h.state().gridError).toBe("Could not open the app picker.");

    const outside = createLayoutGroup(h.env, standInLinks(), { isDesktopShell: () => false });
    const calls = h.env.callsOf("pick_launch_command").length;
    expect(await outside.getState().pickLaunchCommandPath()).toBeNull();
    expect(h.env.callsOf("pick_launch_command")).toHaveLength(calls);
  });
});

describe("loading and reloading", () => {
  it("a reload keeps the selection it still holds and unsaved edits on top of the new copy", async () => {
    const h = await setup();
    await h.state().requestLayoutSubview("manage");
    h.state().openLayoutEditor("b");
    h.state().selectGridKey(0);
    h.state().setSelectedButtonLabel("Unsaved");
    // Meanwhile the program changed the stored layouts itself.
    h.server.store.layouts[0].layout.buttons[3].label = "Changed by the program";
    await h.state().reloadGridLayouts();
    expect(h.layout("a").layout.buttons[3].label).toBe("Changed by the program");
    expect(h.layout("b").layout.buttons[0].label).toBe("Unsaved");
    expect(h.state()).toMatchObject({ selectedLayoutId: "b", isGridDirty: true });
    await vi.advanceTimersByTimeAsync(650);
    expect(h.server.store.layouts[1].layout.buttons[0].label).toBe("Unsaved");
    expect(h.server.store.layouts[0].layout.buttons[3].label).toBe("Changed by the program");
  });

  it("a reload without the selected layout selects the active one", async () => {
    const h = await setup();
    h.state().openLayoutEditor("b");
    h.server.store = storeOf(saved("a", "Alpha", 1, 1));
    await h.state().reloadGridLayouts();
    expect(h.state().selectedLayoutId).toBe("a");
  });

  it("a failed load shows its text and keeps no copy", async () => {
    const env = createFakeEnv({ handlers: { get_grid_layouts: () => Promise.reject("io") } });
    const group = createLayoutGroup(env, standInLinks());
    expect(await group.getState().loadGridLayouts()).toBe(false);
    expect(group.getState()).toMatchObject({ gridError: "Could not load saved layouts.", gridStore: null });
  });
});
