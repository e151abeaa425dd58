// Smart-layout group: the draft of the auto-switching rules, edited in the Layouts view and
// stored only by "Save", after which the layouts are reloaded (the stored rules may have made
// another layout active).
import { createStore, type StoreApi } from "zustand/vanilla";
import { createSmartRuleId } from "../../../lib/files";
import { defaultSmartLayoutConfig, normalizeSmartLayoutConfig } from "../../../lib/smartLayout";
import type { GridLayoutStore, SmartLayoutConfig, SmartLayoutRule } from "../../../lib/types";
import { failureText, type ModelEnv } from "../../shared/env";
import type { ModelLinks } from "../../shared/links";
import {
  availableLayoutIds,
  createSmartLayoutRule,
  smartLayoutConfigToSave,
  withRuleMoved,
  type SmartMoveDirection,
} from "./smartRules";

export interface SmartGroupState {
  smartLayoutDraft: SmartLayoutConfig | null;
  isSmartLayoutDirty: boolean;
  isSavingSmartLayout: boolean;
  smartLayoutNotice: string;
  smartLayoutError: string;
  updateSmartLayoutConfig(change: (config: SmartLayoutConfig) => SmartLayoutConfig): void;
  addSmartLayoutRule(layoutId?: string): void;
  removeSmartLayoutRuleAt(index: number): void;
  updateSmartLayoutRuleAt(index: number, change: (rule: SmartLayoutRule) => SmartLayoutRule): void;
  moveSmartLayoutRule(index: number, direction: SmartMoveDirection): void;
  saveSmartLayoutConfig(): Promise<void>;
  loadSmartLayoutConfig(): Promise<void>;
}

export type SmartGroup = StoreApi<SmartGroupState>;

export const shownSmartLayoutDraft = (draft: SmartLayoutConfig | null): SmartLayoutConfig => draft ?? defaultSmartLayoutConfig;

// gridStore reads the layout editor's working copy (null until it is loaded).
export function createSmartGroup(env: ModelEnv, links: ModelLinks, gridStore: () => GridLayoutStore | null): SmartGroup {
  return createStore<SmartGroupState>()((set, get) => {
    // Counts the edits of the draft, so a save can tell whether the draft changed while its
    // answer was awaited.
    let revision = 0;

    const updateRules = (change: (rules: SmartLayoutRule[]) => SmartLayoutRule[]) =>
      get().updateSmartLayoutConfig((config) => ({ ...config, rules: change(config.rules) }));

    return {
      smartLayoutDraft: null,
      isSmartLayoutDirty: false,
      isSavingSmartLayout: false,
      smartLayoutNotice: "",
      smartLayoutError: "",

      updateSmartLayoutConfig: (change) => {
        const { smartLayoutDraft } = get();
        const base = smartLayoutDraft ? normalizeSmartLayoutConfig(smartLayoutDraft) : defaultSmartLayoutConfig;
        revision += 1;
        set({ smartLayoutDraft: change(base), smartLayoutError: "", smartLayoutNotice: "", isSmartLayoutDirty: true });
      },

      addSmartLayoutRule: (layoutId) => {
        const { rules } = shownSmartLayoutDraft(get().smartLayoutDraft);
        const chosen = (layoutId || availableLayoutIds(gridStore(), rules)[0] || "").trim();
        if (chosen === "") {
          set({ smartLayoutError: "All layouts already have an auto-switch rule.", smartLayoutNotice: "" });
          return;
        }
        if (rules.some((rule) => rule.layoutId === chosen)) {
          set({ smartLayoutError: "Only one smart layout rule is allowed per layout.", smartLayoutNotice: "" });
          return;
        }
        updateRules((current) => [...current, createSmartLayoutRule(createSmartRuleId(), chosen)]);
      },

      removeSmartLayoutRuleAt: (index) => {
        const { rules } = shownSmartLayoutDraft(get().smartLayoutDraft);
        if (index < 0 || index >= rules.length) return;
        updateRules((current) => current.filter((_, position) => position !== index));
      },

      updateSmartLayoutRuleAt: (index, change) => {
        const { rules } = shownSmartLayoutDraft(get().smartLayoutDraft);
        if (index < 0 || index >= rules.length) return;
        updateRules((current) => current.map((rule, position) => (position === index ? change(rule) : rule)));
      },

      moveSmartLayoutRule: (index, direction) => {
        const { rules } = shownSmartLayoutDraft(get().smartLayoutDraft);
        const other = direction === "up" ? index - 1 : index + 1;
        if (index < 0 || index >= rules.length || other < 0 || other >= rules.length) return;
        updateRules((current) => withRuleMoved(current, index, direction));
      },

      saveSmartLayoutConfig: async () => {
        if (!gridStore() || get().isSavingSmartLayout) return;
        set({ isSavingSmartLayout: true, smartLayoutError: "", smartLayoutNotice: "" });
        const sentRevision = revision;
        try {
          const config = smartLayoutConfigToSave(get().smartLayoutDraft);
          const stored = normalizeSmartLayoutConfig(await env.invoke("set_smart_layout_config", { config }));
          // An edit made while the answer was awaited (a drag stays possible) stays in the
          // draft, which then stays dirty so that the next "Save" stores it.
          if (revision === sentRevision) {
            set({ smartLayoutDraft: stored, isSmartLayoutDirty: false, smartLayoutNotice: "Smart layout rules saved." });
          } else {
            set({ smartLayoutNotice: "Smart layout rules saved." });
          }
          await links.reloadGridLayouts();
          links.markSynced();
        } catch (error) {
          set({ smartLayoutError: failureText(error, "Could not save smart layout settings."), smartLayoutNotice: "" });
        } finally {
          set({ isSavingSmartLayout: false });
        }
      },

      loadSmartLayoutConfig: async () => {
        try {
          const config = normalizeSmartLayoutConfig(await env.invoke("get_smart_layout_config"));
          set({ smartLayoutDraft: config, smartLayoutError: "", isSmartLayoutDirty: false });
        } catch (error) {
          set({ smartLayoutError: failureText(error, "Could not load smart layout settings.") });
        }
      },
    };
  });
}
