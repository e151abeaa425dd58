// Layouts group: the working copy of the layout store, the selected layout and key, the
// subviews of the Layouts view and edit mode.
import { createStore, type StoreApi } from "zustand/vanilla";
import { normalizeGridStore } from "../../lib/grid";
import type { GridLayoutStore, GridTriggerKind } from "../../lib/types";
import { failureText, type ModelEnv } from "../model/env";
import type { ModelLinks } from "../model/links";
import type { MediaAsset } from "../model/types";
import { keptSelectedLayoutId } from "./layoutRules";

export type LayoutSubview = "manage" | "editor" | "auto_switching";

export interface LayoutGroupState {
  gridStore: GridLayoutStore | null;
  selectedLayoutId: string;
  selectedGridIndex: number | null;
  layoutSubview: LayoutSubview;
  isLayoutEditMode: boolean;
  activeEditorPanel: "design" | "function";
  editorTrigger: GridTriggerKind;
  isGridDirty: boolean;
  isSavingGrid: boolean;
  autosaveFailed: boolean;
  gridNotice: string;
  gridError: string;
  isCreateLayoutModalOpen: boolean;
  newLayoutName: string;
  loadGridLayouts(): Promise<boolean>;
  reloadGridLayouts(): Promise<void>;
  requestLayoutSubview(subview: LayoutSubview): Promise<void>;
  openLayoutsManageFromSidebar(): Promise<void>;
  openAutoSwitchingFromSidebar(): Promise<void>;
  flushPendingLayoutSave(): Promise<boolean>;
  setLayoutEditMode(on: boolean): void;
  clearSelectedButtonMediaForAsset(asset: MediaAsset): void;
  closeCreateLayoutModal(): void;
}

export type LayoutGroup = StoreApi<LayoutGroupState>;

export function createLayoutGroup(env: ModelEnv, links: ModelLinks): LayoutGroup {
  return createStore<LayoutGroupState>()((set, get) => {
    const openFromSidebar = async (subview: "manage" | "auto_switching") => {
      if (env.ui.getState().activeView !== "layouts") {
        set({ layoutSubview: subview, isLayoutEditMode: false });
        await links.requestViewChange("layouts");
        return;
      }
      await get().requestLayoutSubview(subview);
    };

    return {
      gridStore: null,
      selectedLayoutId: "",
      selectedGridIndex: null,
      layoutSubview: "manage",
      isLayoutEditMode: false,
      activeEditorPanel: "design",
      editorTrigger: "tap",
      isGridDirty: false,
      isSavingGrid: false,
      autosaveFailed: false,
      gridNotice: "",
      gridError: "",
      isCreateLayoutModalOpen: false,
      newLayoutName: "",

      loadGridLayouts: async () => {
        try {
          const store = normalizeGridStore(await env.invoke("get_grid_layouts"));
          set((state) => ({
            gridStore: store,
            selectedLayoutId: keptSelectedLayoutId(store, state.selectedLayoutId),
            gridError: "",
            isGridDirty: false,
            isLayoutEditMode: false,
            layoutSubview: "manage",
            editorTrigger: "tap",
          }));
          return true;
        } catch (error) {
          set({ gridError: failureText(error, "Could not load saved layouts.") });
          return false;
        }
      },

      // The layouts as the desktop program now holds them, after it changed them itself (a
      // deleted script, saved smart-layout rules). Rejects when the load fails.
      reloadGridLayouts: async () => {
        const store = normalizeGridStore(await env.invoke("get_grid_layouts"));
        set((state) => ({
          gridStore: store,
          selectedLayoutId: store.layouts.some((saved) => saved.id === state.selectedLayoutId)
            ? state.selectedLayoutId
            : store.activeLayoutId,
        }));
      },

      requestLayoutSubview: async (subview) => {
        const { layoutSubview } = get();
        if (subview === layoutSubview) return;
        if (layoutSubview === "editor" && !(await get().flushPendingLayoutSave())) return;
        set({ layoutSubview: subview, isLayoutEditMode: subview === "editor" });
      },

      openLayoutsManageFromSidebar: () => openFromSidebar("manage"),
      openAutoSwitchingFromSidebar: () => openFromSidebar("auto_switching"),

      flushPendingLayoutSave: async () => true,

      setLayoutEditMode: (on) => set({ isLayoutEditMode: on }),

      clearSelectedButtonMediaForAsset: () => undefined,

      closeCreateLayoutModal: () => set({ isCreateLayoutModalOpen: false, newLayoutName: "" }),
    };
  });
}
