// Pure rules of the layout editor's working copy: which layout and key are shown, the edits
// of layouts, sizes, names and backgrounds, and the field readings of the editor's inputs.
// Every cut counts characters (code points), as the program does.
import { MAX_LAYOUT_COLUMNS, MAX_LAYOUT_ROWS, MIN_LAYOUT_COLUMNS, MIN_LAYOUT_ROWS } from "../../lib/constants";
import { resizeGridButtons } from "../../lib/grid";
import { clampDimension, cutText, trimWhiteSpace } from "../../lib/text";
import type { GridButton, GridLayout, GridLayoutStore, SavedGridLayout } from "../../lib/types";

export const LAYOUT_NAME_MAX_LENGTH = 48;
export const BACKGROUND_COLOR_MAX_LENGTH = 32;
export const BACKGROUND_MEDIA_MAX_LENGTH = 2048;
export const MIN_TITLE_FONT_SIZE = 10;
export const MAX_TITLE_FONT_SIZE = 72;
export const DEFAULT_TITLE_FONT_SIZE = 16;
// The colour a background picker shows while none is set.
export const EMPTY_BACKGROUND_COLOR = "#1a2a3d";

export type StoreChange = (store: GridLayoutStore) => GridLayoutStore;

// The saved layout the editor shows: the one with the selected id, else the first.
export function selectedLayoutOf(store: GridLayoutStore | null, selectedLayoutId: string): SavedGridLayout | null {
  if (!store) return null;
  return store.layouts.find((saved) => saved.id === selectedLayoutId) ?? store.layouts[0] ?? null;
}

// The layout editor's sync line: a save in flight, a refused save (until one succeeds), edits
// waiting for their save, or everything stored.
export type LayoutSyncState = "saving" | "failed" | "pending" | "synced";

export const LAYOUT_SYNC_TEXT: Record<LayoutSyncState, string> = {
  saving: "Syncing live changes...",
  failed: "Changes not saved",
  pending: "Unsaved changes",
  synced: "Synced live",
};

export function layoutSyncStateOf(state: { isSavingGrid: boolean; gridSaveFailed: boolean; isGridDirty: boolean }): LayoutSyncState {
  if (state.isSavingGrid) return "saving";
  if (state.gridSaveFailed) return "failed";
  return state.isGridDirty ? "pending" : "synced";
}

export function activeLayoutNameOf(store: GridLayoutStore | null): string {
  return store?.layouts.find((saved) => saved.id === store.activeLayoutId)?.name ?? "--";
}

export function holdsLayout(store: GridLayoutStore | null, id: string): boolean {
  return !!store && store.layouts.some((saved) => saved.id === id);
}

// After a load: the selection stays when the store holds it, else the active layout, else the
// first layout, else none.
export function keptSelectedLayoutId(store: GridLayoutStore, selectedLayoutId: string): string {
  if (holdsLayout(store, selectedLayoutId)) return selectedLayoutId;
  if (holdsLayout(store, store.activeLayoutId)) return store.activeLayoutId;
  return store.layouts[0]?.id ?? "";
}

// After a save or a reload: the selection stays when the store holds it, else the active layout.
export function selectionAfterSave(store: GridLayoutStore, selectedLayoutId: string): string {
  return holdsLayout(store, selectedLayoutId) ? selectedLayoutId : store.activeLayoutId;
}

// The selected key's index once the shown layout changed: beyond the last button it becomes
// the last one; a layout without buttons has no selection.
export function clampedGridIndex(store: GridLayoutStore | null, selectedLayoutId: string, index: number | null): number | null {
  if (index === null) return null;
  const count = selectedLayoutOf(store, selectedLayoutId)?.layout.buttons.length ?? 0;
  if (count === 0) return null;
  return Math.min(index, count - 1);
}

export function withSavedLayout(store: GridLayoutStore, id: string, change: (layout: GridLayout) => GridLayout): GridLayoutStore {
  return {
    ...store,
    layouts: store.layouts.map((saved) => (saved.id === id ? { ...saved, layout: change(saved.layout) } : saved)),
  };
}

// The layout with the button at index replaced by change(button); any other index changes nothing.
export function withButton(layout: GridLayout, index: number, change: (button: GridButton) => GridButton): GridLayout {
  if (index < 0 || index >= layout.buttons.length) return layout;
  return { ...layout, buttons: layout.buttons.map((button, position) => (position === index ? change(button) : button)) };
}

export function withRenamedLayout(store: GridLayoutStore, id: string, name: string): GridLayoutStore {
  return { ...store, layouts: store.layouts.map((saved) => (saved.id === id ? { ...saved, name } : saved)) };
}

// The name proposed for, or given to, a new layout: "Layout {saved layouts + 1}".
export function nextLayoutName(store: GridLayoutStore | null): string {
  return `Layout ${(store?.layouts.length ?? 0) + 1}`;
}

// The first saved layout, in list order, other than the one with the id.
export function firstOtherLayoutId(store: GridLayoutStore, id: string): string {
  return store.layouts.find((saved) => saved.id !== id)?.id ?? "";
}

// The store without the layout; when it was the active one, the first remaining becomes active.
export function withoutLayout(store: GridLayoutStore, id: string): GridLayoutStore {
  const next = firstOtherLayoutId(store, id);
  return {
    ...store,
    activeLayoutId: store.activeLayoutId === id ? next : store.activeLayoutId,
    layouts: store.layouts.filter((saved) => saved.id !== id),
  };
}

// Columns and rows limited to 1..8 (rounded down; the current value when not a number), the
// buttons kept in their flat order and cut or extended to columns × rows.
export function withDimensions(layout: GridLayout, columns: number, rows: number): GridLayout {
  const nextColumns = clampDimension(columns, MIN_LAYOUT_COLUMNS, MAX_LAYOUT_COLUMNS, layout.columns);
  const nextRows = clampDimension(rows, MIN_LAYOUT_ROWS, MAX_LAYOUT_ROWS, layout.rows);
  return { ...layout, columns: nextColumns, rows: nextRows, buttons: resizeGridButtons(layout.buttons, nextColumns * nextRows) };
}

// A number field's text read as a number: an empty field reads as 0.
export function fieldNumber(text: string): number {
  return Number(text);
}

// The grid dialog's two fields as numbers, or null when either is not a finite number.
export function readSizeFields(columnsText: string, rowsText: string): { columns: number; rows: number } | null {
  const columns = fieldNumber(columnsText);
  const rows = fieldNumber(rowsText);
  if (!Number.isFinite(columns) || !Number.isFinite(rows)) return null;
  return { columns, rows };
}

// The rename field's text as a layout name: its first 48 characters, trimmed of the white space
// the program trims (empty when nothing is left).
export function layoutNameFromField(text: string): string {
  return trimWhiteSpace(cutText(text, LAYOUT_NAME_MAX_LENGTH));
}

export function titleFontSizeFromField(text: string): number {
  return clampDimension(fieldNumber(text), MIN_TITLE_FONT_SIZE, MAX_TITLE_FONT_SIZE, DEFAULT_TITLE_FONT_SIZE);
}

interface BackgroundStyle {
  backgroundColor: string;
  backgroundMediaUrl: string;
}

// Colour and media are never both set by the editor: each choice empties the other.
export function withBackgroundColor<T extends BackgroundStyle>(style: T, color: string): T {
  return { ...style, backgroundColor: cutText(color, BACKGROUND_COLOR_MAX_LENGTH), backgroundMediaUrl: "" };
}

export function withBackgroundMedia<T extends BackgroundStyle>(style: T, url: string): T {
  return { ...style, backgroundColor: "", backgroundMediaUrl: cutText(url, BACKGROUND_MEDIA_MAX_LENGTH) };
}

export function withoutBackground<T extends BackgroundStyle>(style: T): T {
  return { ...style, backgroundColor: "", backgroundMediaUrl: "" };
}

// The value a colour input can hold for the colour: "#" and six lower-case hex digits (a
// three-digit colour spelled out), else the picker's empty colour.
export function colorInputValueOf(color: string): string {
  const text = color.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(text)) return text;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(text);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`;
  return EMPTY_BACKGROUND_COLOR;
}
