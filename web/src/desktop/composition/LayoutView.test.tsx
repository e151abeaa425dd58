// @vitest-environment happy-dom
import { act } from "react";
import { useStore } from "zustand";
import { afterEach, describe, expect, it } from "vitest";
import type { GridLayoutStore } from "../../lib/types";
import { createDesktopModel, type DesktopModel } from "./desktopModel";
import type { RecordInputs } from "./records";
import { createFakeEnv, type FakeEnv } from "../shared/testEnv";
import { mountTestRoot, unmountTestRoot } from "../shared/testRoot";
import { smartRecord } from "../layouts/smart/smartRecord";
import { CreateLayoutModal } from "../layouts/CreateLayoutModal";
import { createLayoutModalRecord, layoutRecord } from "../layouts/layoutRecord";
import { LayoutView } from "../layouts/LayoutView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function layout(id: string, name: string, columns: number, rows: number, media: (index: number) => string = () => "") {
  return {
    id,
    name,
    layout: {
      version: 1,
      columns,
      rows,
      style: { backgroundColor: "", backgroundMediaUrl: "" },
      buttons: Array.from({ length: columns * rows }, (_, i) => ({
        label: `Key ${i + 1}`,
        action: { type: "none" },
        style: { backgroundMediaUrl: media(i) },
      })),
    },
  };
}

const twoLayouts = (): GridLayoutStore =>
  ({
    version: 1,
    activeLayoutId: "a",
    layouts: [layout("a", "Alpha", 4, 4, (i) => (i === 1 ? "/media/loop.webm" : "")), layout("b", "Beta", 2, 2)],
  }) as unknown as GridLayoutStore;

function Host({ model }: { model: DesktopModel }) {
  const { groups } = model;
  const input: RecordInputs = {
    activeView: "layouts",
    themeMode: "light",
    toggleThemeMode: () => undefined,
    requestViewChange: model.requestViewChange,
    server: useStore(groups.server),
    qr: useStore(groups.qr),
    settings: useStore(groups.settings),
    assets: useStore(groups.assets),
    scripts: useStore(groups.scripts),
    variables: useStore(groups.variables),
    logs: useStore(groups.logs),
    layouts: useStore(groups.layouts),
  };
  const smart = useStore(groups.smart);
  const record = {
    ...layoutRecord({ ...input, requestScriptsView: model.requestScriptsView, refreshUserVariables: model.refreshUserVariables }),
    ...smartRecord(smart, input),
  };
  const create = createLayoutModalRecord(input);
  return (
    <>
      <LayoutView model={record} />
      {create.isOpen && <CreateLayoutModal props={create} />}
    </>
  );
}

afterEach(() => {
  unmountTestRoot();
  document.body.innerHTML = "";
});

async function mount(store: GridLayoutStore = twoLayouts()): Promise<{ env: FakeEnv; model: DesktopModel }> {
  let held = store;
  const env = createFakeEnv({
    handlers: {
      get_grid_layouts: () => held,
      set_grid_layouts: (args) => {
        held = args.store as GridLayoutStore;
        return held;
      },
    },
  });
  env.ui.getState().setActiveView("layouts");
  const model = createDesktopModel(env);
  await model.groups.layouts.getState().loadGridLayouts();
  const { root } = mountTestRoot();
  await act(async () => root.render(<Host model={model} />));
  return { env, model };
}

const all = (css: string) => Array.from(document.querySelectorAll<HTMLElement>(css));
const byText = (css: string, text: string) => all(css).find((element) => element.textContent?.trim() === text) ?? null;
const button = (text: string) => byText("button", text) as HTMLButtonElement | null;

// A press and its click, as the pointer gives them: pointerdown, pointerup, click.
async function press(element: Element) {
  await act(async () => {
    element.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    element.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

async function typeInto(input: HTMLInputElement, text: string) {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("manage subview", () => {
  it("shows a card per layout, the active one marked, and opens the editor from a card", async () => {
    const { model } = await mount();
    expect(document.body.textContent).toContain("Manage now shows only layout cards. Click any layout card to open its editor.");
    expect(document.body.textContent).toContain("Active layout: Alpha");
    const cards = all(".layout-card");
    expect(cards.map((card) => card.textContent)).toEqual(["ActiveAlpha4 x 4 grid, 16 keys", "Beta2 x 2 grid, 4 keys"]);
    await act(async () => cards[1].dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(model.groups.layouts.getState()).toMatchObject({ layoutSubview: "editor", selectedLayoutId: "b", isLayoutEditMode: true });
    expect(document.querySelector(".layout-editor-name")?.textContent).toBe("Beta");
  });

  it("creates a layout through the dialog, whose Create needs a name", async () => {
    const { model } = await mount();
    await press(button("New Layout")!);
    const input = document.getElementById("create-layout-name") as HTMLInputElement;
    expect(input.value).toBe("Layout 3");
    expect(input.placeholder).toBe("My Layout");
    await typeInto(input, "   ");
    expect(button("Create")!.disabled).toBe(true);
    // U+0085 is white space to the program, which would refuse the name.
    await typeInto(input, "\u0085\u0085");
    expect(button("Create")!.disabled).toBe(true);
    await typeInto(input, "Stage");
    await press(button("Create")!);
    expect(document.getElementById("create-layout-name")).toBeNull();
    expect(document.querySelector(".layout-editor-name")?.textContent).toBe("Stage");
    expect(document.body.textContent).toContain("New layout created.");
    expect(model.groups.layouts.getState().gridStore!.layouts.map((item) => item.name)).toEqual(["Alpha", "Beta", "Stage"]);
  });

  it("says so when there are no layouts", async () => {
    await mount({ version: 1, activeLayoutId: "", layouts: [] });
    expect(document.body.textContent).toContain("No layouts found.");
  });
});

describe("editor subview", () => {
  it("keeps the selected key for presses on keys and inside the button editor, and clears it for any other press", async () => {
    const { model } = await mount();
    await act(async () => {
      const layouts = model.groups.layouts.getState();
      layouts.openLayoutEditor("a");
    });
    expect(document.body.textContent).toContain("Select a key in the deck to edit design and behavior.");
    const keys = all("[data-deck-key]");
    expect(keys).toHaveLength(16);
    await press(keys[5]);
    expect(model.groups.layouts.getState().selectedGridIndex).toBe(5);
    expect(document.querySelector(".button-editor-title")?.textContent).toBe("Button 6");
    expect(document.body.textContent).toContain("Live key settings");

    await press(document.getElementById("layout-key-5-label")!);
    expect(model.groups.layouts.getState().selectedGridIndex).toBe(5);
    await press(all("[data-deck-key]")[2]);
    expect(model.groups.layouts.getState().selectedGridIndex).toBe(2);

    await press(document.querySelector(".layout-select-hint")!);
    expect(model.groups.layouts.getState().selectedGridIndex).toBeNull();
    expect(document.querySelector(".button-editor-title")?.textContent).toBe("Button Editor");

    await press(all("[data-deck-key]")[3]);
    await press(document.querySelector("[role=grid]")!);
    expect(model.groups.layouts.getState().selectedGridIndex).toBeNull();

    // The selection goes when the press ends, not while the button is held: the button editor
    // stays until the release, so the page does not shrink under the pointer before the click.
    await press(all("[data-deck-key]")[3]);
    const hint = document.querySelector(".layout-select-hint")!;
    await act(async () => void hint.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    expect(model.groups.layouts.getState().selectedGridIndex).toBe(3);
    expect(document.querySelector("[data-button-editor] [role=tablist]")).not.toBeNull();
    await act(async () => void hint.dispatchEvent(new PointerEvent("pointerup", { bubbles: true })));
    expect(model.groups.layouts.getState().selectedGridIndex).toBeNull();
  });

  it("the header's sync line says Synced live only once the edits are stored", async () => {
    const { env, model } = await mount();
    const layouts = () => model.groups.layouts.getState();
    await act(async () => {
      layouts().openLayoutEditor("a");
      layouts().selectGridKey(0);
    });
    const sync = () => document.querySelector(".layout-sync")?.textContent;
    expect(sync()).toBe("Synced live");
    await typeInto(document.getElementById("layout-key-0-label") as HTMLInputElement, "");
    expect(sync()).toBe("Unsaved changes");
    env.handlers.set_grid_layouts = () => Promise.reject("Layout 'a' button 1 label cannot be empty.");
    await act(async () => void (await layouts().flushPendingLayoutSave()));
    expect(sync()).toBe("Changes not saved");
    expect(document.querySelector(".layout-sync")?.classList.contains("is-failed")).toBe(true);
    expect(document.body.textContent).toContain("Could not save layouts.");
    env.handlers.set_grid_layouts = (args) => args.store;
    await typeInto(document.getElementById("layout-key-0-label") as HTMLInputElement, "Fixed");
    await act(async () => void (await layouts().flushPendingLayoutSave()));
    expect(sync()).toBe("Synced live");
    expect(document.body.textContent).not.toContain("Could not save layouts.");
  });

  it("plays a key's video muted, looping and inline, and shows Button n for an empty label", async () => {
    const { model } = await mount();
    await act(async () => {
      const layouts = model.groups.layouts.getState();
      layouts.openLayoutEditor("a");
      layouts.selectGridKey(0);
      layouts.setSelectedButtonLabel("");
    });
    const keys = all("[data-deck-key]");
    expect(keys[0].textContent).toBe("Button 1");
    const video = keys[1].querySelector("video")!;
    expect(video.muted).toBe(true);
    expect(video.loop).toBe(true);
    expect(video.autoplay).toBe(true);
    expect(video.hasAttribute("playsinline")).toBe(true);
    expect(video.className).toBe("deck-key-video");
    expect(keys[0].querySelector("video")).toBeNull();
  });

  it("disables every design input while edit mode is off", async () => {
    const { model } = await mount();
    await act(async () => {
      const layouts = model.groups.layouts.getState();
      layouts.openLayoutEditor("a");
      layouts.selectGridKey(0);
      layouts.setLayoutEditMode(false);
    });
    const editor = document.querySelector("[data-button-editor]")!;
    const controls = Array.from(editor.querySelectorAll<HTMLInputElement | HTMLButtonElement>(".design-panel input, .design-panel button"));
    expect(controls.length).toBeGreaterThan(5);
    for (const control of controls) {
      expect(control.disabled || control.closest("fieldset")?.disabled).toBe(true);
    }
  });

  it("the font size field shows what is typed while the key holds the limited size", async () => {
    const { model } = await mount();
    await act(async () => {
      const layouts = model.groups.layouts.getState();
      layouts.openLayoutEditor("a");
      layouts.selectGridKey(0);
    });
    const field = document.getElementById("layout-key-0-font-size") as HTMLInputElement;
    expect(field.value).toBe("16");
    await typeInto(field, "");
    expect(field.value).toBe("");
    expect(model.groups.layouts.getState().gridStore!.layouts[0].layout.buttons[0].style.titleFontSize).toBe(10);
    await act(async () => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(field.value).toBe("10");
  });

  it("the background picker's Clear is disabled while nothing is set and its caption follows the choice", async () => {
    const { model } = await mount();
    await act(async () => {
      const layouts = model.groups.layouts.getState();
      layouts.openLayoutEditor("a");
      layouts.selectGridKey(0);
    });
    const picker = document.querySelector("[data-button-editor] .bg-picker")!;
    const clear = Array.from(picker.querySelectorAll("button")).find((element) => element.textContent === "Clear")!;
    expect(clear.disabled).toBe(true);
    expect(picker.querySelector(".bg-caption")?.textContent).toBe("Color #1a2a3d");
    const color = picker.querySelector("input[type=color]") as HTMLInputElement;
    expect(color.value).toBe("#1a2a3d");
    await typeInto(color, "#ff8800");
    expect(picker.querySelector(".bg-caption")?.textContent).toBe("Color #ff8800");
    expect(clear.disabled).toBe(false);
    await press(clear);
    expect(picker.querySelector(".bg-caption")?.textContent).toBe("Color #1a2a3d");
  });
});
