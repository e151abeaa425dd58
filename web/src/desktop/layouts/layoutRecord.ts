// The Layouts view's record (layoutViewModel), the create-layout dialog's record and the
// record of the question before a close that would discard edits, made from the layout group
// and the groups it draws on.
import { getButtonTriggerAction } from "../../lib/grid";
import type { ServerDashboardPayload, ServerInfoPayload, UserScriptsStore, VariablesSnapshot } from "../shared/types";
import type { ScriptChoice } from "./actions/types";
import type { LayoutGroupState } from "./layoutGroup";
import { activeLayoutNameOf, layoutSyncStateOf, selectedLayoutOf } from "./layoutRules";

export interface LayoutRecordInputs {
  layouts: LayoutGroupState;
  // Of the other groups: the server's address and status, whether an upload runs, the scripts
  // and the user variables that the action editor offers.
  server: { serverInfo: ServerInfoPayload | null; dashboard: ServerDashboardPayload | null };
  assets: { isUploadingAssets: boolean };
  scripts: { scriptsStore: UserScriptsStore };
  variables: { variablesSnapshot: VariablesSnapshot | null };
  requestScriptsView(): Promise<void>;
  // Loads the user variables again, as the auto-switching rules' variable choice opens.
  refreshUserVariables(): Promise<void>;
}

// The names of the user variables in snapshot order, for the action editor.
function userVariableNamesOf(variables: LayoutRecordInputs["variables"]): string[] {
  return (variables.variablesSnapshot?.userVariables ?? []).map((variable) => variable.name);
}

export function layoutRecord(input: LayoutRecordInputs) {
  const { layouts, server, assets, scripts, variables } = input;
  const selectedLayout = selectedLayoutOf(layouts.gridStore, layouts.selectedLayoutId);
  const selectedButton =
    selectedLayout && layouts.selectedGridIndex !== null ? (selectedLayout.layout.buttons[layouts.selectedGridIndex] ?? null) : null;
  const scriptChoices: ScriptChoice[] = scripts.scriptsStore.scripts.map(({ id, name, language }) => ({ id, name, language }));
  return {
    gridStore: layouts.gridStore,
    selectedLayout,
    selectedGridIndex: selectedButton ? layouts.selectedGridIndex : null,
    selectedButton,
    selectedTriggerAction: selectedButton ? getButtonTriggerAction(selectedButton, layouts.editorTrigger) : null,
    layoutSubview: layouts.layoutSubview,
    isLayoutEditMode: layouts.isLayoutEditMode,
    activeEditorPanel: layouts.activeEditorPanel,
    editorTrigger: layouts.editorTrigger,
    isGridDirty: layouts.isGridDirty,
    isSavingGrid: layouts.isSavingGrid,
    autosaveFailed: layouts.autosaveFailed,
    layoutSyncState: layoutSyncStateOf(layouts),
    activeLayoutName: activeLayoutNameOf(layouts.gridStore),
    localServerBase: server.serverInfo?.localUrl ?? "",
    running: server.dashboard?.websocketServerRunning ?? false,
    clientCount: server.dashboard?.websocketClientCount ?? 0,
    isUploadingAssets: assets.isUploadingAssets,
    gridNotice: layouts.gridNotice,
    gridError: layouts.gridError,
    userVariableNames: userVariableNamesOf(variables),
    scripts: scriptChoices,

    requestLayoutSubview: layouts.requestLayoutSubview,
    openLayoutEditor: layouts.openLayoutEditor,
    openCreateLayoutModal: layouts.openCreateLayoutModal,
    setActiveEditorPanel: layouts.setActiveEditorPanel,
    setEditorTrigger: layouts.setEditorTrigger,
    selectGridKey: layouts.selectGridKey,
    clearGridSelection: layouts.clearGridSelection,
    updateGridStore: layouts.updateGridStore,
    updateSelectedLayout: layouts.updateSelectedLayout,
    patchSelectedButton: layouts.patchSelectedButton,
    updateSelectedLayoutDimensions: layouts.updateSelectedLayoutDimensions,
    applyLayoutSizeFields: layouts.applyLayoutSizeFields,
    renameSelectedLayout: layouts.renameSelectedLayout,
    deleteSelectedLayout: layouts.deleteSelectedLayout,
    markLayoutActive: layouts.markLayoutActive,
    persistGridStore: layouts.persistGridStore,
    flushPendingLayoutSave: layouts.flushPendingLayoutSave,
    setSelectedButtonLabel: layouts.setSelectedButtonLabel,
    setSelectedButtonTitleAlign: layouts.setSelectedButtonTitleAlign,
    setSelectedButtonFontSize: layouts.setSelectedButtonFontSize,
    setButtonBackgroundColor: layouts.setButtonBackgroundColor,
    openButtonBackgroundMediaPicker: layouts.openButtonBackgroundMediaPicker,
    clearButtonBackground: layouts.clearButtonBackground,
    setLayoutBackgroundColor: layouts.setLayoutBackgroundColor,
    openLayoutBackgroundMediaPicker: layouts.openLayoutBackgroundMediaPicker,
    clearLayoutBackground: layouts.clearLayoutBackground,
    patchSelectedTriggerAction: layouts.patchSelectedTriggerAction,
    patchSelectedMultiActionSteps: layouts.patchSelectedMultiActionSteps,
    patchSelectedSwitchSteps: layouts.patchSelectedSwitchSteps,
    pickLaunchCommandPath: layouts.pickLaunchCommandPath,
    openAssetUrlPicker: layouts.openAssetUrlPicker,
    uploadAssetForUrlField: layouts.uploadAssetForUrlField,
    requestScriptsView: input.requestScriptsView,
    refreshUserVariables: input.refreshUserVariables,
  };
}
export type LayoutViewModel = ReturnType<typeof layoutRecord>;

export function createLayoutModalRecord({ layouts }: Pick<LayoutRecordInputs, "layouts">) {
  return {
    isOpen: layouts.isCreateLayoutModalOpen,
    newLayoutName: layouts.newLayoutName,
    setNewLayoutName: layouts.setNewLayoutName,
    createLayout: layouts.createLayout,
    closeCreateLayoutModal: layouts.closeCreateLayoutModal,
  };
}
export type CreateLayoutModalProps = ReturnType<typeof createLayoutModalRecord>;

export function exitConfirmModalRecord({ layouts }: Pick<LayoutRecordInputs, "layouts">) {
  return {
    isOpen: layouts.isExitConfirmOpen,
    keepEditing: layouts.keepEditing,
    closeAndDiscard: layouts.closeAndDiscard,
  };
}
export type ExitConfirmModalProps = ReturnType<typeof exitConfirmModalRecord>;
