// The editor's model as React sees it: one model for the life of the editor, a small hook per
// group that follows that group's state, and the records the views take.
import { useEffect, useLayoutEffect, useMemo, useState } from "react";
import { useStore, type StoreApi } from "zustand";
import { applyTheme } from "../../lib/theme";
import { assetUrlPickerRecord, assetsRecord } from "../assets/assetsRecord";
import { homeRecord, qrRecord } from "../home/homeRecord";
import { createLayoutModalRecord, exitConfirmModalRecord, layoutRecord } from "../layouts/layoutRecord";
import { smartRecord } from "../layouts/smart/smartRecord";
import { logsRecord } from "../logs/logsRecord";
import { scriptsRecord } from "../scripts/scriptsRecord";
import { settingsRecord } from "../settings/settingsRecord";
import { useUiStore } from "../shared/uiStore";
import { variableModalRecord, variablesRecord } from "../variables/variablesRecord";
import { createDesktopModel, type DesktopModel } from "./desktopModel";
import { defaultModelEnv, type ModelEnv } from "../shared/env";
import { alertRecord, sidebarRecord, type RecordInputs } from "./records";

const useGroup = <T,>(group: StoreApi<T>): T => useStore(group);

export const useServerGroup = (model: DesktopModel) => useGroup(model.groups.server);
export const useQrGroup = (model: DesktopModel) => useGroup(model.groups.qr);
export const useSettingsGroup = (model: DesktopModel) => useGroup(model.groups.settings);
export const useAssetsGroup = (model: DesktopModel) => useGroup(model.groups.assets);
export const useScriptsGroup = (model: DesktopModel) => useGroup(model.groups.scripts);
export const useVariablesGroup = (model: DesktopModel) => useGroup(model.groups.variables);
export const useLogsGroup = (model: DesktopModel) => useGroup(model.groups.logs);
export const useLayoutGroup = (model: DesktopModel) => useGroup(model.groups.layouts);
export const useSmartGroup = (model: DesktopModel) => useGroup(model.groups.smart);

export function useDesktopModel(makeEnv: () => ModelEnv = defaultModelEnv) {
  const [model] = useState(() => createDesktopModel(makeEnv()));
  // Before the first paint, so that the start loads are not held back behind it.
  useLayoutEffect(() => model.start(), [model]);

  const activeView = useUiStore((state) => state.activeView);
  const themeMode = useUiStore((state) => state.themeMode);
  const toggleThemeMode = useUiStore((state) => state.toggleThemeMode);
  // The new theme's colours apply at once, without each control's colour transition.
  useEffect(() => {
    const root = document.documentElement;
    root.classList.add("theme-switching");
    applyTheme(themeMode);
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => root.classList.remove("theme-switching"));
    });
    return () => {
      cancelAnimationFrame(frame);
      root.classList.remove("theme-switching");
    };
  }, [themeMode]);

  const server = useServerGroup(model);
  const qr = useQrGroup(model);
  const settings = useSettingsGroup(model);
  const assets = useAssetsGroup(model);
  const scripts = useScriptsGroup(model);
  const variables = useVariablesGroup(model);
  const logs = useLogsGroup(model);
  const layouts = useLayoutGroup(model);
  const smart = useSmartGroup(model);

  const input: RecordInputs = {
    activeView,
    themeMode,
    toggleThemeMode,
    requestViewChange: model.requestViewChange,
    server,
    qr,
    settings,
    assets,
    scripts,
    variables,
    logs,
    layouts,
  };

  // Each record is made again only when what it shows changed: the status poll replaces the
  // server information and dashboard only when they differ, so the views that show neither
  // the sync time nor the token stay as they are while it runs.
  const sidebarModel = useMemo(() => sidebarRecord(input), [activeView, themeMode, server.dashboard, layouts]);
  const homeViewProps = useMemo(() => homeRecord(input), [server, qr]);
  const settingsViewProps = useMemo(() => settingsRecord(input), [server, settings, logs]);
  const alertModel = useMemo(
    () => alertRecord(input),
    [server.dashboard, server.refreshError, server.tokenError, settings.startupError, layouts.gridError],
  );
  const qrModalProps = useMemo(() => qrRecord(input), [qr]);
  const assetsViewProps = useMemo(() => assetsRecord(input), [assets, server.serverInfo]);
  const assetUrlPickerModalProps = useMemo(
    () => assetUrlPickerRecord(input, assets.requestAssetsView),
    [assets, server.serverInfo],
  );
  const scriptsViewProps = useMemo(() => scriptsRecord(input), [scripts]);
  const variablesViewProps = useMemo(() => variablesRecord(input), [variables]);
  const variableModalProps = useMemo(() => variableModalRecord(input), [variables]);
  const logsViewProps = useMemo(() => logsRecord(input), [logs]);
  const layoutViewModel = useMemo(
    () => ({
      ...layoutRecord({ ...input, requestScriptsView: model.requestScriptsView, refreshUserVariables: model.refreshUserVariables }),
      ...smartRecord(smart, input),
    }),
    [layouts, smart, server.serverInfo, server.dashboard, assets, scripts, variables, activeView],
  );
  const createLayoutModalProps = useMemo(() => createLayoutModalRecord(input), [layouts]);
  const exitConfirmModalProps = useMemo(() => exitConfirmModalRecord(input), [layouts]);

  return {
    activeView,
    sidebarModel,
    homeViewProps,
    settingsViewProps,
    alertModel,
    qrModalProps,
    assetsViewProps,
    assetUrlPickerModalProps,
    scriptsViewProps,
    variablesViewProps,
    variableModalProps,
    logsViewProps,
    layoutViewModel,
    createLayoutModalProps,
    exitConfirmModalProps,
  };
}

export type DesktopModelRecords = ReturnType<typeof useDesktopModel>;
