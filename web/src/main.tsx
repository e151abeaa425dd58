// Page entry: renders the app into #root and handles service workers after load.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import { isDesktopShell } from "./lib/shell";
import { setupServiceWorkers } from "./lib/serviceWorker";
import "./styles.css";

const desktopShell = isDesktopShell();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot desktopShell={desktopShell} />
  </StrictMode>,
);

setupServiceWorkers(desktopShell);
