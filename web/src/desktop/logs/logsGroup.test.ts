import { describe, expect, it } from "vitest";
import { createFakeEnv, deferred, type CommandHandler } from "../shared/testEnv";
import { createLogsGroup, formatLogTime, logKeyText, pageNumber, readLogPage } from "./logsGroup";

// A command bridge whose answers come from a handler table; every call is logged. Handlers
// reject with plain text, as the desktop commands do.
function fakeCommands(handlers: Record<string, CommandHandler>) {
  const env = createFakeEnv({ handlers });
  return { env, calls: env.calls, pages: () => env.callsOf("get_action_logs_page") };
}

const entry = (id: number, label = `Key ${id}`) => ({
  id,
  timestampMs: 1_767_258_000_000 + id,
  layoutId: "default",
  layoutName: "Default Layout",
  buttonIndex: id % 8,
  buttonLabel: label,
  trigger: "tap",
  actionType: "none",
  ok: true,
  resultMessage: "",
});

const pageAnswer = (page: number, items = [entry(page)], totalPages = 3, totalCount = 250) => ({
  page,
  pageSize: 100,
  totalPages,
  totalCount,
  items,
});

describe("log page rules", () => {
  it.each([
    [2.7, 2],
    [1, 1],
    [0, 1],
    [-3, 1],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])("pageNumber(%s) = %s", (input, expected) => {
    expect(pageNumber(input)).toBe(expected);
  });

  it.each([
    ["a complete answer", pageAnswer(2, [entry(1), entry(2)]), 2, { logsPage: 2, logsTotalPages: 3, logsTotalCount: 250, rows: 2 }],
    ["page absent: the asked page", { items: [entry(1)], totalPages: 4, totalCount: 301 }, 3, { logsPage: 3, logsTotalPages: 4, logsTotalCount: 301, rows: 1 }],
    ["totals absent: 1 page, the number of items", { page: 1, items: [entry(1), entry(2)] }, 1, { logsPage: 1, logsTotalPages: 1, logsTotalCount: 2, rows: 2 }],
    ["zero and negative numbers raised", { page: 0, totalPages: 0, totalCount: -5, items: [] }, 1, { logsPage: 1, logsTotalPages: 1, logsTotalCount: 0, rows: 0 }],
    ["items not a list", { page: 1, totalPages: 1, totalCount: 0, items: "none" }, 1, { logsPage: 1, logsTotalPages: 1, logsTotalCount: 0, rows: 0 }],
    ["not an object at all", null, 2, { logsPage: 2, logsTotalPages: 1, logsTotalCount: 0, rows: 0 }],
  ])("%s", (_name, answer, asked, expected) => {
    const page = readLogPage(answer, asked);
    expect({
      logsPage: page.logsPage,
      logsTotalPages: page.logsTotalPages,
      logsTotalCount: page.logsTotalCount,
      rows: page.actionLogs.length,
    }).toEqual(expected);
  });

  it("shows the key as #position and label, counting from 1", () => {
    expect(logKeyText({ buttonIndex: 0, buttonLabel: "Mute" })).toBe("#1 Mute");
    expect(logKeyText({ buttonIndex: 2, buttonLabel: "" })).toBe("#3 ");
  });

  it("shows -- for a time that is no valid date", () => {
    for (const bad of [Number.NaN, Number.POSITIVE_INFINITY, 8.64e15 + 1]) expect(formatLogTime(bad)).toBe("--");
    expect(formatLogTime(1_767_258_000_000)).toBe(new Date(1_767_258_000_000).toLocaleTimeString());
  });
});

describe("loading log pages", () => {
  it("asks for the current page with page size 100 and takes the answer", async () => {
    const { env, pages } = fakeCommands({ get_action_logs_page: (args) => pageAnswer(Number(args.page)) });
    const logs = createLogsGroup(env);
    await logs.getState().loadActionLogs();
    logs.setState({ logsPage: 2 });
    await logs.getState().loadActionLogs();
    await logs.getState().loadActionLogs(false, 3.9);
    expect(pages()).toEqual([
      { page: 1, pageSize: 100 },
      { page: 2, pageSize: 100 },
      { page: 3, pageSize: 100 },
    ]);
    expect(logs.getState()).toMatchObject({ logsPage: 3, logsTotalPages: 3, logsTotalCount: 250 });
    expect(logs.getState().actionLogs.map((row) => row.id)).toEqual([3]);
  });

  it("shows the loading indicator only when asked, until the last such load ends", async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    const { env } = fakeCommands({ get_action_logs_page: () => answers.shift()?.promise });
    const logs = createLogsGroup(env);
    const a = logs.getState().loadActionLogs(true);
    const b = logs.getState().loadActionLogs(true);
    expect(logs.getState().isLoadingLogs).toBe(true);
    first.resolve(pageAnswer(1));
    await a;
    expect(logs.getState().isLoadingLogs).toBe(true);
    second.resolve(pageAnswer(1));
    await b;
    expect(logs.getState().isLoadingLogs).toBe(false);

    await logs.getState().loadActionLogs(false);
    expect(logs.getState().isLoadingLogs).toBe(false);
  });

  it("keeps the former page on failure and clears the error with the next success", async () => {
    let fail = false;
    const { env } = fakeCommands({
      get_action_logs_page: (args) => {
        if (fail) throw "database locked";
        return pageAnswer(Number(args.page));
      },
    });
    const logs = createLogsGroup(env);
    await logs.getState().loadActionLogs(true);
    fail = true;
    await logs.getState().loadActionLogs(true);
    expect(logs.getState()).toMatchObject({ logsError: "Could not load logs.", logsPage: 1, logsTotalCount: 250, isLoadingLogs: false });
    expect(logs.getState().actionLogs).toHaveLength(1);
    fail = false;
    await logs.getState().loadActionLogs();
    expect(logs.getState().logsError).toBe("");
  });

  it("drops the answer, or the failure, of a page the user has already left", async () => {
    const slow = deferred();
    const { env } = fakeCommands({
      get_action_logs_page: (args) => (Number(args.page) === 1 ? slow.promise : pageAnswer(2)),
    });
    const logs = createLogsGroup(env);
    const poll = logs.getState().loadActionLogs(false);
    await logs.getState().goToLogsPage(2);
    slow.resolve(pageAnswer(1, [entry(99)]));
    await poll;
    expect(logs.getState().logsPage).toBe(2);
    expect(logs.getState().actionLogs.map((row) => row.id)).toEqual([2]);

    const failing = deferred();
    const again = fakeCommands({ get_action_logs_page: (args) => (Number(args.page) === 1 ? failing.promise : pageAnswer(2)) });
    const other = createLogsGroup(again.env);
    const stale = other.getState().loadActionLogs(false);
    await other.getState().goToLogsPage(2);
    failing.reject("gone");
    await stale;
    expect(other.getState().logsError).toBe("");
  });

  it("keeps the former statistics when loading them fails", async () => {
    let fail = false;
    const { env } = fakeCommands({
      get_action_logs_stats: () => {
        if (fail) throw "locked";
        return { totalCount: 250, storageBytes: 40960 };
      },
    });
    const logs = createLogsGroup(env);
    await logs.getState().loadActionLogStats();
    fail = true;
    await logs.getState().loadActionLogStats();
    expect(logs.getState().actionLogStats).toEqual({ totalCount: 250, storageBytes: 40960 });
    expect(logs.getState().logsError).toBe("");
  });
});

describe("paging", () => {
  it.each([
    [2, 2],
    [3.8, 3],
    [0, null],
    [-2, null],
    [1, null],
  ])("goToLogsPage(%s) from page 1 loads page %s", async (asked, loaded) => {
    const { env, pages } = fakeCommands({ get_action_logs_page: (args) => pageAnswer(Number(args.page)) });
    const logs = createLogsGroup(env);
    const going = logs.getState().goToLogsPage(asked);
    if (loaded !== null) {
      expect(logs.getState()).toMatchObject({ logsPage: loaded, isLoadingLogs: true });
    }
    await going;
    expect(pages()).toEqual(loaded === null ? [] : [{ page: loaded, pageSize: 100 }]);
    expect(logs.getState()).toMatchObject({ logsPage: loaded ?? 1, isLoadingLogs: false });
  });
});

describe("clearing", () => {
  it("empties the list to page 1 of 1 and replaces the statistics", async () => {
    const { env } = fakeCommands({
      get_action_logs_page: (args) => pageAnswer(Number(args.page)),
      clear_action_logs: () => ({ totalCount: 0, storageBytes: 0 }),
    });
    const logs = createLogsGroup(env);
    await logs.getState().goToLogsPage(3);
    logs.setState({ logsError: "old", actionLogStats: { totalCount: 250, storageBytes: 40960 } });
    const clearing = logs.getState().clearActionLogs();
    expect(logs.getState()).toMatchObject({ isClearingActionLogs: true, logsError: "" });
    await clearing;
    expect(logs.getState()).toMatchObject({
      actionLogs: [],
      logsPage: 1,
      logsTotalPages: 1,
      logsTotalCount: 0,
      actionLogStats: { totalCount: 0, storageBytes: 0 },
      logsNotice: "Logs cleared.",
      logsError: "",
      isClearingActionLogs: false,
    });
  });

  it("keeps the rows when clearing fails", async () => {
    const { env } = fakeCommands({
      get_action_logs_page: (args) => pageAnswer(Number(args.page)),
      clear_action_logs: () => {
        throw "read-only";
      },
    });
    const logs = createLogsGroup(env);
    await logs.getState().loadActionLogs();
    logs.setState({ logsNotice: "Logs cleared." });
    await logs.getState().clearActionLogs();
    expect(logs.getState()).toMatchObject({ logsError: "Could not clear logs.", logsNotice: "", logsTotalCount: 250, isClearingActionLogs: false });
    expect(logs.getState().actionLogs).toHaveLength(1);
  });

  it("drops a page answer that was asked for before the clear", async () => {
    const slow = deferred();
    const { env } = fakeCommands({
      get_action_logs_page: () => slow.promise,
      clear_action_logs: () => ({ totalCount: 0, storageBytes: 0 }),
    });
    const logs = createLogsGroup(env);
    const poll = logs.getState().loadActionLogs(false);
    await logs.getState().clearActionLogs();
    slow.resolve(pageAnswer(1, [entry(7)]));
    await poll;
    expect(logs.getState()).toMatchObject({ actionLogs: [], logsTotalCount: 0 });
  });
});

describe("a log poll with nothing new", () => {
  it("keeps the former rows and statistics, and takes a page that changed", async () => {
    let items = [entry(2), entry(1)];
    const { env } = fakeCommands({
      get_action_logs_page: () => ({ page: 1, pageSize: 100, totalCount: items.length, totalPages: 1, items }),
      get_action_logs_stats: () => ({ totalCount: items.length, storageBytes: 10 }),
    });
    const group = createLogsGroup(env);
    await group.getState().loadActionLogs();
    await group.getState().loadActionLogStats();
    const { actionLogs, actionLogStats } = group.getState();
    await group.getState().loadActionLogs();
    await group.getState().loadActionLogStats();
    expect(group.getState().actionLogs).toBe(actionLogs);
    expect(group.getState().actionLogStats).toBe(actionLogStats);
    items = [entry(3), ...items];
    await group.getState().loadActionLogs();
    expect(group.getState().actionLogs.map((row) => row.id)).toEqual([3, 2, 1]);
  });
});
