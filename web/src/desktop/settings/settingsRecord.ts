// The Settings view's record, made from the settings group, the server's status and the log
// storage.
import { formatAssetBytes } from "../../lib/files";
import { formatSyncTime } from "../shared/time";
import type { ActionLogStats, ServerDashboardPayload, ServerInfoPayload } from "../shared/types";
import type { SettingsGroupState } from "./settingsGroup";

export interface SettingsRecordInputs {
  settings: SettingsGroupState;
  // Of the server group: the status and its refresh.
  server: {
    serverInfo: ServerInfoPayload | null;
    dashboard: ServerDashboardPayload | null;
    lastSyncMs: number | null;
    isLoadingStatus: boolean;
    refreshStatus(showLoading?: boolean): Promise<void>;
  };
  // Of the logs group: the log storage and its clearing.
  logs: {
    actionLogStats: ActionLogStats | null;
    isClearingActionLogs: boolean;
    logsNotice: string;
    logsError: string;
    clearActionLogs(): Promise<void>;
  };
}

export function settingsRecord({ server, settings, logs }: SettingsRecordInputs) {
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
