// Picks the role once per page load: the editor inside the desktop shell, else the remote client.
import { lazy, Suspense } from "react";
import { RemoteApp } from "./remote/RemoteApp";

const DesktopApp = lazy(() => import("./desktop/DesktopApp"));

export function AppRoot({ desktopShell }: { desktopShell: boolean }) {
  if (!desktopShell) return <RemoteApp />;
  return (
    <Suspense fallback={null}>
      <DesktopApp />
    </Suspense>
  );
}
