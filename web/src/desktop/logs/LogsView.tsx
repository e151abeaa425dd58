// Logs: one page of the action log, newest first, with paging and clearing. The table keeps
// its rows and its column widths while the poll reloads the page, and fits its card at every
// width of the window: its rows are grids of the same tracks (logs.css), so the roles name the
// table's parts, which the display no longer does.
import { ChevronLeft, ChevronRight, RefreshCw, Trash2 } from "lucide-react";
import { Fragment, memo } from "react";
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

// A snake_case name as code that may break after its underscores ("multi_action_" over "switch")
// when its column is narrow, and nowhere else but in a part longer than the column.
function SnakeCode({ text }: { text: string }) {
  const parts = text.split("_");
  return (
    <code className="logs-code">
      {parts.map((part, index) => (
        <Fragment key={index}>
          {part}
          {index < parts.length - 1 && (
            <>
              _<wbr />
            </>
          )}
        </Fragment>
      ))}
    </code>
  );
}

// Rows are kept by position and drawn again only when their entry changed: a page change or
// a new entry updates the text of the rows in place instead of building the table anew.
const LogRow = memo(
  function LogRow({ entry }: { entry: ActionLogEntry }) {
    return (
      <tr role="row">
        <td role="cell" className="tabular logs-time">
          {formatLogTime(entry.timestampMs)}
        </td>
        <td role="cell" className="logs-text">
          {entry.layoutName}
        </td>
        <td role="cell" className="logs-text">
          {logKeyText(entry)}
        </td>
        <td role="cell">
          <SnakeCode text={entry.trigger} />
        </td>
        <td role="cell">
          <SnakeCode text={entry.actionType} />
        </td>
        <td role="cell" className="logs-status">
          {entry.ok ? <span className="text-success">OK</span> : <span className="text-danger">Failed</span>}
        </td>
        <td role="cell" className="logs-text logs-message">
          {entry.resultMessage}
        </td>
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
        <table role="table" className="data-table logs-table" aria-busy={loading}>
          <thead role="rowgroup">
            <tr role="row">
              {COLUMNS.map((column) => (
                <th key={column} role="columnheader" scope="col" className={`logs-head-${column.toLowerCase()}`}>
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody role="rowgroup">
            {actionLogs.length === 0 ? (
              <tr role="row" className="empty-row">
                <td role="cell" colSpan={COLUMNS.length}>
                  No key activity yet.
                </td>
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
