// The editor's navigation: eight entries, the theme switch and the server's status corner.
import {
  Braces,
  FileCode2,
  House,
  Images,
  LayoutGrid,
  Moon,
  ScrollText,
  Settings,
  Sun,
  Workflow,
  type LucideIcon,
} from "lucide-react";
import type { SidebarModel } from "./composition/records";
import type { DesktopView } from "./shared/uiStore";

interface Entry {
  label: string;
  icon: LucideIcon;
  active: boolean;
  open(): void;
}

export function Sidebar({ model }: { model: SidebarModel }) {
  const { activeView, layoutSubview, requestViewChange } = model;
  const onLayouts = activeView === "layouts";
  const view = (label: string, icon: LucideIcon, target: DesktopView): Entry => ({
    label,
    icon,
    active: activeView === target,
    open: () => void requestViewChange(target),
  });
  const entries: Entry[] = [
    view("Home", House, "home"),
    {
      label: "Layouts",
      icon: LayoutGrid,
      active: onLayouts && layoutSubview !== "auto_switching",
      open: () => void model.openLayoutsManageFromSidebar(),
    },
    {
      label: "Auto Switching",
      icon: Workflow,
      active: onLayouts && layoutSubview === "auto_switching",
      open: () => void model.openAutoSwitchingFromSidebar(),
    },
    view("Assets", Images, "assets"),
    view("Scripts", FileCode2, "scripts"),
    view("Variables", Braces, "variables"),
    view("Logs", ScrollText, "logs"),
    view("Settings", Settings, "settings"),
  ];
  const ThemeIcon = model.themeActionLabel === "Switch to Light Mode" ? Sun : Moon;

  return (
    <aside className="desktop-sidebar">
      <div>
        <p className="sidebar-eyebrow">Vontre Desktop</p>
        <h2 className="sidebar-heading">Navigation</h2>
      </div>
      <nav className="sidebar-nav" aria-label="Navigation">
        {entries.map(({ label, icon: Icon, active, open }) => (
          <button
            key={label}
            type="button"
            className="sidebar-entry"
            aria-current={active ? "page" : undefined}
            onClick={open}
          >
            <Icon aria-hidden="true" />
            {label}
          </button>
        ))}
      </nav>
      <div>
        <p className="sidebar-caption">Appearance</p>
        <button type="button" className="sidebar-theme-button" onClick={model.toggleThemeMode}>
          <ThemeIcon aria-hidden="true" />
          {model.themeActionLabel}
        </button>
      </div>
      {model.showSidebarRuntime && (
        <div className="sidebar-runtime" role="status" aria-live="polite">
          <span className="sidebar-runtime-state">
            <span className={model.running ? "status-dot is-online" : "status-dot is-offline"} aria-hidden="true" />
            {model.running ? "Accepting connections" : "Runtime unavailable"}
          </span>
          <span className="sidebar-runtime-line tabular">
            Active connections: {model.running ? model.clientCount : "--"}
          </span>
          <span className="sidebar-runtime-line">Active layout: {model.activeLayoutName}</span>
        </div>
      )}
    </aside>
  );
}
