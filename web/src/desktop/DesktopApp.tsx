// The desktop editor inside the shell window: the sidebar beside the current view, the alert
// area under it, and the dialogs, each drawn only while open.
// The shared style sheet comes first, so that the views' own sheets can refine it.
import "./desktop.css";
import { CreateLayoutModal } from "./layouts/CreateLayoutModal";
import { LayoutView } from "./layouts/LayoutView";
import { useDesktopModel } from "./model/useDesktopModel";
import { AlertArea } from "./views/AlertArea";
import { AssetUrlPickerModal } from "./views/AssetUrlPickerModal";
import { AssetsView } from "./views/AssetsView";
import { HomeView } from "./views/HomeView";
import { LogsView } from "./views/LogsView";
import { QrModal } from "./views/QrModal";
import { ScriptsView } from "./views/ScriptsView";
import { SettingsView } from "./views/SettingsView";
import { Sidebar } from "./views/Sidebar";
import { VariableModal } from "./views/VariableModal";
import { VariablesView } from "./views/VariablesView";

export default function DesktopApp() {
  const model = useDesktopModel();
  const { activeView } = model;
  return (
    <div className="desktop-app">
      <div className="desktop-frame">
        <Sidebar model={model.sidebarModel} />
        <main className="desktop-content">
          {activeView === "home" && <HomeView props={model.homeViewProps} />}
          {activeView === "layouts" && <LayoutView model={model.layoutViewModel} />}
          {activeView === "assets" && <AssetsView props={model.assetsViewProps} />}
          {activeView === "scripts" && <ScriptsView props={model.scriptsViewProps} />}
          {activeView === "variables" && <VariablesView props={model.variablesViewProps} />}
          {activeView === "logs" && <LogsView props={model.logsViewProps} />}
          {activeView === "settings" && <SettingsView props={model.settingsViewProps} />}
          {model.alertModel.hasErrors && <AlertArea model={model.alertModel} />}
        </main>
      </div>
      {model.assetUrlPickerModalProps.target !== null && <AssetUrlPickerModal props={model.assetUrlPickerModalProps} />}
      {model.qrModalProps.target !== null && <QrModal props={model.qrModalProps} />}
      {model.variableModalProps.isOpen && <VariableModal props={model.variableModalProps} />}
      {model.createLayoutModalProps.isOpen && <CreateLayoutModal props={model.createLayoutModalProps} />}
    </div>
  );
}
