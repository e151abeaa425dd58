// Variables group: the variables snapshot with its 3-second refresh on the Variables view,
// the system and user tabs, and the variable dialog that creates, edits and renames.
import { createStore, type StoreApi } from "zustand/vanilla";
import { VARIABLE_VALUE_MAX_LENGTH } from "../../lib/constants";
import { cutText, isValidVariableName, normalizeVariableName } from "../../lib/text";
import { failureText, type ModelEnv } from "../shared/env";
import { keepIfEqual } from "../shared/stable";
import type { VariableEntry, VariablesSnapshot } from "../shared/types";

export interface VariablesGroupState {
  variablesSnapshot: VariablesSnapshot | null;
  variablesTab: "system" | "user";
  isVariableModalOpen: boolean;
  variableNameInput: string;
  variableValueInput: string;
  editingVariableName: string;
  variablesNotice: string;
  variablesError: string;
  isLoadingVariables: boolean;
  isSavingVariable: boolean;
  deletingVariableName: string;
  loadVariables(showLoading?: boolean): Promise<void>;
  setVariablesTab(tab: "system" | "user"): void;
  openCreateVariableModal(): void;
  startVariableEdit(variable: VariableEntry): void;
  setVariableNameInput(text: string): void;
  setVariableValueInput(text: string): void;
  saveVariable(): Promise<void>;
  removeVariable(name: string): Promise<void>;
  closeVariableModal(): void;
}

export type VariablesGroup = StoreApi<VariablesGroupState>;

function readEntries(value: unknown): VariableEntry[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null)
    .map((item) => ({ name: String(item.name ?? ""), value: String(item.value ?? "") }));
}

function readSnapshot(value: unknown): VariablesSnapshot {
  const snapshot = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return { userVariables: readEntries(snapshot.userVariables), systemVariables: readEntries(snapshot.systemVariables) };
}

export function variableSubmitDisabled(nameInput: string, saving: boolean): boolean {
  return saving || !isValidVariableName(normalizeVariableName(nameInput));
}

const closedDialog = { isVariableModalOpen: false, variableNameInput: "", variableValueInput: "", editingVariableName: "" };

export function createVariablesGroup(env: ModelEnv): VariablesGroup {
  return createStore<VariablesGroupState>()((set, get) => ({
    variablesSnapshot: null,
    variablesTab: "system",
    ...closedDialog,
    variablesNotice: "",
    variablesError: "",
    isLoadingVariables: false,
    isSavingVariable: false,
    deletingVariableName: "",

    loadVariables: async (showLoading = false) => {
      if (showLoading) set({ isLoadingVariables: true });
      try {
        const snapshot = readSnapshot(await env.invoke("get_variables_snapshot"));
        set((state) => ({ variablesSnapshot: keepIfEqual(state.variablesSnapshot, snapshot), variablesError: "" }));
      } catch (error) {
        set({ variablesError: failureText(error, "Could not load variables.") });
      } finally {
        if (showLoading) set({ isLoadingVariables: false });
      }
    },

    setVariablesTab: (tab) => set({ variablesTab: tab }),

    openCreateVariableModal: () =>
      set({ ...closedDialog, isVariableModalOpen: true, variablesError: "", variablesNotice: "" }),

    startVariableEdit: (variable) =>
      set({
        isVariableModalOpen: true,
        editingVariableName: variable.name,
        variableNameInput: variable.name,
        variableValueInput: variable.value,
        variablesError: "",
        variablesNotice: "",
      }),

    setVariableNameInput: (text) => set({ variableNameInput: normalizeVariableName(text) }),
    setVariableValueInput: (text) => set({ variableValueInput: cutText(text, VARIABLE_VALUE_MAX_LENGTH) }),

    saveVariable: async () => {
      const { variableNameInput, variableValueInput, editingVariableName, isSavingVariable } = get();
      if (variableSubmitDisabled(variableNameInput, isSavingVariable)) return;
      const name = normalizeVariableName(variableNameInput);
      set({ isSavingVariable: true });
      try {
        const snapshot = readSnapshot(
          await env.invoke("upsert_user_variable", {
            name,
            value: cutText(variableValueInput, VARIABLE_VALUE_MAX_LENGTH),
            previousName: editingVariableName === "" ? null : editingVariableName,
          }),
        );
        set({
          variablesSnapshot: snapshot,
          variablesNotice: editingVariableName !== "" ? `Updated ${name}.` : `Created ${name}.`,
          variablesError: "",
          ...closedDialog,
        });
      } catch (error) {
        set({ variablesError: failureText(error, "Could not save variable.") });
      } finally {
        set({ isSavingVariable: false });
      }
    },

    removeVariable: async (name) => {
      if (!env.confirm(`Delete variable "${name}"? This cannot be undone.`)) return;
      set({ deletingVariableName: name });
      try {
        const snapshot = readSnapshot(await env.invoke("delete_user_variable", { name }));
        set({ variablesSnapshot: snapshot, variablesNotice: `Deleted ${name}.`, variablesError: "" });
        if (get().isVariableModalOpen && get().editingVariableName === name) set(closedDialog);
      } catch (error) {
        set({ variablesError: failureText(error, "Could not delete variable.") });
      } finally {
        set({ deletingVariableName: "" });
      }
    },

    closeVariableModal: () => set(closedDialog),
  }));
}
