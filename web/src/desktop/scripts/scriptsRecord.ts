// The Scripts view's record, made from the scripts group.
import type { ScriptsGroupState } from "./scriptsGroup";

export function scriptsRecord({ scripts }: { scripts: ScriptsGroupState }) {
  return {
    scripts: scripts.scriptsStore.scripts,
    selectedScriptId: scripts.selectedScriptId,
    selectScript: scripts.selectScript,
    createScriptDraft: scripts.createScriptDraft,
    draftName: scripts.draftName,
    setDraftName: scripts.setDraftName,
    draftLanguage: scripts.draftLanguage,
    setDraftLanguage: scripts.setDraftLanguage,
    draftCode: scripts.draftCode,
    setDraftCode: scripts.setDraftCode,
    saveScriptDraft: scripts.saveScriptDraft,
    runScriptDraft: scripts.runScriptDraft,
    deleteScript: scripts.deleteScript,
    isSavingScript: scripts.isSavingScriptDraft || scripts.isLoadingScripts,
    isRunningScript: scripts.isRunningScript,
    deletingScriptId: scripts.deletingScriptId,
    scriptsNotice: scripts.scriptsNotice,
    scriptsError: scripts.scriptsError,
    scriptRunResult: scripts.scriptRunResult,
  };
}
export type ScriptsViewProps = ReturnType<typeof scriptsRecord>;
