// Layouts group: the working copy of the layout store, the selected layout and key, the
// subviews of the Layouts view, edit mode, the create dialog, and the saves: one
// set_grid_layouts of the whole copy 650 ms after the last edit, and a flush whenever the
// editor is left with edits pending.
//
// Edits that the desktop program has not yet confirmed are kept as a list of changes. When a
// save's answer arrives, the changes made after that save was sent are applied again to the
// stored store, so an edit made while a save is in flight is never overwritten by its answer;
// a reload of the layouts keeps unsaved edits the same way, and so does a change of the active
// layout that the program made itself (a smart-layout switch), learned from the status poll.
//
// Each copy holding unstored edits is also handed to the program as it changes
// (hold_grid_layouts, kept in its memory only), so that the program stores it itself when the
// page cannot take part in the program's end: the page killed with it by a signal, or its web
// process ended.
import { createStore, type StoreApi } from "zustand/vanilla";
import { BUTTON_LABEL_MAX_LENGTH, GRID_TRIGGERS } from "../../lib/constants";
import { createLayoutId } from "../../lib/files";
import { cloneGridLayout, getButtonTriggerAction, normalizeGridStore, setButtonTriggerAction } from "../../lib/grid";
import { isDesktopShell } from "../../lib/shell";
import { cutText, trimWhiteSpace } from "../../lib/text";
import type { GridAction, GridActionStep, GridButton, GridLayout, GridLayoutStore, GridLeafAction, GridTriggerKind } from "../../lib/types";
import { failureText, type ModelEnv } from "../shared/env";
import type { ModelLinks } from "../shared/links";
import { mediaUrlRefersToAsset } from "../shared/mediaUrl";
import type { AssetUrlPickerTarget, MediaAsset } from "../shared/types";
import { boundStepList, openUrlFromPick } from "./actions/actionRules";
import type { StepListName, StepPlace } from "./actions/types";
import { followSlotThroughEdit, holdsOpenUrl, slotAfterReplace, withSlotAction, type ActionSlot } from "./actionSlots";
import {
  clampedGridIndex,
  firstOtherLayoutId,
  holdsLayout,
  keptSelectedLayoutId,
  LAYOUT_NAME_MAX_LENGTH,
  layoutNameFromField,
  nextLayoutName,
  readSizeFields,
  selectedLayoutOf,
  selectionAfterSave,
  titleFontSizeFromField,
  withBackgroundColor,
  withBackgroundMedia,
  withButton,
  withDimensions,
  withoutBackground,
  withoutLayout,
  withRenamedLayout,
  withSavedLayout,
  type StoreChange,
} from "./layoutRules";

export type LayoutSubview = "manage" | "editor" | "auto_switching";
export type EditorPanel = "design" | "function";
export type TitleAlignAxis = "titleHorizontalAlign" | "titleVerticalAlign";

export const AUTOSAVE_DELAY_MS = 650;

// The name of the performance measure of each stored save: from the call to its answer applied.
export const SAVE_MEASURE = "vontre-layout-save";

function markSaveTime(began: number) {
  if (typeof performance.measure !== "function") return;
  performance.measure(SAVE_MEASURE, { start: began, end: performance.now() });
}

// A key of a layout, and the gesture edited on it.
export interface KeyTarget {
  layoutId: string;
  index: number;
  trigger: GridTriggerKind;
}

// What the group takes from the other groups beyond the links: the asset-URL dialog and the
// upload core of the assets group, and whether the page runs in the desktop shell.
export interface LayoutNeighbours {
  openAssetUrlPicker(target: AssetUrlPickerTarget): void;
  uploadAssetsThen(files: FileList | File[] | null, apply: (asset: MediaAsset) => void): Promise<boolean>;
  isDesktopShell(): boolean;
}

export interface LayoutGroupState {
  gridStore: GridLayoutStore | null;
  selectedLayoutId: string;
  selectedGridIndex: number | null;
  layoutSubview: LayoutSubview;
  isLayoutEditMode: boolean;
  activeEditorPanel: EditorPanel;
  editorTrigger: GridTriggerKind;
  isGridDirty: boolean;
  isSavingGrid: boolean;
  autosaveFailed: boolean;
  // The last save that answered was refused; cleared by the next one that succeeds.
  gridSaveFailed: boolean;
  gridNotice: string;
  gridError: string;
  isCreateLayoutModalOpen: boolean;
  newLayoutName: string;

  loadGridLayouts(): Promise<boolean>;
  reloadGridLayouts(): Promise<void>;
  requestLayoutSubview(subview: LayoutSubview): Promise<void>;
  openLayoutsManageFromSidebar(): Promise<void>;
  openAutoSwitchingFromSidebar(): Promise<void>;
  openLayoutEditor(id: string): void;
  setLayoutEditMode(on: boolean): void;
  setActiveEditorPanel(panel: EditorPanel): void;
  setEditorTrigger(trigger: GridTriggerKind): void;
  selectGridKey(index: number): void;
  clearGridSelection(): void;

  updateGridStore(change: StoreChange): void;
  updateSelectedLayout(change: (layout: GridLayout) => GridLayout): void;
  patchSelectedButton(change: (button: GridButton) => GridButton): void;
  updateSelectedLayoutDimensions(columns: number, rows: number): void;
  // The grid dialog's "Apply Size": the dialog's error text, or "" when the size was applied.
  applyLayoutSizeFields(columnsText: string, rowsText: string): string;
  // The rename dialog's "Save Name": the dialog's error text, or "" when the name was given.
  renameSelectedLayout(text: string): string;

  openCreateLayoutModal(): void;
  setNewLayoutName(text: string): void;
  createLayout(name: string): void;
  closeCreateLayoutModal(): void;
  deleteSelectedLayout(): void;
  markLayoutActive(id: string): Promise<void>;

  // The question of a window closed while edits are not stored: "Keep Editing" closes it;
  // "Close and Discard" drops the unstored edits (here and in the program) and closes the window.
  isExitConfirmOpen: boolean;
  openExitConfirm(): void;
  keepEditing(): void;
  closeAndDiscard(): Promise<void>;

  persistGridStore(store: GridLayoutStore, notice: string, silent: boolean): Promise<GridLayoutStore | null>;
  flushPendingLayoutSave(): Promise<boolean>;
  // Before the program ends: after any save in flight, stores the working copy while it holds
  // edits no save has stored, whatever view is shown; true when nothing is left unstored. A
  // copy refused during this flush is not sent again.
  flushForExit(): Promise<boolean>;
  // A check of the active layout that the program holds, begun as its question is sent (the
  // status poll): the function returned takes the program's answer. The copy then names that
  // layout as active, pending edits applied on top; an answer begun before another answer of
  // the program reached the copy (a save's, a reload's) is dropped, since it may be older.
  checkProgramActiveLayout(): (activeLayoutId: string | null) => void;
  // Arms the automatic save on every change of its conditions; returns the stop function.
  startAutosave(): () => void;
  // Hands each copy holding unstored edits to the program as it changes; returns the stop function.
  startCopyHandOff(): () => void;

  // Design panel and the deck's background.
  setSelectedButtonLabel(text: string): void;
  setSelectedButtonTitleAlign(axis: TitleAlignAxis, value: string): void;
  setSelectedButtonFontSize(fieldText: string): void;
  setButtonBackgroundColor(color: string): void;
  openButtonBackgroundMediaPicker(): void;
  clearButtonBackground(): void;
  setLayoutBackgroundColor(color: string): void;
  openLayoutBackgroundMediaPicker(): void;
  clearLayoutBackground(): void;
  clearSelectedButtonMediaForAsset(asset: MediaAsset): void;

  // Function panel.
  patchSelectedTriggerAction(change: (action: GridAction) => GridAction): void;
  patchSelectedMultiActionSteps(change: (steps: GridActionStep[]) => GridActionStep[]): void;
  patchSelectedSwitchSteps(list: StepListName, change: (steps: GridActionStep[]) => GridActionStep[]): void;
  pickLaunchCommandPath(): Promise<string | null>;
  openAssetUrlPicker(title: string, currentValue: string, onSelect: (value: string) => void): void;
  uploadAssetForUrlField(files: FileList | File[] | null, step?: StepPlace): Promise<void>;
}

export type LayoutGroup = StoreApi<LayoutGroupState>;

const defaultNeighbours: LayoutNeighbours = {
  openAssetUrlPicker: () => undefined,
  uploadAssetsThen: async () => false,
  isDesktopShell,
};

export function createLayoutGroup(env: ModelEnv, links: ModelLinks, neighbours: Partial<LayoutNeighbours> = {}): LayoutGroup {
  const near: LayoutNeighbours = { ...defaultNeighbours, ...neighbours };

  // Every edit of the working copy gets the next revision. `unconfirmed` holds the edits
  // that no successful save has stored yet, in order; `appliedRevision` is the revision of
  // the newest save whose answer was applied.
  let revision = 0;
  let appliedRevision = 0;
  let unconfirmed: { revision: number; change: StoreChange }[] = [];
  let savesInFlight = 0;
  // While a value chosen in a dialog is written, the key the dialog was opened for.
  let keyOverride: KeyTarget | null = null;
  // The store the program last answered (load, reload, save), with the active id it holds
  // since, when the status poll told of a switch: the copy is this with the pending edits
  // applied. Its active id is the base of the copy's one: a save sends it, so the program
  // keeps an active layout it chose since (a smart-layout switch) unless the user changed the
  // active layout. `programAnswers` counts the stores taken.
  let programStore: GridLayoutStore | null = null;
  let programAnswers = 0;
  // The active id for which a reload was asked, since the copy held no such layout (asked
  // once until a store holding it came, so an id that names no layout of the program never
  // makes a reload every poll).
  let reloadAskedFor: string | null = null;
  // The actions that running uploads will write to, followed through every edit and every
  // replacement of the copy; null once the action is gone.
  const uploadTargets = new Set<{ slot: ActionSlot | null }>();
  // The error text that the last refused save showed.
  let saveErrorText = "";
  // The copy the last save sent (a copy a save carries is not handed over on its own as well).
  let lastPersisted: GridLayoutStore | null = null;

  const store = createStore<LayoutGroupState>()((set, get, api) => {
    const openFromSidebar = async (subview: "manage" | "auto_switching") => {
      if (env.ui.getState().activeView !== "layouts") {
        set({ layoutSubview: subview, isLayoutEditMode: false });
        await links.requestViewChange("layouts");
        return;
      }
      await get().requestLayoutSubview(subview);
    };

    const selectedKey = (): KeyTarget | null => {
      if (keyOverride) return keyOverride;
      const { gridStore, selectedLayoutId, selectedGridIndex, editorTrigger } = get();
      const layout = selectedLayoutOf(gridStore, selectedLayoutId);
      if (!layout || selectedGridIndex === null) return null;
      return { layoutId: layout.id, index: selectedGridIndex, trigger: editorTrigger };
    };

    const selectedLayoutId = (): string | null => {
      if (keyOverride) return keyOverride.layoutId;
      const { gridStore, selectedLayoutId: id } = get();
      return selectedLayoutOf(gridStore, id)?.id ?? null;
    };

    const buttonAt = (key: KeyTarget): GridButton | null => {
      const layout = get().gridStore?.layouts.find((saved) => saved.id === key.layoutId)?.layout;
      return layout?.buttons[key.index] ?? null;
    };

    const patchLayout = (layoutId: string, change: (layout: GridLayout) => GridLayout) => {
      if (!holdsLayout(get().gridStore, layoutId)) return;
      get().updateGridStore((copy) => withSavedLayout(copy, layoutId, change));
    };

    const patchButton = (key: KeyTarget, change: (button: GridButton) => GridButton) => {
      if (!buttonAt(key)) return;
      patchLayout(key.layoutId, (layout) => withButton(layout, key.index, change));
    };

    // Runs write with the key taken as the selected one, whatever is selected now.
    const forKey = (key: KeyTarget | null, write: () => void) => {
      if (!key) {
        write();
        return;
      }
      const previous = keyOverride;
      keyOverride = key;
      try {
        write();
      } finally {
        keyOverride = previous;
      }
    };

    const patchStyleOfKey = (key: KeyTarget | null, change: (style: GridButton["style"]) => GridButton["style"]) => {
      if (key) patchButton(key, (button) => ({ ...button, style: change(button.style) }));
    };

    const patchStyleOfLayout = (layoutId: string | null, change: (style: GridLayout["style"]) => GridLayout["style"]) => {
      if (layoutId) patchLayout(layoutId, (layout) => ({ ...layout, style: change(layout.style) }));
    };

    const replay = (base: GridLayoutStore) => unconfirmed.reduce((copy, edit) => edit.change(copy), base);

    // A new copy from the program (a load, a reload, a save's answer) with the pending edits
    // applied again: it has the shape of the copy it replaces, so the uploads' targets keep
    // their places.
    const keepUploadTargetsIn = (copy: GridLayoutStore) => {
      for (const target of uploadTargets) target.slot = target.slot && slotAfterReplace(copy, target.slot);
    };
    const takeProgramStore = (stored: GridLayoutStore, copy: GridLayoutStore) => {
      programStore = stored;
      programAnswers += 1;
      if (reloadAskedFor !== null && holdsLayout(stored, reloadAskedFor)) reloadAskedFor = null;
      keepUploadTargetsIn(copy);
    };

    const writeUploadedUrl = (slot: ActionSlot, urlPath: string) => {
      const action: GridLeafAction = { type: "open_url", url: openUrlFromPick(urlPath, links.localServerBase()) };
      patchButton(slot, (button) => withSlotAction(button, slot, action));
    };

    // The save behind persistGridStore. With keepProgramActive the store goes with the active id
    // it was based on, so the program keeps an active layout it chose since; without (the
    // user's "Set As Active") it is stored as sent.
    const save = async (
      sent: GridLayoutStore,
      notice: string,
      silent: boolean,
      keepProgramActive: boolean,
    ): Promise<GridLayoutStore | null> => {
      const sentRevision = revision;
      const began = performance.now();
      lastPersisted = sent;
      savesInFlight += 1;
      const base = keepProgramActive ? programStore?.activeLayoutId : undefined;
      const sentText = JSON.stringify(sent);
      const argsText = `{"store":${sentText}${base === undefined ? "" : `,"baseActiveLayoutId":${JSON.stringify(base)}`}}`;
      // Sent before the view shows the save under way, so that the page draws while the
      // program works.
      const answering = env.invokeText("set_grid_layouts", argsText);
      set({ isSavingGrid: true, gridError: "" });
      try {
        // The answer is the store the program keeps: when it is the text sent, the copy sent
        // stands for it (no parse, no new copy); any change the program made (its own active
        // layout, say) makes another text, which is taken.
        const answer = await answering;
        const stored = answer === sentText ? sent : normalizeGridStore(JSON.parse(answer));
        // An answer older than one already applied changes nothing (the program answers in
        // order, so this only guards against a reordered bridge).
        if (sentRevision >= appliedRevision) {
          appliedRevision = sentRevision;
          unconfirmed = unconfirmed.filter((edit) => edit.revision > sentRevision);
          const copy = replay(stored);
          takeProgramStore(stored, copy);
          // The refusal of an earlier save that was still in flight is over once this one stored.
          set((state) => ({
            gridStore: copy,
            selectedLayoutId: selectionAfterSave(copy, state.selectedLayoutId),
            autosaveFailed: false,
            gridSaveFailed: false,
            gridError: state.gridError === saveErrorText ? "" : state.gridError,
            isGridDirty: unconfirmed.length > 0,
            gridNotice: silent ? state.gridNotice : notice,
          }));
          links.markSynced();
        }
        markSaveTime(began);
        return stored;
      } catch (error) {
        // A failed automatic save waits for the next edit, unless one came while it ran: the
        // copy then holds something the failed save did not carry, and is saved in turn.
        // The copy it carried is handed to the program on its own again.
        if (lastPersisted === sent) lastPersisted = null;
        saveErrorText = failureText(error, "Could not save layouts.");
        set((state) => ({
          gridError: saveErrorText,
          gridNotice: "",
          gridSaveFailed: true,
          autosaveFailed: silent && revision === sentRevision ? true : state.autosaveFailed,
        }));
        return null;
      } finally {
        savesInFlight -= 1;
        set({ isSavingGrid: savesInFlight > 0 });
      }
    };

    const persistOnce = async (): Promise<boolean> => {
      const { gridStore } = get();
      if (!gridStore) return true;
      return (await get().persistGridStore(gridStore, "", true)) !== null;
    };

    // Resolves once no save is in flight.
    const savesSettled = () =>
      new Promise<void>((done) => {
        if (!get().isSavingGrid) return done();
        const unsubscribe = api.subscribe((state) => {
          if (state.isSavingGrid) return;
          unsubscribe();
          done();
        });
      });

    const flushWanted = () => {
      const state = get();
      return env.ui.getState().activeView === "layouts" && state.layoutSubview === "editor" && !!state.gridStore && state.isGridDirty;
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
      gridSaveFailed: false,
      gridNotice: "",
      gridError: "",
      isCreateLayoutModalOpen: false,
      newLayoutName: "",
      isExitConfirmOpen: false,

      loadGridLayouts: async () => {
        try {
          const loaded = normalizeGridStore(await env.invoke("get_grid_layouts"));
          revision += 1;
          appliedRevision = revision;
          unconfirmed = [];
          takeProgramStore(loaded, loaded);
          set((state) => ({
            gridStore: loaded,
            selectedLayoutId: keptSelectedLayoutId(loaded, state.selectedLayoutId),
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
      // deleted script, saved smart-layout rules). Edits not yet stored are applied again on
      // top, so the copy stays dirty and the automatic save stores them. Rejects when the
      // load fails.
      reloadGridLayouts: async () => {
        const stored = normalizeGridStore(await env.invoke("get_grid_layouts"));
        const loaded = replay(stored);
        takeProgramStore(stored, loaded);
        set((state) => ({
          gridStore: loaded,
          selectedLayoutId: selectionAfterSave(loaded, state.selectedLayoutId),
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

      openLayoutEditor: (id) =>
        set({
          selectedLayoutId: id,
          layoutSubview: "editor",
          isLayoutEditMode: true,
          selectedGridIndex: null,
          editorTrigger: "tap",
          activeEditorPanel: "design",
        }),

      setLayoutEditMode: (on) => set({ isLayoutEditMode: on }),
      setActiveEditorPanel: (panel) => set({ activeEditorPanel: panel }),
      setEditorTrigger: (trigger) => {
        if ((GRID_TRIGGERS as readonly string[]).includes(trigger)) set({ editorTrigger: trigger });
      },
      selectGridKey: (index) => set({ selectedGridIndex: clampedGridIndex(get().gridStore, get().selectedLayoutId, index) }),
      clearGridSelection: () => {
        if (get().selectedGridIndex !== null) set({ selectedGridIndex: null });
      },

      updateGridStore: (change) => {
        const { gridStore } = get();
        const next = gridStore && change(gridStore);
        if (gridStore && next) {
          revision += 1;
          unconfirmed.push({ revision, change });
          for (const target of uploadTargets) target.slot = target.slot && followSlotThroughEdit(gridStore, next, target.slot);
        }
        set({
          ...(next ? { gridStore: next } : {}),
          gridNotice: "",
          gridError: "",
          autosaveFailed: false,
          isGridDirty: true,
        });
      },

      updateSelectedLayout: (change) => {
        const id = selectedLayoutId();
        if (id !== null) patchLayout(id, change);
      },

      patchSelectedButton: (change) => {
        const key = selectedKey();
        if (key) patchButton(key, change);
      },

      updateSelectedLayoutDimensions: (columns, rows) => {
        get().updateSelectedLayout((layout) => withDimensions(layout, columns, rows));
      },

      applyLayoutSizeFields: (columnsText, rowsText) => {
        const size = readSizeFields(columnsText, rowsText);
        if (!size) return "Columns and rows must be valid numbers.";
        get().updateSelectedLayoutDimensions(size.columns, size.rows);
        return "";
      },

      renameSelectedLayout: (text) => {
        const name = layoutNameFromField(text);
        if (name === "") return "Layout name cannot be empty.";
        const id = selectedLayoutId();
        if (id !== null) get().updateGridStore((copy) => withRenamedLayout(copy, id, name));
        return "";
      },

      openCreateLayoutModal: () =>
        set({ newLayoutName: nextLayoutName(get().gridStore), isCreateLayoutModalOpen: true, gridError: "" }),

      setNewLayoutName: (text) => set({ newLayoutName: cutText(text, LAYOUT_NAME_MAX_LENGTH) }),

      createLayout: (name) => {
        const { gridStore, selectedLayoutId: id } = get();
        if (!gridStore) return;
        const base = selectedLayoutOf(gridStore, id);
        if (!base) {
          set({ gridError: "No base layout is available to clone." });
          return;
        }
        const trimmed = trimWhiteSpace(name);
        const created = {
          id: createLayoutId(),
          name: trimmed === "" ? nextLayoutName(gridStore) : trimmed,
          layout: cloneGridLayout(base.layout),
        };
        get().updateGridStore((copy) => ({ ...copy, layouts: [...copy.layouts, created] }));
        set({
          selectedLayoutId: created.id,
          layoutSubview: "editor",
          isLayoutEditMode: true,
          selectedGridIndex: null,
          activeEditorPanel: "design",
          gridNotice: "New layout created.",
        });
        get().closeCreateLayoutModal();
      },

      closeCreateLayoutModal: () => set({ isCreateLayoutModalOpen: false, newLayoutName: "" }),

      deleteSelectedLayout: () => {
        const { gridStore, selectedLayoutId: id } = get();
        const selected = selectedLayoutOf(gridStore, id);
        if (!gridStore || !selected) return;
        if (gridStore.layouts.length <= 1) {
          set({ gridError: "At least one layout must remain." });
          return;
        }
        const next = firstOtherLayoutId(gridStore, selected.id);
        get().updateGridStore((copy) => withoutLayout(copy, selected.id));
        set({ selectedLayoutId: next, gridNotice: "Layout removed." });
      },

      // A click made while a save is in flight is answered once that save's answer is in the
      // copy, so it is judged against the active layout the program then holds.
      markLayoutActive: async (id) => {
        if (get().isSavingGrid) await savesSettled();
        const { gridStore } = get();
        const target = gridStore?.layouts.find((saved) => saved.id === id);
        if (!gridStore || !target) return;
        if (gridStore.activeLayoutId === id) {
          set({ gridNotice: `"${target.name}" is already active.` });
          return;
        }
        const stored = await save(
          { ...gridStore, activeLayoutId: id },
          `"${target.name}" is now active for connected clients.`,
          false,
          false,
        );
        if (stored) set({ selectedLayoutId: stored.activeLayoutId });
      },

      openExitConfirm: () => set({ isExitConfirmOpen: true }),
      keepEditing: () => set({ isExitConfirmOpen: false }),

      closeAndDiscard: async () => {
        revision += 1;
        appliedRevision = revision;
        unconfirmed = [];
        const stored = programStore;
        if (stored) takeProgramStore(stored, stored);
        set((state) => ({
          ...(stored ? { gridStore: stored, selectedLayoutId: selectionAfterSave(stored, state.selectedLayoutId) } : {}),
          isGridDirty: false,
          autosaveFailed: false,
          gridSaveFailed: false,
          gridError: "",
          gridNotice: "",
          isExitConfirmOpen: false,
        }));
        // The program drops what it holds before the window asks it to end.
        await env.invoke("hold_grid_layouts", { store: null }).catch(() => undefined);
        env.closeWindow();
      },

      persistGridStore: (sent, notice, silent) => save(sent, notice, silent, true),

      // Leaving the editor stores every pending edit, also one made while the save ran.
      flushPendingLayoutSave: async () => {
        while (flushWanted()) {
          if (!(await persistOnce())) return false;
        }
        return true;
      },

      flushForExit: async () => {
        let refused: GridLayoutStore | null = null;
        for (;;) {
          await savesSettled();
          const { gridStore, isGridDirty } = get();
          if (!gridStore || !isGridDirty) return true;
          if (gridStore === refused) return false;
          if (!(await persistOnce())) refused = gridStore;
        }
      },

      checkProgramActiveLayout: () => {
        const asked = programAnswers;
        return (activeLayoutId) => {
          const base = programStore;
          if (asked !== programAnswers || !base || activeLayoutId === null || activeLayoutId === base.activeLayoutId) return;
          if (!holdsLayout(base, activeLayoutId)) {
            // The program holds layouts the copy does not know: take them, once for this id.
            if (reloadAskedFor === activeLayoutId) return;
            reloadAskedFor = activeLayoutId;
            get()
              .reloadGridLayouts()
              .catch(() => undefined);
            return;
          }
          programStore = { ...base, activeLayoutId };
          const copy = replay(programStore);
          keepUploadTargetsIn(copy);
          set((state) => ({ gridStore: copy, selectedLayoutId: selectionAfterSave(copy, state.selectedLayoutId) }));
        };
      },

      startAutosave: () => {
        let timer: ReturnType<typeof setTimeout> | null = null;
        const cancel = () => {
          if (timer !== null) clearTimeout(timer);
          timer = null;
        };
        const arm = (state: LayoutGroupState) => {
          cancel();
          if (state.layoutSubview !== "editor" || !state.gridStore || !state.isGridDirty) return;
          if (state.isSavingGrid || state.autosaveFailed) return;
          timer = setTimeout(() => {
            timer = null;
            if (flushWanted()) void persistOnce();
          }, AUTOSAVE_DELAY_MS);
        };
        const unsubscribe = store.subscribe((state, previous) => {
          if (
            state.gridStore !== previous.gridStore ||
            state.isGridDirty !== previous.isGridDirty ||
            state.isSavingGrid !== previous.isSavingGrid ||
            state.layoutSubview !== previous.layoutSubview ||
            state.autosaveFailed !== previous.autosaveFailed
          ) {
            arm(state);
          }
        });
        arm(get());
        return () => {
          unsubscribe();
          cancel();
        };
      },

      // One hand-off at a time, the newest copy next. After a hand-off the next waits as long
      // as that one took, so a large store keeps the program's main thread at most half busy.
      startCopyHandOff: () => {
        let stopped = false;
        let sending = false;
        let timer: ReturnType<typeof setTimeout> | null = null;
        let handed: GridLayoutStore | null = null;
        let readyAt = 0;
        const pending = (): GridLayoutStore | null => {
          const { gridStore, isGridDirty } = get();
          if (!isGridDirty || !gridStore || gridStore === handed || gridStore === lastPersisted) return null;
          return gridStore;
        };
        const hand = async (copy: GridLayoutStore) => {
          sending = true;
          const began = env.now();
          const base = programStore?.activeLayoutId;
          const args = base === undefined ? { store: copy } : { store: copy, baseActiveLayoutId: base };
          // A failed hand-off is not repeated: the next change hands over again.
          await env.invoke("hold_grid_layouts", args).catch(() => undefined);
          handed = copy;
          const ended = env.now();
          readyAt = ended + (ended - began);
          sending = false;
          next();
        };
        const next = () => {
          if (stopped || sending || timer !== null) return;
          const copy = pending();
          if (!copy) return;
          const wait = readyAt - env.now();
          if (wait <= 0) {
            void hand(copy);
            return;
          }
          timer = setTimeout(() => {
            timer = null;
            next();
          }, wait);
        };
        const unsubscribe = store.subscribe((state, previous) => {
          if (
            state.gridStore !== previous.gridStore ||
            state.isGridDirty !== previous.isGridDirty ||
            state.isSavingGrid !== previous.isSavingGrid
          ) {
            next();
          }
        });
        next();
        return () => {
          stopped = true;
          unsubscribe();
          if (timer !== null) clearTimeout(timer);
        };
      },

      setSelectedButtonLabel: (text) =>
        get().patchSelectedButton((button) => ({ ...button, label: cutText(text, BUTTON_LABEL_MAX_LENGTH) })),

      setSelectedButtonTitleAlign: (axis, value) => patchStyleOfKey(selectedKey(), (style) => ({ ...style, [axis]: value })),

      setSelectedButtonFontSize: (fieldText) =>
        patchStyleOfKey(selectedKey(), (style) => ({ ...style, titleFontSize: titleFontSizeFromField(fieldText) })),

      setButtonBackgroundColor: (color) => patchStyleOfKey(selectedKey(), (style) => withBackgroundColor(style, color)),

      openButtonBackgroundMediaPicker: () => {
        const key = selectedKey();
        const button = key ? buttonAt(key) : null;
        if (!key || !button) return;
        near.openAssetUrlPicker({
          title: "Button Background Media",
          currentValue: button.style.backgroundMediaUrl,
          onSelect: (value) => patchStyleOfKey(key, (style) => withBackgroundMedia(style, value)),
        });
      },

      clearButtonBackground: () => patchStyleOfKey(selectedKey(), withoutBackground),

      setLayoutBackgroundColor: (color) => patchStyleOfLayout(selectedLayoutId(), (style) => withBackgroundColor(style, color)),

      openLayoutBackgroundMediaPicker: () => {
        const layoutId = selectedLayoutId();
        const layout = layoutId ? get().gridStore?.layouts.find((saved) => saved.id === layoutId) : null;
        if (!layoutId || !layout) return;
        near.openAssetUrlPicker({
          title: "Layout Background Media",
          currentValue: layout.layout.style.backgroundMediaUrl,
          onSelect: (value) => patchStyleOfLayout(layoutId, (style) => withBackgroundMedia(style, value)),
        });
      },

      clearLayoutBackground: () => patchStyleOfLayout(selectedLayoutId(), withoutBackground),

      // After an asset was deleted: the selected key's background media goes when it refers to
      // that asset (a layout edit, saved like any other).
      clearSelectedButtonMediaForAsset: (asset) => {
        const key = selectedKey();
        const button = key ? buttonAt(key) : null;
        if (!key || !button || !mediaUrlRefersToAsset(button.style.backgroundMediaUrl, asset)) return;
        patchStyleOfKey(key, (style) => ({ ...style, backgroundMediaUrl: "" }));
      },

      patchSelectedTriggerAction: (change) => {
        const key = selectedKey();
        if (!key) return;
        patchButton(key, (button) =>
          setButtonTriggerAction(button, key.trigger, change(getButtonTriggerAction(button, key.trigger))),
        );
      },

      patchSelectedMultiActionSteps: (change) => {
        const key = selectedKey();
        const button = key ? buttonAt(key) : null;
        if (!key || !button || getButtonTriggerAction(button, key.trigger).type !== "multi_action") return;
        get().patchSelectedTriggerAction((action) =>
          action.type === "multi_action" ? { ...action, steps: boundStepList(change(action.steps)) } : action,
        );
      },

      patchSelectedSwitchSteps: (list, change) => {
        const key = selectedKey();
        const button = key ? buttonAt(key) : null;
        if (!key || !button || getButtonTriggerAction(button, key.trigger).type !== "multi_action_switch") return;
        get().patchSelectedTriggerAction((action) =>
          action.type === "multi_action_switch" ? { ...action, [list]: boundStepList(change(action[list])) } : action,
        );
      },

      pickLaunchCommandPath: async () => {
        if (!near.isDesktopShell()) return null;
        try {
          const picked = await env.invoke("pick_launch_command");
          return typeof picked === "string" ? picked : null;
        } catch (error) {
          set({ gridError: failureText(error, "Could not open the app picker.") });
          return null;
        }
      },

      // The chosen value goes to the key the dialog was opened for, even when a press inside
      // the dialog cleared the selection meanwhile.
      openAssetUrlPicker: (title, currentValue, onSelect) => {
        const key = selectedKey();
        near.openAssetUrlPicker({ title, currentValue, onSelect: (value) => forKey(key, () => onSelect(value)) });
      },

      // The upload's asset goes to the open_url action it was started for, followed through the
      // edits made while it runs; when that action was removed or given another type, the asset
      // stays in the library and no field is written.
      uploadAssetForUrlField: async (files, step) => {
        const key = selectedKey();
        const slot: ActionSlot | null = key && { ...key, step: step ?? null };
        if (!slot || !holdsOpenUrl(get().gridStore, slot)) return;
        const target: { slot: ActionSlot | null } = { slot };
        uploadTargets.add(target);
        try {
          await near.uploadAssetsThen(files, (asset) => {
            if (target.slot) writeUploadedUrl(target.slot, asset.urlPath);
          });
        } finally {
          uploadTargets.delete(target);
        }
      },
    };
  });

  // The selected key follows the shown layout: an index beyond its last button becomes the
  // last one, and a layout without buttons has no selection.
  store.subscribe((state) => {
    const index = clampedGridIndex(state.gridStore, state.selectedLayoutId, state.selectedGridIndex);
    if (index !== state.selectedGridIndex) store.setState({ selectedGridIndex: index });
  });

  return store;
}
