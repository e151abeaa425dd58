// Logs group: one page of the action log, paging, the log statistics and clearing.
import { createStore, type StoreApi } from "zustand/vanilla";
import { LOGS_PAGE_SIZE } from "../../lib/constants";
import { failureText, type ModelEnv } from "../shared/env";
import { keepIfEqual } from "../shared/stable";
import { formatTimeOfDay } from "../shared/time";
import type { ActionLogEntry, ActionLogStats } from "../shared/types";

export interface LogsGroupState {
  actionLogs: ActionLogEntry[];
  logsPage: number;
  logsTotalPages: number;
  logsTotalCount: number;
  actionLogStats: ActionLogStats | null;
  logsNotice: string;
  logsError: string;
  isLoadingLogs: boolean;
  isClearingActionLogs: boolean;
  loadActionLogs(showLoading?: boolean, page?: number): Promise<void>;
  loadActionLogStats(): Promise<void>;
  goToLogsPage(page: number): Promise<void>;
  clearActionLogs(): Promise<void>;
}

export type LogsGroup = StoreApi<LogsGroupState>;

function readEntry(item: Record<string, unknown>): ActionLogEntry {
  return {
    id: Number(item.id ?? 0),
    timestampMs: Number(item.timestampMs ?? NaN),
    layoutId: String(item.layoutId ?? ""),
    layoutName: String(item.layoutName ?? ""),
    buttonIndex: Number(item.buttonIndex ?? 0),
    buttonLabel: String(item.buttonLabel ?? ""),
    trigger: String(item.trigger ?? ""),
    actionType: String(item.actionType ?? ""),
    ok: item.ok === true,
    resultMessage: String(item.resultMessage ?? ""),
  };
}

function readStats(value: unknown): ActionLogStats {
  const stats = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return { totalCount: Number(stats.totalCount ?? 0), storageBytes: Number(stats.storageBytes ?? 0) };
}

// A log entry's time as the browser's local time of day; "--" when it gives no valid time.
export function formatLogTime(timestampMs: number): string {
  return formatTimeOfDay(timestampMs) ?? "--";
}

// A log entry's key: "#", the button's position counted from 1, and its label.
export function logKeyText(entry: Pick<ActionLogEntry, "buttonIndex" | "buttonLabel">): string {
  return `#${entry.buttonIndex + 1} ${entry.buttonLabel}`;
}

export function pageNumber(value: number): number {
  const page = Math.floor(Number(value));
  return Number.isFinite(page) && page >= 1 ? page : 1;
}

// The page state that an answer of get_action_logs_page gives for the asked page.
export function readLogPage(value: unknown, askedPage: number) {
  const page = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const items = Array.isArray(page.items)
    ? page.items.filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null).map(readEntry)
    : [];
  const atLeast = (raw: unknown, fallback: number, least: number) => {
    const number = raw === undefined || raw === null ? fallback : Math.floor(Number(raw));
    return Number.isFinite(number) ? Math.max(least, number) : fallback;
  };
  return {
    actionLogs: items,
    logsPage: atLeast(page.page, askedPage, 1),
    logsTotalPages: atLeast(page.totalPages, 1, 1),
    logsTotalCount: atLeast(page.totalCount, items.length, 0),
  };
}

export function createLogsGroup(env: ModelEnv): LogsGroup {
  // Bumped by every change of page, so that an answer for the page the user left is dropped.
  let pageChange = 0;
  // Loads with the loading indicator still running; the flag stays on until the last ends.
  let indicated = 0;
  return createStore<LogsGroupState>()((set, get) => ({
    actionLogs: [],
    logsPage: 1,
    logsTotalPages: 1,
    logsTotalCount: 0,
    actionLogStats: null,
    logsNotice: "",
    logsError: "",
    isLoadingLogs: false,
    isClearingActionLogs: false,

    loadActionLogs: async (showLoading = false, page) => {
      const asked = pageNumber(page ?? get().logsPage);
      const sentAt = pageChange;
      if (showLoading) {
        indicated += 1;
        set({ isLoadingLogs: true });
      }
      try {
        const answer = await env.invoke("get_action_logs_page", { page: asked, pageSize: LOGS_PAGE_SIZE });
        if (sentAt === pageChange) {
          const next = readLogPage(answer, asked);
          set((state) => ({ ...next, actionLogs: keepIfEqual(state.actionLogs, next.actionLogs), logsError: "" }));
        }
      } catch (error) {
        if (sentAt === pageChange) set({ logsError: failureText(error, "Could not load logs.") });
      } finally {
        if (showLoading) {
          indicated -= 1;
          if (indicated === 0) set({ isLoadingLogs: false });
        }
      }
    },

    loadActionLogStats: async () => {
      try {
        const stats = readStats(await env.invoke("get_action_logs_stats"));
        set((state) => ({ actionLogStats: keepIfEqual(state.actionLogStats, stats) }));
      } catch {
        // The former statistics stay.
      }
    },

    goToLogsPage: async (page) => {
      const next = pageNumber(page);
      if (next === get().logsPage) return;
      pageChange += 1;
      set({ logsPage: next });
      await get().loadActionLogs(true, next);
    },

    clearActionLogs: async () => {
      if (get().isClearingActionLogs) return;
      set({ isClearingActionLogs: true, logsError: "", logsNotice: "" });
      try {
        const stats = readStats(await env.invoke("clear_action_logs"));
        pageChange += 1;
        set({
          actionLogStats: stats,
          actionLogs: [],
          logsPage: 1,
          logsTotalPages: 1,
          logsTotalCount: 0,
          logsNotice: "Logs cleared.",
        });
      } catch (error) {
        set({ logsError: failureText(error, "Could not clear logs.") });
      } finally {
        set({ isClearingActionLogs: false });
      }
    },
  }));
}
