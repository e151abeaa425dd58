// The desktop editor inside the shell window: the sidebar beside the current view, the alert
// area under it, and the dialogs, each drawn only while open.
// The shared style sheet comes first, so that the views' own sheets can refine it.
import "./desktop.css";
import { memo } from "react";
import { CreateLayoutModal } from "./layouts/CreateLayoutModal";
import { ExitConfirmModal } from "./layouts/ExitConfirmModal";
import { LayoutView } from "./layouts/LayoutView";
import { useDesktopModel } from "./composition/useDesktopModel";
import { AlertArea } from "./AlertArea";
import { AssetUrlPickerModal } from "./assets/AssetUrlPickerModal";
import { AssetsView } from "./assets/AssetsView";
import { HomeView } from "./home/HomeView";
import { LogsView } from "./logs/LogsView";
import { QrModal } from "./home/QrModal";
import { ScriptsView } from "./scripts/ScriptsView";
import { SettingsView } from "./settings/SettingsView";
import { Sidebar } from "./Sidebar";
import { VariableModal } from "./variables/VariableModal";
import { VariablesView } from "./variables/VariablesView";

// Each view and the sidebar are drawn again only when their record changed.
const SidebarPanel = memo(Sidebar);
const Home = memo(HomeView);
const Layouts = memo(LayoutView);
const Assets = memo(AssetsView);
const Scripts = memo(ScriptsView);
const Variables = memo(VariablesView);
const Logs = memo(LogsView);
const Settings = memo(SettingsView);
const Alerts = memo(AlertArea);

export default function DesktopApp() {
  const model = useDesktopModel();
  const { activeView } = model;
  return (
    <div className="desktop-app">
      <div className="desktop-frame">
        <SidebarPanel model={model.sidebarModel} />
        <main className="desktop-content">
          {activeView === "home" && <Home props={model.homeViewProps} />}
          {activeView === "layouts" && <Layouts model={model.layoutViewModel} />}
          {activeView === "assets" && <Assets props={model.assetsViewProps} />}
          {activeView === "scripts" && <Scripts props={model.scriptsViewProps} />}
          {activeView === "variables" && <Variables props={model.variablesViewProps} />}
          {activeView === "logs" && <Logs props={model.logsViewProps} />}
          {activeView === "settings" && <Settings props={model.settingsViewProps} />}
          {model.alertModel.hasErrors && <Alerts model={model.alertModel} />}
        </main>
      </div>
      {model.assetUrlPickerModalProps.target !== null && <AssetUrlPickerModal props={model.assetUrlPickerModalProps} />}
      {model.qrModalProps.target !== null && <QrModal props={model.qrModalProps} />}
      {model.variableModalProps.isOpen && <VariableModal props={model.variableModalProps} />}
      {model.createLayoutModalProps.isOpen && <CreateLayoutModal props={model.createLayoutModalProps} />}
      {model.exitConfirmModalProps.isOpen && <ExitConfirmModal props={model.exitConfirmModalProps} />}
    </div>
  );
}
