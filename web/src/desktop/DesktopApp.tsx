// The desktop role inside the shell window: applies the desktop theme and, until the editor
// views mount here, shows the application's version from the shell.
import { useEffect, useState } from "react";
import { loadShellApp } from "../lib/lazy";
import { applyTheme, resolveInitialTheme } from "../lib/theme";

// Shell services and the QR generator, each loaded on first use, for the editor's model.
export { loadQrCode, loadShellApp, loadShellAutostart, loadShellUpdater } from "../lib/lazy";
export { invokeCommand } from "../lib/shell";

export default function DesktopApp() {
  const [version, setVersion] = useState("Unknown");
  useEffect(() => {
    applyTheme(resolveInitialTheme());
    let live = true;
    loadShellApp()
      .then((app) => app.getVersion())
      .then((text) => {
        if (live && typeof text === "string") setVersion(text);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return (
    <main className="flex min-h-dvh items-center justify-center p-8">
      <div className="text-center">
        <h1 className="text-2xl font-semibold">Vontre</h1>
        <p className="mt-2 opacity-70">Version {version}</p>
      </div>
    </main>
  );
}
