// The records that the model hands to the views of the frame, Home, Settings and the data
// views, made from the groups' states. Pure functions of the states.
import { formatAssetBytes } from "../../lib/files";
import { formatSyncTime } from "./time";
import type { DesktopView } from "../uiStore";
import type { LayoutGroupState, LayoutSubview } from "../layouts/layoutGroup";
import { activeLayoutNameOf } from "../layouts/layoutRules";
import { assetPickerCandidates, filterAssets } from "../assets/assetRules";
import type { AssetsGroupState } from "../assets/assetsGroup";
import type { LogsGroupState } from "../logs/logsGroup";
import type { QrGroupState } from "../home/qrGroup";
import type { ScriptsGroupState } from "../scripts/scriptsGroup";
import { tokenView, type ServerGroupState } from "../home/serverGroup";
import type { SettingsGroupState } from "../settings/settingsGroup";
import { variableSubmitDisabled, type VariablesGroupState } from "../variables/variablesGroup";
import type { DesktopTheme } from "../../lib/types";

export interface RecordInputs {
  activeView: DesktopView;
  themeMode: DesktopTheme;
  toggleThemeMode(): void;
  requestViewChange(view: DesktopView): Promise<void>;
  server: ServerGroupState;
  qr: QrGroupState;
  settings: SettingsGroupState;
  assets: AssetsGroupState;
  scripts: ScriptsGroupState;
  variables: VariablesGroupState;
  logs: LogsGroupState;
  layouts: LayoutGroupState;
}

export function sidebarRecord(input: RecordInputs) {
  const { server, layouts } = input;
  const running = server.dashboard?.websocketServerRunning ?? false;
  return {
    activeView: input.activeView,
    layoutSubview: layouts.layoutSubview as LayoutSubview,
    requestViewChange: input.requestViewChange,
    openLayoutsManageFromSidebar: layouts.openLayoutsManageFromSidebar,
    openAutoSwitchingFromSidebar: layouts.openAutoSwitchingFromSidebar,
    toggleThemeMode: input.toggleThemeMode,
    themeActionLabel: input.themeMode === "dark" ? "Switch to Light Mode" : "Switch to Dark Mode",
    showSidebarRuntime: !(input.activeView === "layouts" && layouts.layoutSubview === "auto_switching"),
    running,
    clientCount: server.dashboard?.websocketClientCount ?? 0,
    activeLayoutName: activeLayoutNameOf(layouts.gridStore),
  };
}
export type SidebarModel = ReturnType<typeof sidebarRecord>;

export function homeRecord({ server, qr }: RecordInputs) {
  const token = tokenView(server.serverInfo, server.customToken, server.isTokenBusy);
  return {
    apiBase: server.serverInfo?.localUrl ?? "",
    serverInfo: server.serverInfo,
    lastSyncedAt: formatSyncTime(server.lastSyncMs),
    homeNotice: server.homeNotice,
    homeError: server.homeError,
    customToken: server.customToken,
    setCustomToken: server.setCustomToken,
    handleTokenAction: server.handleTokenAction,
    tokenActionDisabled: token.tokenActionDisabled,
    tokenActionLabel: token.tokenActionLabel,
    tokenNotice: server.tokenNotice,
    tokenError: server.tokenError,
    openQr: qr.openQr,
    copyToClipboard: server.copyToClipboard,
  };
}
export type HomeViewProps = ReturnType<typeof homeRecord>;

export function settingsRecord({ server, settings, logs }: RecordInputs) {
  return {
    appVersion: settings.appVersion,
    serverInfo: server.serverInfo,
    lastSyncedAt: formatSyncTime(server.lastSyncMs),
    refreshStatus: server.refreshStatus,
    loading: server.isLoadingStatus,
    running: server.dashboard?.websocketServerRunning ?? false,
    autostartEnabled: settings.autostartEnabled,
    isUpdatingStartup: settings.isUpdatingStartup,
    toggleAutostart: settings.toggleAutostart,
    checkForUpdatesManually: settings.checkForUpdatesManually,
    isCheckingForUpdate: settings.isCheckingForUpdate,
    updateNotice: settings.updateNotice,
    updateError: settings.updateError,
    actionLogStats: logs.actionLogStats,
    clearActionLogs: logs.clearActionLogs,
    isClearingActionLogs: logs.isClearingActionLogs,
    logsNotice: logs.logsNotice,
    logsError: logs.logsError,
    formatAssetBytes,
  };
}
export type SettingsViewProps = ReturnType<typeof settingsRecord>;

export function alertRecord({ server, settings, layouts }: RecordInputs) {
  const serverError = server.dashboard?.lastServerError ?? "";
  return {
    hasErrors: [serverError, server.refreshError, settings.startupError, layouts.gridError, server.tokenError].some(
      (text) => text !== "",
    ),
    serverError,
    refreshError: server.refreshError,
    startupError: settings.startupError,
  };
}
export type AlertModel = ReturnType<typeof alertRecord>;

export function qrRecord({ qr }: RecordInputs) {
  return {
    target: qr.target,
    isCreatingQr: qr.isCreatingQr,
    qrImageDataUrl: qr.qrImageDataUrl,
    qrError: qr.qrError,
    closeQr: qr.closeQr,
  };
}
export type QrModalProps = ReturnType<typeof qrRecord>;

export function assetsRecord({ assets, server }: RecordInputs) {
  return {
    isLoadingAssets: assets.isLoadingAssets,
    isUploadingAssets: assets.isUploadingAssets,
    refreshAssets: assets.loadMediaAssets,
    assetSearchQuery: assets.assetSearchQuery,
    setAssetSearchQuery: assets.setAssetSearchQuery,
    assetTypeFilter: assets.assetTypeFilter,
    setAssetTypeFilter: assets.setAssetTypeFilter,
    assetSortOrder: assets.assetSortOrder,
    setAssetSortOrder: assets.setAssetSortOrder,
    isAssetDragActive: assets.isAssetDragActive,
    handleAssetDragOver: assets.handleAssetDragOver,
    handleAssetDragLeave: assets.handleAssetDragLeave,
    handleAssetDrop: assets.handleAssetDrop,
    handleAssetFilesSelected: assets.handleAssetFilesSelected,
    filteredAssets: filterAssets(assets.mediaAssets, assets.assetSearchQuery, assets.assetTypeFilter, assets.assetSortOrder),
    mediaAssets: assets.mediaAssets,
    localServerBase: server.serverInfo?.localUrl ?? "",
    removeMediaAsset: assets.removeMediaAsset,
    deletingAssetId: assets.deletingAssetId,
    assetNotice: assets.assetNotice,
    assetError: assets.assetError,
  };
}
export type AssetsViewProps = ReturnType<typeof assetsRecord>;

export function assetUrlPickerRecord({ assets, server }: RecordInputs, requestAssetsView: () => Promise<void>) {
  return {
    target: assets.assetUrlPickerTarget,
    assetUrlPickerValue: assets.assetUrlPickerValue,
    setAssetUrlPickerValue: assets.setAssetUrlPickerValue,
    confirmAssetUrlPickerValue: assets.confirmAssetUrlPickerValue,
    assetUrlPickerSearch: assets.assetUrlPickerSearch,
    setAssetUrlPickerSearch: assets.setAssetUrlPickerSearch,
    pickerUploadRef: assets.pickerUploadRef,
    isUploadingAssets: assets.isUploadingAssets,
    closeAssetUrlPicker: assets.closeAssetUrlPicker,
    requestAssetsView,
    uploadAssetFromPicker: assets.uploadAssetFromPicker,
    assetUrlPickerCandidates: assetPickerCandidates(assets.mediaAssets, assets.assetUrlPickerSearch),
    mediaAssets: assets.mediaAssets,
    localServerBase: server.serverInfo?.localUrl ?? "",
    selectAssetFromPicker: assets.selectAssetFromPicker,
  };
}
export type AssetUrlPickerModalProps = ReturnType<typeof assetUrlPickerRecord>;

export function scriptsRecord({ scripts }: RecordInputs) {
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

export function variablesRecord({ variables }: RecordInputs) {
  return {
    isLoadingVariables: variables.isLoadingVariables,
    isSavingVariable: variables.isSavingVariable,
    loadVariables: variables.loadVariables,
    openCreateVariableModal: variables.openCreateVariableModal,
    variablesTab: variables.variablesTab,
    setVariablesTab: variables.setVariablesTab,
    systemVariables: variables.variablesSnapshot?.systemVariables ?? [],
    userVariables: variables.variablesSnapshot?.userVariables ?? [],
    startVariableEdit: variables.startVariableEdit,
    removeVariable: variables.removeVariable,
    deletingVariableName: variables.deletingVariableName,
    variablesNotice: variables.variablesNotice,
    variablesError: variables.variablesError,
  };
}
export type VariablesViewProps = ReturnType<typeof variablesRecord>;

export function variableModalRecord({ variables }: RecordInputs) {
  return {
    isOpen: variables.isVariableModalOpen,
    isEditingVariable: variables.editingVariableName !== "",
    editingVariableName: variables.editingVariableName,
    variableNameInput: variables.variableNameInput,
    setVariableNameInput: variables.setVariableNameInput,
    variableValueInput: variables.variableValueInput,
    setVariableValueInput: variables.setVariableValueInput,
    saveVariable: variables.saveVariable,
    variableSubmitDisabled: variableSubmitDisabled(variables.variableNameInput, variables.isSavingVariable),
    closeVariableModal: variables.closeVariableModal,
    isSavingVariable: variables.isSavingVariable,
  };
}
export type VariableModalProps = ReturnType<typeof variableModalRecord>;

export function logsRecord({ logs }: RecordInputs) {
  return {
    actionLogs: logs.actionLogs,
    isLoadingActionLogs: logs.isLoadingLogs || logs.isClearingActionLogs,
    loadActionLogs: logs.loadActionLogs,
    clearActionLogs: logs.clearActionLogs,
    logsPage: logs.logsPage,
    logsTotalPages: logs.logsTotalPages,
    logsTotalCount: logs.logsTotalCount,
    goToLogsPage: logs.goToLogsPage,
    logsNotice: logs.logsNotice,
    logsError: logs.logsError,
  };
}
export type LogsViewProps = ReturnType<typeof logsRecord>;

// The names of the user variables in snapshot order, for the action editor.
export function userVariableNamesOf(variables: VariablesGroupState): string[] {
  return (variables.variablesSnapshot?.userVariables ?? []).map((variable) => variable.name);
}
