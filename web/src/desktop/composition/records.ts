// The inputs of every record, the groups' states as useDesktopModel joins them, and the
// records of the frame: the sidebar's and the alert area's. Pure functions of the states.
import type { DesktopTheme } from "../../lib/types";
import type { AssetsGroupState } from "../assets/assetsGroup";
import type { QrGroupState } from "../home/qrGroup";
import type { ServerGroupState } from "../home/serverGroup";
import type { LayoutGroupState, LayoutSubview } from "../layouts/layoutGroup";
import { activeLayoutNameOf } from "../layouts/layoutRules";
import type { LogsGroupState } from "../logs/logsGroup";
import type { ScriptsGroupState } from "../scripts/scriptsGroup";
import type { SettingsGroupState } from "../settings/settingsGroup";
import type { DesktopView } from "../shared/uiStore";
import type { VariablesGroupState } from "../variables/variablesGroup";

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
