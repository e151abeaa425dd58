// Picks the role once per page load: the editor inside the desktop shell, else the remote
// client. The editor's module is loaded by the page's entry before the first render.
import type { ComponentType } from "react";
import { RemoteApp } from "./remote/RemoteApp";

export function AppRoot({ desktopShell, DesktopApp }: { desktopShell: boolean; DesktopApp: ComponentType | null }) {
  if (desktopShell && DesktopApp) return <DesktopApp />;
  return <RemoteApp />;
}
