// The editor's model without React: its groups joined by their links, the loads at start,
// the polls of the views (the status poll also tells the layouts group the program's active
// layout), the change of view, the Escape key and the flush before the program ends.
import { STATUS_POLL_INTERVAL_MS, VARIABLES_POLL_INTERVAL_MS } from "../../lib/constants";
import bridgeNames from "../../shell-bridge.json";
import { createLayoutGroup, type LayoutGroup } from "../layouts/layoutGroup";
import { createSmartGroup, type SmartGroup } from "../layouts/smart/smartGroup";
import type { DesktopView } from "../shared/uiStore";
import { createAssetsGroup, type AssetsGroup } from "../assets/assetsGroup";
import type { ModelEnv } from "../shared/env";
import type { ModelLinks } from "../shared/links";
import { createLogsGroup, type LogsGroup } from "../logs/logsGroup";
import { createQrGroup, type QrGroup } from "../home/qrGroup";
import { createScriptsGroup, type ScriptsGroup } from "../scripts/scriptsGroup";
import { createServerGroup, tokenView, type ServerGroup } from "../home/serverGroup";
import { createSettingsGroup, type SettingsGroup } from "../settings/settingsGroup";
import { createVariablesGroup, type VariablesGroup } from "../variables/variablesGroup";

export const LOGS_POLL_INTERVAL_MS = 1500;
export const LOG_STATS_POLL_INTERVAL_MS = 3000;

export interface DesktopGroups {
  server: ServerGroup;
  qr: QrGroup;
  settings: SettingsGroup;
  assets: AssetsGroup;
  scripts: ScriptsGroup;
  variables: VariablesGroup;
  logs: LogsGroup;
  layouts: LayoutGroup;
  smart: SmartGroup;
}

export interface DesktopModel {
  env: ModelEnv;
  groups: DesktopGroups;
  requestViewChange(view: DesktopView): Promise<void>;
  requestScriptsView(): Promise<void>;
  // Loads the variables again (one load at a time): the auto-switching rules' variable choice
  // offers the user variables as the program holds them, also one a phone press just made.
  refreshUserVariables(): Promise<void>;
  // Closes the first open dialog in the Escape order; false when none is open.
  closeDialogOnEscape(): boolean;
  // Runs the start loads (once per model) and starts the timers; returns the stop function.
  start(): () => void;
}

export type EscapeDialog = "exit_confirm" | "asset_url_picker" | "qr" | "variable" | "create_layout";

// The dialog that Escape closes: the question of a window being closed with unstored edits
// (over every other dialog; Escape keeps editing), the asset-URL dialog, the QR dialog, the
// variable dialog, the create-layout dialog, the first of them that is open.
export function escapeDialog(open: {
  exitConfirm?: boolean;
  assetUrlPicker: boolean;
  qr: boolean;
  variable: boolean;
  createLayout: boolean;
}): EscapeDialog | null {
  if (open.exitConfirm) return "exit_confirm";
  if (open.assetUrlPicker) return "asset_url_picker";
  if (open.qr) return "qr";
  if (open.variable) return "variable";
  if (open.createLayout) return "create_layout";
  return null;
}

// A repeating call that skips a tick while the previous call still runs; `first`, a call
// made at once by the caller, counts as the previous one.
function every(periodMs: number, run: () => Promise<unknown>, first?: Promise<unknown>): () => void {
  let busy = false;
  const free = () => {
    busy = false;
  };
  const track = (call: Promise<unknown>) => {
    busy = true;
    call.then(free, free);
  };
  if (first) track(first);
  const timer = setInterval(() => {
    if (!busy) track(run());
  }, periodMs);
  return () => clearInterval(timer);
}

// Why the shell calls it: "close" when the window is being closed, "stop" when the program
// stops (SIGTERM or SIGINT).
export type ExitReason = "close" | "stop";

// Installs the function that the desktop shell calls before the program ends (the window
// closed, SIGTERM or SIGINT), under the name it shares with the shell, which bounds its wait.
// It answers whether every edit is stored. The returned function removes it again.
function installExitFlush(flush: (reason?: ExitReason) => Promise<boolean>): () => void {
  if (typeof window === "undefined") return () => undefined;
  const globals = window as unknown as Record<string, unknown>;
  const name = bridgeNames.exitFlushFunction;
  globals[name] = flush;
  return () => {
    if (globals[name] === flush) delete globals[name];
  };
}

export function createDesktopModel(env: ModelEnv): DesktopModel {
  const links: ModelLinks = {
    requestViewChange: (view) => model.requestViewChange(view),
    markSynced: () => groups.server.getState().markSynced(),
    localServerBase: () => groups.server.getState().serverInfo?.localUrl ?? "",
    flushPendingLayoutSave: () => groups.layouts.getState().flushPendingLayoutSave(),
    setLayoutEditMode: (on) => groups.layouts.getState().setLayoutEditMode(on),
    reloadGridLayouts: () => groups.layouts.getState().reloadGridLayouts(),
    clearSelectedButtonMediaForAsset: (asset) => groups.layouts.getState().clearSelectedButtonMediaForAsset(asset),
  };

  // The status poll also tells the layouts group which layout the program has active.
  const server = createServerGroup(env, () => {
    const answer = groups.layouts.getState().checkProgramActiveLayout();
    return (dashboard) => answer(dashboard.activeLayoutId);
  });
  const groups: DesktopGroups = {
    server,
    qr: createQrGroup(env, () => {
      const { serverInfo, customToken, isTokenBusy } = server.getState();
      return tokenView(serverInfo, customToken, isTokenBusy).qrToken;
    }),
    settings: createSettingsGroup(env),
    assets: createAssetsGroup(env, links),
    scripts: createScriptsGroup(env, links),
    variables: createVariablesGroup(env),
    logs: createLogsGroup(env),
    layouts: createLayoutGroup(env, links, {
      openAssetUrlPicker: (target) => groups.assets.getState().openAssetUrlPicker(target),
      uploadAssetsThen: (files, apply) => groups.assets.getState().uploadAssetsThen(files, apply),
    }),
    smart: createSmartGroup(env, links, () => groups.layouts.getState().gridStore),
  };

  let started = false;
  let variablesRefresh: Promise<void> | null = null;

  const startLoads = () => {
    void groups.server.getState().refreshStatus(true);
    void groups.layouts.getState().loadGridLayouts();
    void groups.assets.getState().loadMediaAssets();
    void groups.scripts.getState().loadUserScripts();
    void groups.settings.getState().loadAutostartState();
    void groups.variables.getState().loadVariables(true);
    void groups.smart.getState().loadSmartLayoutConfig();
    void groups.logs.getState().loadActionLogs(true, 1);
    void groups.logs.getState().loadActionLogStats();
    void groups.settings.getState().loadAppVersion();
  };

  // The timers of one view, started when it is entered; the function stops them.
  const startViewPolls = (view: DesktopView): (() => void) => {
    if (view === "variables") {
      return every(VARIABLES_POLL_INTERVAL_MS, () => groups.variables.getState().loadVariables(false));
    }
    if (view === "logs") {
      const logs = groups.logs;
      const pollLogs = () => Promise.all([logs.getState().loadActionLogs(false), logs.getState().loadActionLogStats()]);
      const first = Promise.all([logs.getState().loadActionLogs(true), logs.getState().loadActionLogStats()]);
      let stop = every(LOGS_POLL_INTERVAL_MS, pollLogs, first);
      // A change of page loads that page at once (goToLogsPage) and restarts the period.
      const unsubscribe = logs.subscribe((state, previous) => {
        if (state.logsPage === previous.logsPage) return;
        stop();
        stop = every(LOGS_POLL_INTERVAL_MS, pollLogs);
      });
      return () => {
        unsubscribe();
        stop();
      };
    }
    if (view === "settings") {
      const loadStats = () => groups.logs.getState().loadActionLogStats();
      return every(LOG_STATS_POLL_INTERVAL_MS, loadStats, loadStats());
    }
    return () => undefined;
  };

  const model: DesktopModel = {
    env,
    groups,

    requestViewChange: async (view) => {
      if (view === env.ui.getState().activeView) return;
      if (!(await groups.layouts.getState().flushPendingLayoutSave())) return;
      groups.layouts.getState().setLayoutEditMode(false);
      env.ui.getState().setActiveView(view);
    },

    requestScriptsView: () => model.requestViewChange("scripts"),

    refreshUserVariables: () => {
      variablesRefresh ??= groups.variables
        .getState()
        .loadVariables(false)
        .finally(() => {
          variablesRefresh = null;
        });
      return variablesRefresh;
    },

    closeDialogOnEscape: () => {
      const dialog = escapeDialog({
        exitConfirm: groups.layouts.getState().isExitConfirmOpen,
        assetUrlPicker: groups.assets.getState().assetUrlPickerTarget !== null,
        qr: groups.qr.getState().target !== null,
        variable: groups.variables.getState().isVariableModalOpen,
        createLayout: groups.layouts.getState().isCreateLayoutModalOpen,
      });
      if (dialog === "exit_confirm") groups.layouts.getState().keepEditing();
      else if (dialog === "asset_url_picker") groups.assets.getState().closeAssetUrlPicker();
      else if (dialog === "qr") groups.qr.getState().closeQr();
      else if (dialog === "variable") groups.variables.getState().closeVariableModal();
      else if (dialog === "create_layout") groups.layouts.getState().closeCreateLayoutModal();
      return dialog !== null;
    },

    start: () => {
      if (!started) {
        started = true;
        startLoads();
      }
      const stopStatus = every(STATUS_POLL_INTERVAL_MS, () => groups.server.getState().refreshStatus(false));
      const stopAutosave = groups.layouts.getState().startAutosave();
      const stopHandOff = groups.layouts.getState().startCopyHandOff();
      // A window closed while edits are not stored stays open and asks what to do with them.
      const removeExitFlush = installExitFlush(async (reason) => {
        const stored = await groups.layouts.getState().flushForExit();
        if (!stored && reason === "close") groups.layouts.getState().openExitConfirm();
        return stored;
      });
      let stopView = startViewPolls(env.ui.getState().activeView);
      const unsubscribeUi = env.ui.subscribe((state, previous) => {
        if (state.activeView === previous.activeView) return;
        stopView();
        stopView = startViewPolls(state.activeView);
      });
      // Opening the auto-switching subview loads the variables, for its Variable rules.
      const autoSwitchingShown = () =>
        env.ui.getState().activeView === "layouts" && groups.layouts.getState().layoutSubview === "auto_switching";
      let wasAutoSwitchingShown = autoSwitchingShown();
      const followAutoSwitching = () => {
        const shown = autoSwitchingShown();
        if (shown && !wasAutoSwitchingShown) void model.refreshUserVariables();
        wasAutoSwitchingShown = shown;
      };
      const unsubscribeAutoSwitching = [env.ui.subscribe(followAutoSwitching), groups.layouts.subscribe(followAutoSwitching)];
      const onKeyDown = (event: KeyboardEvent) => {
        if (event.key === "Escape" && model.closeDialogOnEscape()) event.preventDefault();
      };
      if (typeof window !== "undefined") window.addEventListener("keydown", onKeyDown);
      return () => {
        if (typeof window !== "undefined") window.removeEventListener("keydown", onKeyDown);
        unsubscribeUi();
        for (const unsubscribe of unsubscribeAutoSwitching) unsubscribe();
        stopView();
        removeExitFlush();
        stopHandOff();
        stopAutosave();
        stopStatus();
      };
    },
  };
  return model;
}
