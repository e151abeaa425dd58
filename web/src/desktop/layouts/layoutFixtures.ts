// Layouts for the layout group's tests: keys with a label and no action, layouts of such keys,
// and a store whose first layout is active.
import type { GridButton, GridLayoutStore, GridLeafAction, SavedGridLayout } from "../../lib/types";

export const none: GridLeafAction = { type: "none" };

export function key(label: string, extra: Partial<GridButton> = {}): GridButton {
  return {
    label,
    action: none,
    interactions: { onTap: null, onDoubleTap: null, onHold: null, onPress: null, onRelease: null },
    style: { backgroundColor: "", backgroundMediaUrl: "", titleHorizontalAlign: "center", titleVerticalAlign: "center", titleFontSize: 16 },
    ...extra,
  };
}

export function saved(id: string, name: string, columns: number, rows: number): SavedGridLayout {
  return {
    id,
    name,
    layout: {
      version: 1,
      columns,
      rows,
      style: { backgroundColor: "", backgroundMediaUrl: "" },
      buttons: Array.from({ length: columns * rows }, (_, i) => key(`Key ${i + 1}`)),
    },
  };
}

export function storeOf(...layouts: SavedGridLayout[]): GridLayoutStore {
  return { version: 3, activeLayoutId: layouts[0].id, layouts };
}
