// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopModel, type DesktopModel } from "./desktopModel";
import type { FoundUpdate, ModelEnv } from "../shared/env";
import { createFakeEnv, deferred, type CommandHandler } from "../shared/testEnv";
import { alertRecord, sidebarRecord, type RecordInputs } from "./records";
import bridgeNames from "../../shell-bridge.json";

const gridStore = {
  version: 1,
  activeLayoutId: "default",
  layouts: [{ id: "default", name: "Default Layout", layout: { version: 1, columns: 2, rows: 1, buttons: [] } }],
};

const logPage = (page: number) => ({ page, pageSize: 100, totalPages: 3, totalCount: 250, items: [] });

const defaultHandlers: Record<string, CommandHandler> = {
  get_server_info: () => ({ port: 3875, token: "ABC123", localUrl: "http://127.0.0.1:3875", networkUrl: null }),
  get_server_dashboard: () => ({ websocketServerRunning: true, websocketClientCount: 1, lastServerError: null }),
  get_grid_layouts: () => gridStore,
  list_media_assets: () => [],
  get_user_scripts_store: () => ({ version: 1, scripts: [] }),
  get_variables_snapshot: () => ({ userVariables: [], systemVariables: [] }),
  get_smart_layout_config: () => ({ version: 1, enabled: false, fallbackLayoutId: "default", rules: [] }),
  get_action_logs_page: (args) => logPage(Number(args.page)),
  get_action_logs_stats: () => ({ totalCount: 250, storageBytes: 4096 }),
  "plugin:autostart|is_enabled": () => false,
  "plugin:app|version": () => "0.4.2",
  qr: () => "data:image/png;base64,QR",
};

// The whole surroundings of the model: desktop commands and shell services answered from one
// handler table (plain-text rejections for missing keys), one log of every call by name, and
// a UI store of the test's own.
function fakeEnv(overrides: Record<string, CommandHandler> = {}) {
  const env = createFakeEnv({ handlers: { ...defaultHandlers, ...overrides } });
  const call = <T,>(name: string, args: Record<string, unknown> = {}) => env.invoke<T>(name, args);
  env.shell = {
    autostartIsEnabled: () => call("plugin:autostart|is_enabled"),
    autostartEnable: () => call("plugin:autostart|enable"),
    autostartDisable: () => call("plugin:autostart|disable"),
    appVersion: () => call("plugin:app|version"),
    updaterCheck: () => call("plugin:updater|check"),
    updaterDownloadAndInstall: (update: FoundUpdate) => call("plugin:updater|download_and_install", { rid: update.rid }),
  };
  env.qrToDataUrl = (text) => call("qr", { text });
  env.writeClipboard = (text) => call("clipboard", { text });
  env.readFile = () => Promise.reject(new Error("Could not read file."));
  env.now = () => Date.now();
  return { env, calls: env.calls, count: (name: string) => env.callsOf(name).length, names: () => env.calls.map((entry) => entry.name) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

let stops: (() => void)[] = [];
function started(env: ModelEnv): DesktopModel {
  const model = createDesktopModel(env);
  stops.push(model.start());
  return model;
}

beforeEach(() => {
  vi.useFakeTimers();
  stops = [];
});

afterEach(() => {
  for (const stop of stops) stop();
  vi.useRealTimers();
});

describe("start", () => {
  it("runs the start loads once, in order, with the version asked for once", async () => {
    const { env, names, calls } = fakeEnv();
    const model = createDesktopModel(env);
    const stop = model.start();
    expect(names()).toEqual([
      "get_server_info",
      "get_server_dashboard",
      "get_grid_layouts",
      "list_media_assets",
      "get_user_scripts_store",
      "plugin:autostart|is_enabled",
      "get_variables_snapshot",
      "get_smart_layout_config",
      "get_action_logs_page",
      "get_action_logs_stats",
      "plugin:app|version",
    ]);
    expect(calls.find((entry) => entry.name === "get_action_logs_page")?.args).toEqual({ page: 1, pageSize: 100 });
    const { server, variables, logs } = model.groups;
    expect([server.getState().isLoadingStatus, variables.getState().isLoadingVariables, logs.getState().isLoadingLogs]).toEqual([true, true, true]);
    await settle();
    expect([server.getState().isLoadingStatus, variables.getState().isLoadingVariables, logs.getState().isLoadingLogs]).toEqual([false, false, false]);
    expect(model.groups.settings.getState().appVersion).toBe("0.4.2");

    // A second start (a remount) restarts the timers only.
    stop();
    stops.push(model.start());
    await settle();
    expect(names()).toHaveLength(11);
  });

  it("lets every start load fail on its own", async () => {
    const failing = Object.fromEntries(Object.keys(defaultHandlers).map((name) => [name, () => Promise.reject("down")]));
    const { env, names } = fakeEnv(failing);
    const model = started(env);
    await settle();
    expect(names()).toHaveLength(11);
    const { server, settings, logs, layouts } = model.groups;
    expect(server.getState().refreshError).toBe("Unable to refresh server status.");
    expect(settings.getState()).toMatchObject({ startupError: "Could not load startup preference.", appVersion: "Unknown" });
    expect(logs.getState()).toMatchObject({ logsError: "Could not load logs.", isLoadingLogs: false });
    expect(layouts.getState().gridError).toBe("Could not load saved layouts.");
  });
});

describe("polls", () => {
  it("refreshes the status every 3 s whatever the view", async () => {
    const { env, count } = fakeEnv();
    started(env);
    await vi.advanceTimersByTimeAsync(2999);
    expect(count("get_server_info")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(count("get_server_info")).toBe(2);
    env.ui.getState().setActiveView("logs");
    await vi.advanceTimersByTimeAsync(3000);
    env.ui.getState().setActiveView("settings");
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_server_info")).toBe(4);
  });

  it("skips a tick while the previous refresh still runs", async () => {
    const slow = deferred();
    let answers = 0;
    const { env, count } = fakeEnv({
      get_server_info: () => {
        answers += 1;
        return answers === 2 ? slow.promise : defaultHandlers.get_server_info({});
      },
    });
    started(env);
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_server_info")).toBe(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_server_info")).toBe(2);
    slow.resolve(defaultHandlers.get_server_info({}));
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_server_info")).toBe(3);
  });

  it("puts the active token back into an emptied field within 3 s", async () => {
    const { env } = fakeEnv();
    const model = started(env);
    await settle();
    model.groups.server.getState().setCustomToken("");
    await vi.advanceTimersByTimeAsync(3000);
    expect(model.groups.server.getState().customToken).toBe("ABC123");
  });

  it("reloads the variables every 3 s only on the Variables view, nothing at once", async () => {
    const { env, count } = fakeEnv();
    started(env);
    await settle();
    expect(count("get_variables_snapshot")).toBe(1);
    await vi.advanceTimersByTimeAsync(6000);
    expect(count("get_variables_snapshot")).toBe(1);

    env.ui.getState().setActiveView("variables");
    await settle();
    expect(count("get_variables_snapshot")).toBe(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_variables_snapshot")).toBe(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_variables_snapshot")).toBe(3);

    env.ui.getState().setActiveView("home");
    await vi.advanceTimersByTimeAsync(9000);
    expect(count("get_variables_snapshot")).toBe(3);
  });

  it("loads the log page at once with the indicator on the Logs view, then every 1.5 s without it", async () => {
    const { env, calls, count } = fakeEnv();
    const model = started(env);
    await settle();
    const logs = model.groups.logs;
    const pages = () => calls.filter((entry) => entry.name === "get_action_logs_page").map((entry) => entry.args.page);
    expect(pages()).toEqual([1]);

    env.ui.getState().setActiveView("logs");
    expect(pages()).toEqual([1, 1]);
    expect(count("get_action_logs_stats")).toBe(2);
    expect(logs.getState().isLoadingLogs).toBe(true);
    await settle();
    expect(logs.getState().isLoadingLogs).toBe(false);

    const indicated: boolean[] = [];
    const unsubscribe = logs.subscribe((state) => indicated.push(state.isLoadingLogs));
    await vi.advanceTimersByTimeAsync(1500);
    expect(pages()).toEqual([1, 1, 1]);
    expect(count("get_action_logs_stats")).toBe(3);
    expect(indicated.every((on) => !on)).toBe(true);
    unsubscribe();

    // A change of page loads it at once and starts the period again.
    await vi.advanceTimersByTimeAsync(1000);
    const going = logs.getState().goToLogsPage(2);
    expect(pages()).toEqual([1, 1, 1, 2]);
    expect(logs.getState().isLoadingLogs).toBe(true);
    await going;
    await vi.advanceTimersByTimeAsync(1499);
    expect(pages()).toEqual([1, 1, 1, 2]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pages()).toEqual([1, 1, 1, 2, 2]);

    env.ui.getState().setActiveView("home");
    await vi.advanceTimersByTimeAsync(6000);
    expect(pages()).toEqual([1, 1, 1, 2, 2]);
  });

  it("skips the first log tick while the load made on entering still runs", async () => {
    const slow = deferred();
    let asked = 0;
    const { env, count } = fakeEnv({
      get_action_logs_page: (args) => {
        asked += 1;
        return asked === 2 ? slow.promise : logPage(Number(args.page));
      },
    });
    started(env);
    await settle();
    env.ui.getState().setActiveView("logs");
    await vi.advanceTimersByTimeAsync(3000);
    expect(count("get_action_logs_page")).toBe(2);
    slow.resolve(logPage(1));
    await vi.advanceTimersByTimeAsync(1500);
    expect(count("get_action_logs_page")).toBe(3);
  });

  it("loads the log statistics at once on the Settings view, then every 3 s", async () => {
    const { env, count } = fakeEnv();
    started(env);
    await settle();
    expect(count("get_action_logs_stats")).toBe(1);
    env.ui.getState().setActiveView("settings");
    expect(count("get_action_logs_stats")).toBe(2);
    await vi.advanceTimersByTimeAsync(2999);
    expect(count("get_action_logs_stats")).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(count("get_action_logs_stats")).toBe(3);
    expect(count("get_action_logs_page")).toBe(1);

    env.ui.getState().setActiveView("assets");
    await vi.advanceTimersByTimeAsync(9000);
    expect(count("get_action_logs_stats")).toBe(3);
  });

  it("stops every timer when the editor goes", async () => {
    const { env, names } = fakeEnv();
    const model = createDesktopModel(env);
    const stop = model.start();
    env.ui.getState().setActiveView("logs");
    await settle();
    const before = names().length;
    stop();
    await vi.advanceTimersByTimeAsync(10000);
    expect(names()).toHaveLength(before);
  });
});

describe("the program's active layout", () => {
  const twoLayouts = {
    version: 1,
    activeLayoutId: "desk",
    layouts: ["desk", "cinema"].map((id) => ({ id, name: id === "desk" ? "Desk" : "Cinema", layout: { version: 1, columns: 1, rows: 1, buttons: [] } })),
  };

  it("comes with the status poll and is shown everywhere within one period, without a load of the layouts", async () => {
    let active = "desk";
    const { env, count } = fakeEnv({
      get_grid_layouts: () => ({ ...twoLayouts, activeLayoutId: active }),
      get_server_dashboard: () => ({ websocketServerRunning: true, websocketClientCount: 1, lastServerError: null, activeLayoutId: active }),
    });
    const model = started(env);
    await settle();
    const { layouts } = model.groups;
    expect(layouts.getState().gridStore?.activeLayoutId).toBe("desk");
    // A smart rule switches the program to Cinema.
    active = "cinema";
    await vi.advanceTimersByTimeAsync(3000);
    const input = { server: model.groups.server.getState(), layouts: layouts.getState() } as unknown as RecordInputs;
    expect(layouts.getState().gridStore?.activeLayoutId).toBe("cinema");
    expect(sidebarRecord({ ...input, activeView: "home", themeMode: "light" }).activeLayoutName).toBe("Cinema");
    expect(count("get_grid_layouts")).toBe(1);
  });
});

describe("the user variables of the auto-switching rules", () => {
  it("are loaded as the subview opens, from the sidebar or within the Layouts view, and on request, one load at a time", async () => {
    const names: string[][] = [];
    let userVariables: { name: string; value: string }[] = [];
    const { env, count } = fakeEnv({ get_variables_snapshot: () => ({ userVariables, systemVariables: [] }) });
    const model = started(env);
    await settle();
    const { layouts, variables } = model.groups;
    variables.subscribe((state) => names.push((state.variablesSnapshot?.userVariables ?? []).map((entry) => entry.name)));
    // A phone press made SCENE.
    userVariables = [{ name: "SCENE", value: "movie" }];
    await layouts.getState().openAutoSwitchingFromSidebar();
    await settle();
    expect(count("get_variables_snapshot")).toBe(2);
    expect(variables.getState().variablesSnapshot?.userVariables.map((entry) => entry.name)).toEqual(["SCENE"]);
    await layouts.getState().requestLayoutSubview("manage");
    userVariables = [...userVariables, { name: "MODE", value: "work" }];
    await layouts.getState().requestLayoutSubview("auto_switching");
    await settle();
    expect(count("get_variables_snapshot")).toBe(3);
    expect(variables.getState().variablesSnapshot?.userVariables.map((entry) => entry.name)).toEqual(["SCENE", "MODE"]);
    // The rule's variable choice asks again as it opens; requests while one runs share it.
    void model.refreshUserVariables();
    void model.refreshUserVariables();
    await settle();
    expect(count("get_variables_snapshot")).toBe(4);
    // Elsewhere nothing is polled.
    await model.requestViewChange("home");
    await vi.advanceTimersByTimeAsync(9000);
    expect(count("get_variables_snapshot")).toBe(4);
  });
});

describe("the flush before the program ends", () => {
  it("is installed for the shell while the editor runs and stores an edit typed just before", async () => {
    const { env, count } = fakeEnv({ set_grid_layouts: (args) => args.store });
    const globals = window as unknown as Record<string, unknown>;
    const model = createDesktopModel(env);
    const stop = model.start();
    await settle();
    const layouts = model.groups.layouts;
    env.ui.getState().setActiveView("layouts");
    layouts.getState().openLayoutEditor("default");
    layouts.getState().updateSelectedLayout((layout) => ({ ...layout, columns: 1 }));
    await vi.advanceTimersByTimeAsync(100);

    const flush = globals[bridgeNames.exitFlushFunction] as () => Promise<boolean>;
    expect(typeof flush).toBe("function");
    expect(await flush()).toBe(true);
    expect(count("set_grid_layouts")).toBe(1);
    expect(env.callsOf("set_grid_layouts")[0]).toMatchObject({ store: { layouts: [{ layout: { columns: 1 } }] } });

    stop();
    expect(bridgeNames.exitFlushFunction in globals).toBe(false);
  });

  it("asks before a close that would discard refused edits, not at the program's stop; Escape keeps editing", async () => {
    const { env } = fakeEnv({ set_grid_layouts: () => Promise.reject("Button 1 label cannot be empty."), hold_grid_layouts: () => null });
    const globals = window as unknown as Record<string, unknown>;
    const model = started(env);
    await settle();
    const layouts = model.groups.layouts;
    env.ui.getState().setActiveView("layouts");
    layouts.getState().openLayoutEditor("default");
    layouts.getState().updateSelectedLayout((layout) => ({ ...layout, columns: 1 }));
    // The edit went to the program as soon as it was made.
    expect(env.callsOf("hold_grid_layouts")).toMatchObject([{ store: { layouts: [{ layout: { columns: 1 } }] } }]);
    await vi.advanceTimersByTimeAsync(650);

    const flush = globals[bridgeNames.exitFlushFunction] as (reason: string) => Promise<boolean>;
    expect(await flush("stop")).toBe(false);
    expect(layouts.getState().isExitConfirmOpen).toBe(false);
    expect(await flush("close")).toBe(false);
    expect(layouts.getState().isExitConfirmOpen).toBe(true);
    expect(model.closeDialogOnEscape()).toBe(true);
    expect(layouts.getState().isExitConfirmOpen).toBe(false);
    expect(env.windowCloses).toBe(0);
  });
});

describe("requestViewChange", () => {
  it("changes the view after storing pending layout edits, and turns edit mode off", async () => {
    const { env } = fakeEnv();
    const model = started(env);
    await settle();
    const flush = vi.fn(async () => true);
    model.groups.layouts.setState({ flushPendingLayoutSave: flush, isLayoutEditMode: true });
    await model.requestViewChange("logs");
    expect(flush).toHaveBeenCalledTimes(1);
    expect(env.ui.getState().activeView).toBe("logs");
    expect(model.groups.layouts.getState().isLayoutEditMode).toBe(false);
  });

  it("stays when storing the edits fails", async () => {
    const { env } = fakeEnv();
    const model = started(env);
    await settle();
    env.ui.getState().setActiveView("layouts");
    model.groups.layouts.setState({ flushPendingLayoutSave: async () => false, isLayoutEditMode: true });
    await model.requestViewChange("settings");
    expect(env.ui.getState().activeView).toBe("layouts");
    expect(model.groups.layouts.getState().isLayoutEditMode).toBe(true);
  });

  it("does nothing for the current view", async () => {
    const { env } = fakeEnv();
    const model = started(env);
    await settle();
    const flush = vi.fn(async () => true);
    model.groups.layouts.setState({ flushPendingLayoutSave: flush, isLayoutEditMode: true });
    await model.requestViewChange("home");
    expect(flush).not.toHaveBeenCalled();
    expect(model.groups.layouts.getState().isLayoutEditMode).toBe(true);
  });

  it("reaches the Scripts view for the action editor", async () => {
    const { env } = fakeEnv();
    const model = started(env);
    await model.requestScriptsView();
    expect(env.ui.getState().activeView).toBe("scripts");
  });
});

describe("Escape", () => {
  it("closes one dialog a press: asset URL, QR, variable, then create layout", async () => {
    const { env } = fakeEnv();
    const model = started(env);
    const { assets, qr, variables, layouts } = model.groups;
    assets.getState().openAssetUrlPicker({ title: "Button Background Media", currentValue: "", onSelect: () => undefined });
    await qr.getState().openQr("Local", "http://127.0.0.1:3875");
    variables.getState().openCreateVariableModal();
    layouts.setState({ isCreateLayoutModalOpen: true });

    const open = () => [
      assets.getState().assetUrlPickerTarget !== null,
      qr.getState().target !== null,
      variables.getState().isVariableModalOpen,
      layouts.getState().isCreateLayoutModalOpen,
    ];
    const press = () => {
      const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(open()).toEqual([true, true, true, true]);
    expect(press()).toBe(true);
    expect(open()).toEqual([false, true, true, true]);
    expect(press()).toBe(true);
    expect(open()).toEqual([false, false, true, true]);
    expect(press()).toBe(true);
    expect(open()).toEqual([false, false, false, true]);
    expect(press()).toBe(true);
    expect(open()).toEqual([false, false, false, false]);
    expect(press()).toBe(false);
  });

  it("ignores other keys, and Escape once the editor is gone", async () => {
    const { env } = fakeEnv();
    const model = createDesktopModel(env);
    const stop = model.start();
    await model.groups.qr.getState().openQr("Local", "http://127.0.0.1:3875");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(model.groups.qr.getState().target).not.toBeNull();
    stop();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(model.groups.qr.getState().target).not.toBeNull();
  });
});

describe("alert area", () => {
  const inputs = (model: DesktopModel, env: ModelEnv): RecordInputs => ({
    activeView: env.ui.getState().activeView,
    themeMode: env.ui.getState().themeMode,
    toggleThemeMode: env.ui.getState().toggleThemeMode,
    requestViewChange: model.requestViewChange,
    server: model.groups.server.getState(),
    qr: model.groups.qr.getState(),
    settings: model.groups.settings.getState(),
    assets: model.groups.assets.getState(),
    scripts: model.groups.scripts.getState(),
    variables: model.groups.variables.getState(),
    logs: model.groups.logs.getState(),
    layouts: model.groups.layouts.getState(),
  });

  it("shows a refused launch-at-login change, and the server's own error", async () => {
    const { env } = fakeEnv({
      get_server_dashboard: () => ({ websocketServerRunning: false, websocketClientCount: 0, lastServerError: "address in use" }),
      "plugin:autostart|is_enabled": () => true,
    });
    const model = started(env);
    await settle();
    expect(alertRecord(inputs(model, env))).toEqual({ hasErrors: true, serverError: "address in use", refreshError: "", startupError: "" });
    await model.groups.settings.getState().toggleAutostart(false);
    expect(model.groups.settings.getState().autostartEnabled).toBe(true);
    expect(alertRecord(inputs(model, env)).startupError).toBe("Could not update startup preference.");
  });

  it.each([
    ["the token error", "server", { tokenError: "Could not update token." }],
    ["the layout error", "layouts", { gridError: "Could not save layouts." }],
  ] as const)("counts %s without listing it", async (_name, group, state) => {
    const { env } = fakeEnv();
    const model = started(env);
    await settle();
    expect(alertRecord(inputs(model, env)).hasErrors).toBe(false);
    (model.groups[group] as { setState(value: object): void }).setState(state);
    expect(alertRecord(inputs(model, env))).toEqual({ hasErrors: true, serverError: "", refreshError: "", startupError: "" });
  });
});
