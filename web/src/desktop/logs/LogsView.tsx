// Logs: one page of the action log, newest first, with paging and clearing. The table keeps
// its rows and its column widths while the poll reloads the page.
import { ChevronLeft, ChevronRight, RefreshCw, Trash2 } from "lucide-react";
import { memo } from "react";
import { formatLogTime, logKeyText } from "./logsGroup";
import type { LogsViewProps } from "./logsRecord";
import type { ActionLogEntry } from "../shared/types";
import { Button, NoticeLines, ViewHeader } from "../ui/controls";
import "./logs.css";

const COLUMNS = ["Time", "Layout", "Key", "Trigger", "Action", "Status", "Message"] as const;

const sameEntry = (a: ActionLogEntry, b: ActionLogEntry) =>
  a.id === b.id &&
  a.timestampMs === b.timestampMs &&
  a.layoutName === b.layoutName &&
  a.buttonIndex === b.buttonIndex &&
  a.buttonLabel === b.buttonLabel &&
  a.trigger === b.trigger &&
  a.actionType === b.actionType &&
  a.ok === b.ok &&
  a.resultMessage === b.resultMessage;

// Rows are kept by position and drawn again only when their entry changed: a page change or
// a new entry updates the text of the rows in place instead of building the table anew.
const LogRow = memo(
  function LogRow({ entry }: { entry: ActionLogEntry }) {
    const key = logKeyText(entry);
    return (
      <tr>
        <td className="tabular logs-nowrap">{formatLogTime(entry.timestampMs)}</td>
        <td className="logs-clip" title={entry.layoutName}>
          {entry.layoutName}
        </td>
        <td className="logs-clip" title={key}>
          {key}
        </td>
        <td className="logs-clip">
          <code>{entry.trigger}</code>
        </td>
        <td className="logs-clip">
          <code>{entry.actionType}</code>
        </td>
        <td className="logs-nowrap">
          {entry.ok ? <span className="text-success">OK</span> : <span className="text-danger">Failed</span>}
        </td>
        <td className="logs-message">{entry.resultMessage}</td>
      </tr>
    );
  },
  (before, after) => sameEntry(before.entry, after.entry),
);

export function LogsView({ props }: { props: LogsViewProps }) {
  const { actionLogs, isLoadingActionLogs: loading, logsPage, logsTotalPages } = props;
  return (
    <div className="view">
      <ViewHeader title="Logs" description="Recent key events and executed actions. Page size: 100.">
        <Button
          icon={<RefreshCw aria-hidden="true" />}
          disabled={loading}
          busy={loading}
          busyText="Refreshing..."
          onClick={() => void props.loadActionLogs(true, logsPage)}
        >
          Refresh
        </Button>
        <Button
          variant="danger"
          icon={<Trash2 aria-hidden="true" />}
          disabled={loading || props.logsTotalCount === 0}
          onClick={() => void props.clearActionLogs()}
        >
          Clear
        </Button>
      </ViewHeader>

      <div className="table-frame logs-frame" role="region" aria-label="Action log" tabIndex={0}>
        <table className="data-table logs-table" aria-busy={loading}>
          <colgroup>
            {COLUMNS.map((column) => (
              <col key={column} className={`logs-col-${column.toLowerCase()}`} />
            ))}
          </colgroup>
          <thead>
            <tr>
              {COLUMNS.map((column) => (
                <th key={column} scope="col">
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {actionLogs.length === 0 ? (
              <tr className="empty-row">
                <td colSpan={COLUMNS.length}>No key activity yet.</td>
              </tr>
            ) : (
              actionLogs.map((entry, position) => <LogRow key={position} entry={entry} />)
            )}
          </tbody>
        </table>
      </div>

      <nav className="logs-footer" aria-label="Log pages">
        <span className="tabular muted">Total logs: {props.logsTotalCount}</span>
        <div className="logs-pager">
          <Button
            size="sm"
            className="logs-page-button"
            icon={<ChevronLeft aria-hidden="true" />}
            disabled={loading || logsPage <= 1}
            onClick={() => void props.goToLogsPage(logsPage - 1)}
          >
            Prev
          </Button>
          <span className="logs-page-label tabular" aria-live="polite">
            {`Page ${logsPage} / ${logsTotalPages}`}
          </span>
          <Button
            size="sm"
            className="logs-page-button"
            disabled={loading || logsPage >= logsTotalPages}
            onClick={() => void props.goToLogsPage(logsPage + 1)}
          >
            Next
            <ChevronRight aria-hidden="true" />
          </Button>
        </div>
      </nav>

      <NoticeLines notice={props.logsNotice} error={props.logsError} />
    </div>
  );
}
