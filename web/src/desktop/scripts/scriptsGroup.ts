// Scripts group: the stored user scripts, the selected script and the draft being edited,
// saving, test runs and deletion.
import { createStore, type StoreApi } from "zustand/vanilla";
import { cutText } from "../../lib/text";
import { failureText, type ModelEnv } from "../shared/env";
import type { ModelLinks } from "../shared/links";
import type { ScriptRunResult, UserScript, UserScriptLanguage, UserScriptsStore } from "../shared/types";

export const SCRIPT_NAME_MAX_LENGTH = 72;
export const SCRIPT_CODE_MAX_LENGTH = 20000;

export interface ScriptsGroupState {
  scriptsStore: UserScriptsStore;
  selectedScriptId: string;
  draftName: string;
  draftLanguage: UserScriptLanguage;
  draftCode: string;
  scriptRunResult: ScriptRunResult | null;
  scriptsNotice: string;
  scriptsError: string;
  isLoadingScripts: boolean;
  isSavingScriptDraft: boolean;
  isRunningScript: boolean;
  deletingScriptId: string;
  loadUserScripts(): Promise<void>;
  createScriptDraft(): void;
  selectScript(id: string): void;
  setDraftName(text: string): void;
  setDraftLanguage(language: UserScriptLanguage): void;
  setDraftCode(text: string): void;
  saveScriptDraft(): Promise<void>;
  runScriptDraft(): Promise<void>;
  deleteScript(id: string): Promise<void>;
}

export type ScriptsGroup = StoreApi<ScriptsGroupState>;

const LANGUAGES: readonly UserScriptLanguage[] = ["bash", "node", "python"];

function readScriptsStore(value: unknown): UserScriptsStore {
  const store = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const scripts = Array.isArray(store.scripts) ? store.scripts : [];
  return {
    version: store.version === undefined || store.version === null ? 1 : Number(store.version),
    scripts: scripts
      .filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null)
      .map((item) => ({
        id: String(item.id ?? ""),
        name: String(item.name ?? ""),
        language: (LANGUAGES.includes(item.language as UserScriptLanguage) ? item.language : "bash") as UserScriptLanguage,
        code: String(item.code ?? ""),
        createdAtMs: Number(item.createdAtMs ?? 0),
        updatedAtMs: Number(item.updatedAtMs ?? 0),
      })),
  };
}

function readRunResult(value: unknown): ScriptRunResult {
  const result = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    ok: result.ok === true,
    exitCode: Number(result.exitCode ?? 0),
    stdout: typeof result.stdout === "string" ? result.stdout : "",
    stderr: typeof result.stderr === "string" ? result.stderr : "",
    message: typeof result.message === "string" ? result.message : "",
  };
}

export interface DraftFields {
  draftName: string;
  draftLanguage: UserScriptLanguage;
  draftCode: string;
}

const draftFieldsOf = (script: UserScript): DraftFields => ({
  draftName: script.name,
  draftLanguage: script.language,
  draftCode: script.code,
});

// The selection and draft after the list or the selection changed: a selection that names no
// script is cleared; one that names a script gives the draft that script's fields. With
// `edited` (the draft and the fields it was last given for this script), a field typed in
// since keeps the typing and the others take the stored script's.
export function followSelection(
  scripts: UserScript[],
  selectedScriptId: string,
  edited?: { draft: DraftFields; source: DraftFields },
) {
  const selected = scripts.find((script) => script.id === selectedScriptId);
  if (!selected) return { selectedScriptId: "" };
  const stored = draftFieldsOf(selected);
  if (!edited) return { selectedScriptId, ...stored };
  const kept = <K extends keyof DraftFields>(key: K): DraftFields[K] =>
    edited.draft[key] === edited.source[key] ? stored[key] : edited.draft[key];
  return { selectedScriptId, draftName: kept("draftName"), draftLanguage: kept("draftLanguage"), draftCode: kept("draftCode") };
}

export function createScriptsGroup(env: ModelEnv, links: ModelLinks): ScriptsGroup {
  return createStore<ScriptsGroupState>()((set, get) => {
    // The fields the draft was last given for the selected script (from the list, or those a
    // save sent): a field that still holds that value has not been typed in since, and follows
    // the stored script; one typed in keeps the typing. So neither a save's answer nor a new
    // list replaces newer typing.
    let draftSource: { id: string; fields: DraftFields } | null = null;
    // Counts the draft's moves to another script (a selection, a new draft), so a save's
    // answer can tell that the user went on to another script meanwhile.
    let draftTarget = 0;

    const currentDraft = (): DraftFields => {
      const { draftName, draftLanguage, draftCode } = get();
      return { draftName, draftLanguage, draftCode };
    };

    const replaceStore = (store: UserScriptsStore, selectedScriptId = get().selectedScriptId) => {
      const edited = draftSource?.id === selectedScriptId ? { draft: currentDraft(), source: draftSource.fields } : undefined;
      const selected = store.scripts.find((script) => script.id === selectedScriptId);
      draftSource = selected ? { id: selected.id, fields: draftFieldsOf(selected) } : null;
      set({ scriptsStore: store, ...followSelection(store.scripts, selectedScriptId, edited) });
    };

    const newDraft = (count: number) => {
      draftTarget += 1;
      draftSource = null;
      return {
        selectedScriptId: "",
        draftName: `Script ${count + 1}`,
        draftLanguage: "bash" as UserScriptLanguage,
        draftCode: "",
      };
    };

    return {
      scriptsStore: { version: 1, scripts: [] },
      selectedScriptId: "",
      draftName: "",
      draftLanguage: "bash",
      draftCode: "",
      scriptRunResult: null,
      scriptsNotice: "",
      scriptsError: "",
      isLoadingScripts: false,
      isSavingScriptDraft: false,
      isRunningScript: false,
      deletingScriptId: "",

      loadUserScripts: async () => {
        set({ isLoadingScripts: true });
        try {
          replaceStore(readScriptsStore(await env.invoke("get_user_scripts_store")));
          set({ scriptsError: "" });
        } catch (error) {
          set({ scriptsError: failureText(error, "Could not load scripts.") });
        } finally {
          set({ isLoadingScripts: false });
        }
      },

      createScriptDraft: () =>
        set({
          ...newDraft(get().scriptsStore.scripts.length),
          scriptRunResult: null,
          scriptsNotice: "",
          scriptsError: "",
        }),

      // The selected script clicked again keeps the draft as edited.
      selectScript: (id) => {
        if (id === get().selectedScriptId) return;
        draftTarget += 1;
        draftSource = null;
        set({ scriptsNotice: "", scriptsError: "", scriptRunResult: null, selectedScriptId: id });
        replaceStore(get().scriptsStore, id);
      },

      setDraftName: (text) => set({ draftName: cutText(text, SCRIPT_NAME_MAX_LENGTH) }),
      setDraftLanguage: (language) => set({ draftLanguage: language }),
      setDraftCode: (text) => set({ draftCode: cutText(text, SCRIPT_CODE_MAX_LENGTH) }),

      saveScriptDraft: async () => {
        const { draftName, draftCode, draftLanguage, selectedScriptId, scriptsStore, isSavingScriptDraft } = get();
        if (isSavingScriptDraft) return;
        const name = draftName.trim();
        const code = draftCode.trim();
        if (name === "") {
          set({ scriptsError: "Script name cannot be empty.", scriptsNotice: "" });
          return;
        }
        if (code === "") {
          set({ scriptsError: "Script code cannot be empty.", scriptsNotice: "" });
          return;
        }
        const wasSelected = scriptsStore.scripts.some((script) => script.id === selectedScriptId);
        const sentDraft = currentDraft();
        const sentTarget = draftTarget;
        set({ isSavingScriptDraft: true, scriptsError: "", scriptsNotice: "" });
        try {
          const store = readScriptsStore(
            await env.invoke("upsert_user_script", {
              script: { id: wasSelected ? selectedScriptId : null, name, language: draftLanguage, code },
            }),
          );
          const saved = store.scripts[0];
          if (draftTarget === sentTarget && saved) {
            // The saved script becomes the selection; what was typed while the save ran stays.
            draftSource = { id: saved.id, fields: sentDraft };
            replaceStore(store, saved.id);
          } else if (draftTarget === sentTarget) {
            replaceStore(store, "");
          } else {
            replaceStore(store);
          }
          set({
            scriptsNotice: wasSelected ? "Script saved." : `Script "${saved?.name ?? name}" created.`,
            scriptRunResult: null,
          });
        } catch (error) {
          set({ scriptsError: failureText(error, "Could not save script.") });
        } finally {
          set({ isSavingScriptDraft: false });
        }
      },

      runScriptDraft: async () => {
        const { draftCode, draftLanguage, isRunningScript } = get();
        if (isRunningScript) return;
        const code = draftCode.trim();
        if (code === "") {
          set({ scriptsError: "Script code cannot be empty.", scriptsNotice: "" });
          return;
        }
        set({ isRunningScript: true, scriptsError: "", scriptsNotice: "" });
        try {
          const result = readRunResult(await env.invoke("run_user_script", { script: { language: draftLanguage, code } }));
          set({ scriptRunResult: result, scriptsNotice: result.ok ? "Script test completed." : "" });
        } catch (error) {
          set({ scriptRunResult: null, scriptsError: failureText(error, "Could not run script.") });
        } finally {
          set({ isRunningScript: false });
        }
      },

      deleteScript: async (id) => {
        const script = get().scriptsStore.scripts.find((item) => item.id === id);
        if (!script) return;
        if (!env.confirm(`Delete script "${script.name}"? Linked button actions will be cleared.`)) return;
        set({ deletingScriptId: id, scriptsError: "", scriptsNotice: "" });
        try {
          const store = readScriptsStore(await env.invoke("delete_user_script", { scriptId: id }));
          if (get().selectedScriptId === id) {
            set({ scriptsStore: store, ...newDraft(store.scripts.length), scriptRunResult: null });
          } else {
            replaceStore(store);
          }
          await links.reloadGridLayouts();
          set({
            scriptsNotice: `Script "${script.name}" deleted. Linked button actions were cleared.`,
            scriptRunResult: null,
          });
        } catch (error) {
          set({ scriptsError: failureText(error, "Could not delete script.") });
        } finally {
          set({ deletingScriptId: "" });
        }
      },
    };
  });
}
