// The Logs view's record, made from the logs group.
import type { LogsGroupState } from "./logsGroup";

export function logsRecord({ logs }: { logs: LogsGroupState }) {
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
