// Calls that one group of the model makes into another. The model's root fills them in when
// it joins the groups; a group tested on its own gets the stand-ins it needs.
import type { MediaAsset } from "./types";
import type { DesktopView } from "./uiStore";

export interface ModelLinks {
  // Navigation (the model's root).
  requestViewChange(view: DesktopView): Promise<void>;
  // Server group.
  markSynced(): void;
  localServerBase(): string;
  // Layouts group.
  flushPendingLayoutSave(): Promise<boolean>;
  setLayoutEditMode(on: boolean): void;
  reloadGridLayouts(): Promise<void>;
  clearSelectedButtonMediaForAsset(asset: MediaAsset): void;
}

export function standInLinks(overrides: Partial<ModelLinks> = {}): ModelLinks {
  return {
    requestViewChange: async () => undefined,
    markSynced: () => undefined,
    localServerBase: () => "",
    flushPendingLayoutSave: async () => true,
    setLayoutEditMode: () => undefined,
    reloadGridLayouts: async () => undefined,
    clearSelectedButtonMediaForAsset: () => undefined,
    ...overrides,
  };
}
