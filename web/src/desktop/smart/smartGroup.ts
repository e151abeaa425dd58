// Smart-layout group: the draft of the auto-switching rules, edited in the Layouts view and
// stored only by "Save".
import { createStore, type StoreApi } from "zustand/vanilla";
import { normalizeSmartLayoutConfig } from "../../lib/smartLayout";
import type { GridLayoutStore, SmartLayoutConfig } from "../../lib/types";
import { failureText, type ModelEnv } from "../model/env";
import type { ModelLinks } from "../model/links";

export interface SmartGroupState {
  smartLayoutDraft: SmartLayoutConfig | null;
  isSmartLayoutDirty: boolean;
  isSavingSmartLayout: boolean;
  smartLayoutNotice: string;
  smartLayoutError: string;
  loadSmartLayoutConfig(): Promise<void>;
}

export type SmartGroup = StoreApi<SmartGroupState>;

// gridStore reads the layout editor's working copy (null until it is loaded).
export function createSmartGroup(env: ModelEnv, _links: ModelLinks, _gridStore: () => GridLayoutStore | null): SmartGroup {
  return createStore<SmartGroupState>()((set) => ({
    smartLayoutDraft: null,
    isSmartLayoutDirty: false,
    isSavingSmartLayout: false,
    smartLayoutNotice: "",
    smartLayoutError: "",

    loadSmartLayoutConfig: async () => {
      try {
        const config = normalizeSmartLayoutConfig(await env.invoke("get_smart_layout_config"));
        set({ smartLayoutDraft: config, smartLayoutError: "", isSmartLayoutDirty: false });
      } catch (error) {
        set({ smartLayoutError: failureText(error, "Could not load smart layout settings.") });
      }
    },
  }));
}
