// Pure rules of the layout editor's working copy.
import type { GridLayoutStore, SavedGridLayout } from "../../lib/types";

// The saved layout the editor shows: the one with the selected id, else the first.
export function selectedLayoutOf(store: GridLayoutStore | null, selectedLayoutId: string): SavedGridLayout | null {
  if (!store) return null;
  return store.layouts.find((saved) => saved.id === selectedLayoutId) ?? store.layouts[0] ?? null;
}

export function activeLayoutNameOf(store: GridLayoutStore | null): string {
  return store?.layouts.find((saved) => saved.id === store.activeLayoutId)?.name ?? "--";
}

// After a load: the selection stays when the store holds it, else the active layout, else the
// first layout, else none.
export function keptSelectedLayoutId(store: GridLayoutStore, selectedLayoutId: string): string {
  if (store.layouts.some((saved) => saved.id === selectedLayoutId)) return selectedLayoutId;
  if (store.layouts.some((saved) => saved.id === store.activeLayoutId)) return store.activeLayoutId;
  return store.layouts[0]?.id ?? "";
}
