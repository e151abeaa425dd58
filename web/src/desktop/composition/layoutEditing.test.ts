// The layout group joined with the rest of the editor: a refused save and leaving the editor
// through the frame, an upload that the assets group runs for an open_url field, Escape.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GridAction, GridActionStep, GridLayoutStore, GridLeafAction } from "../../lib/types";
import { removeStep, setStepAction } from "../layouts/actions/actionRules";
import type { StepPlace } from "../layouts/actions/types";
import { key, none, saved, storeOf } from "../layouts/layoutFixtures";
import type { LayoutGroup } from "../layouts/layoutGroup";
import { createFakeEnv, deferred } from "../shared/testEnv";
import { createDesktopModel } from "./desktopModel";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("a failed silent save", () => {
  it("shows the error, blocks leaving the editor until an edit is saved, and re-arms on the next edit", async () => {
    const env = createFakeEnv();
    let server = storeOf(saved("a", "Alpha", 2, 1));
    env.handlers.get_grid_layouts = () => server;
    env.handlers.set_grid_layouts = (args) => {
      const store = args.store as GridLayoutStore;
      if (store.layouts.some((item) => item.layout.buttons.some((button) => button.label.trim() === ""))) {
        throw "Button label cannot be empty.";
      }
      server = store;
      return store;
    };
    const model = createDesktopModel(env);
    const layouts = model.groups.layouts;
    const stop = layouts.getState().startAutosave();
    await layouts.getState().loadGridLayouts();
    env.ui.getState().setActiveView("layouts");
    layouts.getState().openLayoutEditor("a");
    layouts.getState().selectGridKey(0);

    layouts.getState().setSelectedButtonLabel("");
    await vi.advanceTimersByTimeAsync(650);
    expect(layouts.getState()).toMatchObject({ gridError: "Could not save layouts.", autosaveFailed: true, isGridDirty: true });
    await vi.advanceTimersByTimeAsync(5000);
    expect(env.callsOf("set_grid_layouts")).toHaveLength(1);

    await model.requestViewChange("home");
    expect(env.ui.getState().activeView).toBe("layouts");
    await layouts.getState().requestLayoutSubview("manage");
    await layouts.getState().openLayoutsManageFromSidebar();
    expect(layouts.getState().layoutSubview).toBe("editor");
    expect(layouts.getState().isLayoutEditMode).toBe(true);
    // Each attempt to leave retried the save.
    expect(env.callsOf("set_grid_layouts")).toHaveLength(4);
    expect(layouts.getState().gridError).toBe("Could not save layouts.");

    layouts.getState().setSelectedButtonLabel("Back");
    expect(layouts.getState()).toMatchObject({ gridError: "", autosaveFailed: false });
    await vi.advanceTimersByTimeAsync(650);
    expect(env.callsOf("set_grid_layouts")).toHaveLength(5);
    expect(layouts.getState()).toMatchObject({ gridError: "", isGridDirty: false });
    expect(server.layouts[0].layout.buttons[0].label).toBe("Back");

    await model.requestViewChange("home");
    expect(env.ui.getState().activeView).toBe("home");
    expect(layouts.getState().isLayoutEditMode).toBe(false);
    stop();
  });
});

describe("an upload into an open_url field", () => {
  const BASE = "http://127.0.0.1:3875";
  const uploaded: GridLeafAction = { type: "open_url", url: `${BASE}/media/big.mp4` };
  const openUrl: GridLeafAction = { type: "open_url", url: "https://vontre.app" };
  const launch: GridLeafAction = { type: "launch_app", command: "/usr/bin/true", args: [] };
  const step = (action: GridLeafAction, delayMs = 500) => ({ delayMs, action });
  const sequence = (...actions: GridLeafAction[]): GridAction => ({ type: "multi_action", steps: actions.map((action) => step(action)) });
  type Layouts = ReturnType<LayoutGroup["getState"]>;

  // The editor on key 1 of layout "a", whose Tap holds `action`; an upload is started for the
  // gesture or one of its steps and its command is held until finish().
  async function uploading(action: GridAction, place?: StepPlace) {
    const initial = storeOf(saved("a", "Alpha", 2, 1), saved("b", "Beta", 1, 1));
    initial.layouts[0].layout.buttons[0] = key("Key 1", { action });
    let stored = structuredClone(initial);
    const held = deferred<unknown>();
    const env = createFakeEnv({
      handlers: {
        get_grid_layouts: () => stored,
        set_grid_layouts: (args) => (stored = structuredClone(args.store as GridLayoutStore)),
        upload_media_asset: () => held.promise,
        list_media_assets: () => [{ id: "big.mp4", fileName: "big.mp4", urlPath: "/media/big.mp4", mimeType: "video/mp4" }],
      },
    });
    const model = createDesktopModel(env);
    model.groups.server.setState({ serverInfo: { port: 3875, token: "ABC123", localUrl: BASE, networkUrl: null } });
    const layouts = () => model.groups.layouts.getState();
    const stop = layouts().startAutosave();
    await layouts().loadGridLayouts();
    env.ui.getState().setActiveView("layouts");
    layouts().openLayoutEditor("a");
    layouts().selectGridKey(0);
    const upload = layouts().uploadAssetForUrlField([new File(["x"], "big.mp4", { type: "video/mp4" })], place);
    await vi.advanceTimersByTimeAsync(0);
    expect(env.callsOf("upload_media_asset")).toHaveLength(1);
    const tapOf = (store: GridLayoutStore | null) => store?.layouts.find((item) => item.id === "a")?.layout.buttons[0].action ?? null;
    return {
      layouts,
      // Lets the upload finish and the automatic save run; the tap action shown and stored.
      finish: async () => {
        held.resolve({ id: "big.mp4", fileName: "big.mp4", urlPath: "/media/big.mp4", mimeType: "video/mp4" });
        await upload;
        await vi.advanceTimersByTimeAsync(650);
        stop();
        expect(model.groups.assets.getState()).toMatchObject({ assetNotice: "1 asset uploaded.", isUploadingAssets: false });
        expect(model.groups.assets.getState().mediaAssets.map((item) => item.id)).toEqual(["big.mp4"]);
        expect(layouts().isGridDirty).toBe(false);
        return { shown: tapOf(layouts().gridStore), stored: tapOf(stored) };
      },
    };
  }

  const steps = (change: (list: GridActionStep[]) => GridActionStep[]) => (group: Layouts) => group.patchSelectedMultiActionSteps(change);
  it.each<[string, GridAction, StepPlace | undefined, (group: Layouts) => void, GridAction | null]>([
    ["lands in its step", sequence(openUrl, launch), { list: "steps", position: 0 }, () => undefined, sequence(uploaded, launch)],
    ["is dropped when its step is removed", sequence(openUrl, launch), { list: "steps", position: 0 }, steps((list) => removeStep(list, 0)), sequence(launch)],
    ["follows its step when an earlier one is removed", sequence(launch, openUrl), { list: "steps", position: 1 }, steps((list) => removeStep(list, 0)), sequence(uploaded)],
    ["follows its step when the steps are reordered", sequence(openUrl, launch), { list: "steps", position: 0 }, steps((list) => [list[1], list[0]]), sequence(launch, uploaded)],
    ["is dropped when its step gets another type", sequence(openUrl, launch), { list: "steps", position: 0 }, steps((list) => setStepAction(list, 0, none)), sequence(none, launch)],
    ["is dropped when the gesture gets another type", openUrl, undefined, (group) => group.patchSelectedTriggerAction(() => launch), launch],
    [
      "is dropped when the gesture's type goes away and back to open_url",
      openUrl,
      undefined,
      (group) => {
        group.patchSelectedTriggerAction(() => launch);
        group.patchSelectedTriggerAction(() => openUrl);
      },
      openUrl,
    ],
    ["is dropped with the key's layout", openUrl, undefined, (group) => group.deleteSelectedLayout(), null],
    [
      "lands in its step after its URL was typed and the copy saved meanwhile",
      sequence(openUrl, launch),
      { list: "steps", position: 0 },
      steps((list) => setStepAction(list, 0, { type: "open_url", url: "https://typed.test" })),
      sequence(uploaded, launch),
    ],
    [
      "lands in the gesture of its key while another key is selected and the copy was saved",
      openUrl,
      undefined,
      (group) => {
        group.selectGridKey(1);
        group.setSelectedButtonLabel("Other");
      },
      uploaded,
    ],
  ])("%s", async (_name, action, place, edit, expected) => {
    const h = await uploading(action, place);
    edit(h.layouts());
    // The automatic save of the edit answers before the upload does, replacing the copy.
    await vi.advanceTimersByTimeAsync(650);
    const { shown, stored } = await h.finish();
    expect(shown).toEqual(expected);
    expect(stored).toEqual(expected);
  });
});

describe("the create dialog and Escape", () => {
  it("Escape closes the create dialog and empties its name", async () => {
    const env = createFakeEnv({ handlers: { get_grid_layouts: () => storeOf(saved("a", "Alpha", 1, 1)) } });
    const model = createDesktopModel(env);
    await model.groups.layouts.getState().loadGridLayouts();
    model.groups.layouts.getState().openCreateLayoutModal();
    expect(model.closeDialogOnEscape()).toBe(true);
    expect(model.groups.layouts.getState()).toMatchObject({ isCreateLayoutModalOpen: false, newLayoutName: "" });
  });
});
