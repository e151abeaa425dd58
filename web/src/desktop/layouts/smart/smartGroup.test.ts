import { describe, expect, it, vi } from "vitest";
import type { GridLayoutStore, SmartLayoutConfig } from "../../../lib/types";
import { standInLinks, type ModelLinks } from "../../shared/links";
import { layoutRecord, type LayoutRecordInputs } from "../layoutRecord";
import { createFakeEnv, deferred, type FakeEnv } from "../../shared/testEnv";
import { createSmartGroup } from "./smartGroup";
import { smartRecord } from "./smartRecord";

const store = (...ids: string[]): GridLayoutStore => ({
  version: 1,
  activeLayoutId: ids[0] ?? "",
  layouts: ids.map((id) => ({
    id,
    name: `Layout ${id}`,
    layout: { version: 1, columns: 1, rows: 1, style: { backgroundColor: "", backgroundMediaUrl: "" }, buttons: [] },
  })),
});

const storedRule = (id: string, layoutId: string, appMatcher = "code") => ({
  id,
  appMatcher,
  layoutId,
  enabled: true,
  matchType: "equals",
  source: "focused_application",
  browserTabUrlRegex: "",
  userVariableName: "",
});

const config = (rules: ReturnType<typeof storedRule>[], enabled = false): SmartLayoutConfig =>
  ({ version: 1, enabled, fallbackLayoutId: "default", rules }) as SmartLayoutConfig;

interface Setup {
  layouts?: GridLayoutStore | null;
  stored?: SmartLayoutConfig;
  links?: Partial<ModelLinks>;
}

// A group whose desktop program echoes what it stores, loaded from `stored`.
async function setup({ layouts = store("a", "b"), stored = config([]), links = {} }: Setup = {}) {
  let saved: unknown = stored;
  const env: FakeEnv = createFakeEnv({
    handlers: {
      get_smart_layout_config: () => saved,
      set_smart_layout_config: (args) => {
        saved = args.config;
        return saved;
      },
    },
  });
  const reloadGridLayouts = vi.fn(async () => undefined);
  const markSynced = vi.fn();
  let gridStore = layouts;
  const group = createSmartGroup(env, standInLinks({ reloadGridLayouts, markSynced, ...links }), () => gridStore);
  await group.getState().loadSmartLayoutConfig();
  // The subview's part of layoutViewModel, joined as the model joins it.
  const record = () => {
    const input = {
      layouts: { gridStore, selectedLayoutId: "", selectedGridIndex: null },
      server: { dashboard: { websocketServerRunning: true, websocketClientCount: 2, lastServerError: null } },
      variables: { variablesSnapshot: { userVariables: [{ name: "MODE", value: "work" }], systemVariables: [] } },
      scripts: { scriptsStore: { version: 1, scripts: [] } },
      assets: {},
      requestScriptsView: async () => undefined,
    } as unknown as LayoutRecordInputs;
    return { ...layoutRecord(input), ...smartRecord(group.getState(), input) };
  };
  return {
    env,
    group,
    record,
    reloadGridLayouts,
    markSynced,
    setLayouts: (next: GridLayoutStore | null) => {
      gridStore = next;
    },
  };
}

describe("adding a rule", () => {
  it("binds the first free layout with an empty matcher, after which no layout is free", async () => {
    const { group, record } = await setup({ stored: config([storedRule("one", "a")]) });
    expect(record().availableLayoutIdsForNewSmartRule).toEqual(["b"]);
    expect(record().canAddSmartLayoutRule).toBe(true);

    group.getState().addSmartLayoutRule();

    const added = record().smartLayoutRules[1];
    expect(added).toMatchObject({ appMatcher: "", layoutId: "b", enabled: true, matchType: "equals", source: "focused_application", browserTabUrlRegex: "", userVariableName: "" });
    expect(added.id).not.toBe("");
    expect(record().isSmartLayoutDirty).toBe(true);
    expect(record().canAddSmartLayoutRule).toBe(false);
    expect(record().availableLayoutIdsForNewSmartRule).toEqual([]);
  });

  it.each([
    ["every layout has a rule", store("a"), undefined, "All layouts already have an auto-switch rule."],
    ["the layouts are not loaded", null, undefined, "All layouts already have an auto-switch rule."],
    ["the given layout already has a rule", store("a", "b"), "a", "Only one smart layout rule is allowed per layout."],
  ])("is refused when %s", async (_, layouts, layoutId, text) => {
    const { group, record } = await setup({ layouts, stored: config([storedRule("one", "a")]) });
    group.setState({ smartLayoutNotice: "Smart layout rules saved." });

    group.getState().addSmartLayoutRule(layoutId);

    expect(record().smartLayoutError).toBe(text);
    expect(record().smartLayoutNotice).toBe("");
    expect(record().smartLayoutRules.map((rule) => rule.id)).toEqual(["one"]);
    expect(record().isSmartLayoutDirty).toBe(false);
  });
});

describe("editing the draft", () => {
  it("normalises the whole draft before each change, so a trailing space lasts until the next edit", async () => {
    const { group, record } = await setup({ stored: config([storedRule("one", "a")]) });
    group.getState().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, appMatcher: "code " }));
    expect(record().smartLayoutRules[0].appMatcher).toBe("code ");
    group.getState().updateSmartLayoutConfig((draft) => ({ ...draft, enabled: true }));
    expect(record().smartLayoutRules[0].appMatcher).toBe("code");
    expect(record().smartLayoutDraft?.enabled).toBe(true);
  });

  it("removes and moves rules; an edit clears the model's lines and marks the draft dirty", async () => {
    const { group, record } = await setup({ layouts: store("a", "b", "c"), stored: config([storedRule("1", "a"), storedRule("2", "b"), storedRule("3", "c")]) });
    group.setState({ smartLayoutError: "old", smartLayoutNotice: "old" });
    group.getState().moveSmartLayoutRule(2, "up");
    expect(record().smartLayoutRules.map((rule) => rule.id)).toEqual(["1", "3", "2"]);
    expect([record().smartLayoutError, record().smartLayoutNotice, record().isSmartLayoutDirty]).toEqual(["", "", true]);
    group.getState().removeSmartLayoutRuleAt(0);
    expect(record().smartLayoutRulesWithIndex.map(({ rule, index }) => `${index}:${rule.id}`)).toEqual(["0:3", "1:2"]);
  });

  it("Save is enabled only for a dirty draft with the layouts loaded and no save in flight", async () => {
    const { group, record, setLayouts } = await setup();
    expect(record().smartLayoutSaveDisabled).toBe(true);
    group.getState().updateSmartLayoutConfig((draft) => ({ ...draft, enabled: true }));
    expect(record().smartLayoutSaveDisabled).toBe(false);
    group.setState({ isSavingSmartLayout: true });
    expect(record().smartLayoutSaveDisabled).toBe(true);
    group.setState({ isSavingSmartLayout: false });
    setLayouts(null);
    expect(record().smartLayoutSaveDisabled).toBe(true);
  });
});

describe("saving", () => {
  it("sends the draft without rules that have no matcher, then reloads the layouts and marks the sync", async () => {
    const { env, group, record, reloadGridLayouts, markSynced } = await setup({ stored: config([storedRule("one", "a")]) });
    group.getState().addSmartLayoutRule();
    group.getState().updateSmartLayoutConfig((draft) => ({ ...draft, enabled: true }));
    reloadGridLayouts.mockImplementation(async () => {
      expect(env.callsOf("set_smart_layout_config")).toHaveLength(1);
    });

    await group.getState().saveSmartLayoutConfig();

    expect(env.callsOf("set_smart_layout_config")).toEqual([{ config: config([storedRule("one", "a")], true) }]);
    expect(record().smartLayoutRules.map((rule) => rule.id)).toEqual(["one"]);
    expect(record()).toMatchObject({ isSmartLayoutDirty: false, isSavingSmartLayout: false, smartLayoutNotice: "Smart layout rules saved.", smartLayoutError: "" });
    expect(reloadGridLayouts).toHaveBeenCalledTimes(1);
    expect(markSynced).toHaveBeenCalledTimes(1);
  });

  it("does nothing while the layouts are not loaded", async () => {
    const { env, group } = await setup({ layouts: null });
    group.getState().updateSmartLayoutConfig((draft) => ({ ...draft, enabled: true }));
    await group.getState().saveSmartLayoutConfig();
    expect(env.callsOf("set_smart_layout_config")).toEqual([]);
  });

  it.each([
    ["a refusal of the program shows the fixed text", "Smart layout rule 'x' references unknown layout id 'gone'.", "Could not save smart layout settings."],
    ["an error raised in the page shows its message", new Error("Bridge is gone."), "Bridge is gone."],
  ])("%s and keeps the draft and its dirty mark", async (_, failure, text) => {
    const { env, group, record, reloadGridLayouts } = await setup({ stored: config([storedRule("one", "a")]) });
    env.handlers.set_smart_layout_config = () => {
      throw failure;
    };
    group.getState().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, layoutId: "gone" }));
    group.setState({ smartLayoutNotice: "stale" });

    await group.getState().saveSmartLayoutConfig();

    expect(record()).toMatchObject({ smartLayoutError: text, smartLayoutNotice: "", isSmartLayoutDirty: true, isSavingSmartLayout: false });
    expect(record().smartLayoutRules[0].layoutId).toBe("gone");
    expect(reloadGridLayouts).not.toHaveBeenCalled();
  });

  it("a failed reload of the layouts after the store shows the fixed text; the draft holds what was stored", async () => {
    const reloadGridLayouts = vi.fn(async () => Promise.reject("no layouts"));
    const { group, record, markSynced } = await setup({ links: { reloadGridLayouts } });
    group.getState().updateSmartLayoutConfig((draft) => ({ ...draft, enabled: true }));

    await group.getState().saveSmartLayoutConfig();

    expect(record()).toMatchObject({ smartLayoutError: "Could not save smart layout settings.", smartLayoutNotice: "", isSmartLayoutDirty: false });
    expect(record().smartLayoutDraft?.enabled).toBe(true);
    expect(markSynced).not.toHaveBeenCalled();
  });

  it("keeps a change made while the answer was awaited, dirty, and the next Save stores it", async () => {
    const { env, group, record } = await setup({
      layouts: store("a", "b", "c"),
      stored: config([storedRule("1", "a"), storedRule("2", "b"), storedRule("3", "c")]),
    });
    group.getState().updateSmartLayoutConfig((draft) => ({ ...draft, enabled: true }));
    const answer = deferred();
    env.handlers.set_smart_layout_config = () => answer.promise;

    const saving = group.getState().saveSmartLayoutConfig();
    expect(record().isSavingSmartLayout).toBe(true);
    group.getState().moveSmartLayoutRule(2, "up");
    answer.resolve(env.callsOf("set_smart_layout_config")[0].config);
    await saving;

    expect(record().smartLayoutRules.map((rule) => rule.id)).toEqual(["1", "3", "2"]);
    expect(record()).toMatchObject({ isSmartLayoutDirty: true, smartLayoutSaveDisabled: false, smartLayoutNotice: "Smart layout rules saved." });

    env.handlers.set_smart_layout_config = (args) => args.config;
    await group.getState().saveSmartLayoutConfig();
    const sent = env.callsOf("set_smart_layout_config")[1].config as SmartLayoutConfig;
    expect(sent.rules.map((rule) => rule.id)).toEqual(["1", "3", "2"]);
    expect(record().isSmartLayoutDirty).toBe(false);
  });

  it("takes the stored configuration as the draft when nothing changed meanwhile", async () => {
    const { env, group, record } = await setup({ stored: config([storedRule("one", "a")]) });
    env.handlers.set_smart_layout_config = () => ({ ...config([storedRule("one", "a", "stored")], true), version: 1 });
    group.getState().updateSmartLayoutRuleAt(0, (rule) => ({ ...rule, appMatcher: "typed" }));
    await group.getState().saveSmartLayoutConfig();
    expect(record().smartLayoutRules[0].appMatcher).toBe("stored");
    expect(record().smartLayoutDraft?.enabled).toBe(true);
  });
});

describe("loading", () => {
  it("replaces the draft, clears the error and the dirty mark and keeps the notice", async () => {
    const { group, record } = await setup({ stored: { ...config([storedRule("one", "a")]), fallbackLayoutId: "b" } });
    expect(record().smartLayoutDraft?.fallbackLayoutId).toBe("default");
    group.getState().removeSmartLayoutRuleAt(0);
    group.setState({ smartLayoutError: "old", smartLayoutNotice: "Smart layout rules saved." });

    await group.getState().loadSmartLayoutConfig();

    expect(record().smartLayoutRules.map((rule) => rule.id)).toEqual(["one"]);
    expect(record()).toMatchObject({ smartLayoutError: "", isSmartLayoutDirty: false, smartLayoutNotice: "Smart layout rules saved." });
  });

  it("a failure shows the fixed text and keeps the draft", async () => {
    const { env, group, record } = await setup({ stored: config([storedRule("one", "a")]) });
    group.getState().removeSmartLayoutRuleAt(0);
    env.handlers.get_smart_layout_config = () => {
      throw "unreadable";
    };
    await group.getState().loadSmartLayoutConfig();
    expect(record().smartLayoutError).toBe("Could not load smart layout settings.");
    expect(record().smartLayoutRules).toEqual([]);
    expect(record().isSmartLayoutDirty).toBe(true);
  });
});

describe("the subview's record", () => {
  it("carries the health values, the active layout's name and the user variable names", async () => {
    const { record } = await setup();
    expect(record()).toMatchObject({ running: true, clientCount: 2, activeLayoutName: "Layout a", userVariableNames: ["MODE"], smartLayoutEnabled: false });
  });
});
