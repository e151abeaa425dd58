// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { useStore } from "zustand";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GridLayoutStore } from "../../../lib/types";
import { standInLinks } from "../../shared/links";
import { createFakeEnv } from "../../shared/testEnv";
import { AutoSwitchingView } from "./AutoSwitchingView";
import { createSmartGroup, type SmartGroup } from "./smartGroup";
import { smartRecord } from "./smartRecord";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const gridStore = (...ids: string[]): GridLayoutStore => ({
  version: 1,
  activeLayoutId: ids[0],
  layouts: ids.map((id) => ({
    id,
    name: `Deck ${id}`,
    layout: { version: 1, columns: 1, rows: 1, style: { backgroundColor: "", backgroundMediaUrl: "" }, buttons: [] },
  })),
});

const rule = (id: string, layoutId: string) => ({ id, appMatcher: `app-${id}`, layoutId, matchType: "equals", source: "focused_application" });

let root: Root | null = null;
let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container.remove();
  vi.restoreAllMocks();
});

async function show(
  layouts: GridLayoutStore,
  rules: Record<string, unknown>[],
  refreshUserVariables: () => Promise<void> = async () => undefined,
): Promise<SmartGroup> {
  const env = createFakeEnv({ handlers: { get_smart_layout_config: () => ({ version: 1, enabled: true, rules }) } });
  const group = createSmartGroup(env, standInLinks(), () => layouts);
  await group.getState().loadSmartLayoutConfig();
  const inputs = { layouts: { gridStore: layouts } } as unknown as Parameters<typeof smartRecord>[1];
  function Shown() {
    const smart = useStore(group);
    const shown = {
      gridStore: layouts,
      activeLayoutName: "--",
      running: false,
      clientCount: 0,
      userVariableNames: [],
      refreshUserVariables,
    };
    return <AutoSwitchingView model={{ ...smartRecord(smart, inputs), ...shown }} />;
  }
  root = createRoot(container);
  act(() => root?.render(<Shown />));
  return group;
}

const ids = (group: SmartGroup) => group.getState().smartLayoutDraft?.rules.map((r) => r.id);
const button = (name: string, index = 0) => container.querySelectorAll<HTMLButtonElement>(`button[aria-label="${name}"]`)[index];
const cards = () => [...container.querySelectorAll<HTMLElement>(".smart-rule")];

// A drag event as the browser sends it, with a data transfer that records what is carried.
function dragEvent(type: string, transfer: Map<string, string>) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.assign(event, {
    clientX: 0,
    clientY: 0,
    dataTransfer: {
      effectAllowed: "none",
      dropEffect: "none",
      setData: (format: string, value: string) => transfer.set(format, value),
      getData: (format: string) => transfer.get(format) ?? "",
      setDragImage: () => undefined,
    },
  });
  return event;
}

describe("reordering by dragging a handle", () => {
  it("dragging rule 3 onto rule 1 gives 3, 1, 2 and says where it went", async () => {
    const group = await show(gridStore("a", "b", "c"), [rule("1", "a"), rule("2", "b"), rule("3", "c")]);
    const carried = new Map<string, string>();

    act(() => void button("Drag rule 3 to reorder").dispatchEvent(dragEvent("dragstart", carried)));
    expect(carried.get("text/plain")).toBe("2");
    const over = dragEvent("dragover", carried);
    act(() => void cards()[0].dispatchEvent(over));
    expect(over.defaultPrevented).toBe(true);
    expect(cards()[0].classList.contains("is-drop-target")).toBe(true);
    act(() => void cards()[0].dispatchEvent(dragEvent("drop", carried)));

    expect(ids(group)).toEqual(["3", "1", "2"]);
    expect(container.textContent).toContain("Rule moved to position 1.");
    expect(cards().some((card) => card.classList.contains("is-drop-target"))).toBe(false);
    expect(group.getState().isSmartLayoutDirty).toBe(true);
  });

  it("moves a rule by Arrow Up and Arrow Down on its handle, never past the ends", async () => {
    const group = await show(gridStore("a", "b", "c"), [rule("1", "a"), rule("2", "b"), rule("3", "c")]);
    const key = (name: string, key: string) =>
      act(() => void button(name).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

    key("Drag rule 2 to reorder", "ArrowUp");
    expect(ids(group)).toEqual(["2", "1", "3"]);
    expect(container.textContent).toContain("Rule moved to position 1.");
    key("Drag rule 1 to reorder", "ArrowUp");
    expect(ids(group)).toEqual(["2", "1", "3"]);
    key("Drag rule 1 to reorder", "ArrowDown");
    key("Drag rule 2 to reorder", "ArrowDown");
    expect(ids(group)).toEqual(["1", "3", "2"]);
    expect(container.textContent).toContain("Rule moved to position 3.");
  });
});

describe("duplicating through a card", () => {
  it("inserts the copy below the rule, bound to the first free layout, its card expanded", async () => {
    const now = Date.UTC(2026, 0, 2, 3, 4, 5);
    vi.spyOn(Date, "now").mockReturnValue(now);
    const group = await show(gridStore("a", "b", "c"), [rule("first", "a"), rule("second", "b")]);

    act(() => button("Duplicate rule", 0).click());

    const copyId = `first-copy-${now.toString(36)}`;
    expect(ids(group)).toEqual(["first", copyId, "second"]);
    expect(group.getState().smartLayoutDraft?.rules[1]).toMatchObject({ layoutId: "c", appMatcher: "app-first" });
    expect(container.textContent).toContain("Rule duplicated.");
    expect(container.querySelector(`#smart-layout-global-${copyId}-matcher`)).not.toBeNull();
  });

  it("refuses when every layout has a rule", async () => {
    const group = await show(gridStore("a"), [rule("only", "a")]);
    act(() => button("Duplicate rule").click());
    expect(ids(group)).toEqual(["only"]);
    expect(container.querySelector("[role=alert]")?.textContent).toBe("All layouts already have a rule. Remove one before duplicating.");
    expect(group.getState().isSmartLayoutDirty).toBe(false);
  });
});

describe("a rule card", () => {
  it("collapses to its summary and shows the fields under the safe ids", async () => {
    await show(gridStore("a"), [rule("Work App", "a")]);
    const prefix = "#smart-layout-global-work-app-";
    for (const suffix of ["type", "matcher", "layout", "match-mode", "enabled"]) expect(container.querySelector(`${prefix}${suffix}`)).not.toBeNull();
    expect(container.querySelector(".smart-rule-summary")?.textContent).toBe('When focused app equals exact string "app-Work App"');

    act(() => button("Collapse to summary").click());

    expect(container.querySelector(`${prefix}matcher`)).toBeNull();
    expect(button("Edit rule").title).toBe("Edit rule");
  });
});

describe("a Variable rule's variable choice", () => {
  it("asks for the variables again as the pointer comes to it, as it is pressed and as it takes the focus", async () => {
    const refresh = vi.fn(async () => undefined);
    await show(gridStore("a"), [{ ...rule("v", "a"), source: "user_variable", userVariableName: "" }], refresh);
    const choice = container.querySelector<HTMLSelectElement>("#smart-layout-global-v-user-variable")!;
    expect(container.textContent).toContain("Create user variables in Variables page first.");
    act(() => void choice.dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    act(() => void choice.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })));
    act(() => choice.focus());
    expect(refresh).toHaveBeenCalledTimes(3);
  });
});
