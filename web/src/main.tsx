// Page entry: renders the app into #root and handles service workers after load.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import { isDesktopShell } from "./lib/shell";
import { setupServiceWorkers } from "./lib/serviceWorker";
import "./styles.css";

const desktopShell = isDesktopShell();

const render = (DesktopApp: ComponentType | null) =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <AppRoot desktopShell={desktopShell} DesktopApp={DesktopApp} />
    </StrictMode>,
  );

// The editor's code is a chunk of its own, which phones never load.
if (desktopShell) void import("./desktop/DesktopApp").then((module) => render(module.default));
else render(null);

setupServiceWorkers(desktopShell);
