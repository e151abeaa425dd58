// What the editor's model needs from its surroundings: the command bridge, the shell's
// launch-at-login, version and updater services, the QR generator, the clipboard, the
// confirmation dialog, the window's close, file reading and the clock. The defaults are the
// real ones; tests pass fakes.
import { loadQrCode, loadShellApp, loadShellAutostart, loadShellUpdater } from "../../lib/lazy";
import { readFileAsDataUrl } from "../../lib/files";
import { invokeCommand, invokeCommandText } from "../../lib/shell";
import type { UiStoreApi } from "./uiStore";
import { useUiStore } from "./uiStore";

export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export interface FoundUpdate {
  version: string;
  rid: number;
}

export interface ShellServices {
  autostartIsEnabled(): Promise<boolean>;
  autostartEnable(): Promise<void>;
  autostartDisable(): Promise<void>;
  appVersion(): Promise<string>;
  updaterCheck(): Promise<FoundUpdate | null>;
  updaterDownloadAndInstall(update: FoundUpdate): Promise<void>;
}

export interface QrOptions {
  width: number;
  margin: number;
  color: { dark: string; light: string };
  errorCorrectionLevel: "M";
}

export interface ModelEnv {
  invoke: Invoke;
  // A command with its arguments as JSON text, answering its result's JSON text (large stores).
  invokeText(name: string, argsText: string): Promise<string>;
  shell: ShellServices;
  qrToDataUrl(text: string, options: QrOptions): Promise<string>;
  writeClipboard(text: string): Promise<void>;
  confirm(message: string): boolean;
  // Closes the program's window (the program then stops).
  closeWindow(): void;
  readFile(file: Blob): Promise<string>;
  now(): number;
  ui: UiStoreApi;
}

const shellServices: ShellServices = {
  autostartIsEnabled: () => loadShellAutostart().then((m) => m.isEnabled()),
  autostartEnable: () => loadShellAutostart().then((m) => m.enable()),
  autostartDisable: () => loadShellAutostart().then((m) => m.disable()),
  appVersion: () => loadShellApp().then((m) => m.getVersion()),
  updaterCheck: () => loadShellUpdater().then((m) => m.check()),
  updaterDownloadAndInstall: (update) => loadShellUpdater().then((m) => m.downloadAndInstall(update)),
};

export function defaultModelEnv(): ModelEnv {
  return {
    invoke: invokeCommand,
    invokeText: invokeCommandText,
    shell: shellServices,
    qrToDataUrl: (text, options) => loadQrCode().then((qr) => qr.toDataURL(text, options)),
    // Rejects with a plain value, so the copy's own fixed text is what the user sees.
    writeClipboard: (text) => {
      if (!navigator.clipboard || typeof navigator.clipboard.writeText !== "function") return Promise.reject("unavailable");
      return navigator.clipboard.writeText(text).catch(() => Promise.reject("refused"));
    },
    confirm: (message) => window.confirm(message),
    closeWindow: () => window.close(),
    readFile: readFileAsDataUrl,
    now: () => Date.now(),
    ui: useUiStore,
  };
}

// The fixed text of an operation, or the message of an error raised inside the page. The
// desktop commands reject with plain text, which is never shown.
export function failureText(error: unknown, fixed: string): string {
  return error instanceof Error && error.message !== "" ? error.message : fixed;
}
