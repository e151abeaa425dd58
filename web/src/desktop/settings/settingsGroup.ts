// Settings group: the application version, launch at login and the manual update check.
import { createStore, type StoreApi } from "zustand/vanilla";
import { failureText, type ModelEnv } from "../shared/env";

export interface SettingsGroupState {
  appVersion: string;
  autostartEnabled: boolean;
  isUpdatingStartup: boolean;
  startupError: string;
  isCheckingForUpdate: boolean;
  updateNotice: string;
  updateError: string;
  loadAppVersion(): Promise<void>;
  loadAutostartState(): Promise<void>;
  toggleAutostart(enabled: boolean): Promise<void>;
  checkForUpdatesManually(): Promise<void>;
}

export type SettingsGroup = StoreApi<SettingsGroupState>;

export function createSettingsGroup(env: ModelEnv): SettingsGroup {
  return createStore<SettingsGroupState>()((set, get) => ({
    appVersion: "Unknown",
    autostartEnabled: false,
    isUpdatingStartup: false,
    startupError: "",
    isCheckingForUpdate: false,
    updateNotice: "",
    updateError: "",

    loadAppVersion: async () => {
      try {
        const version = await env.shell.appVersion();
        if (typeof version === "string" && version !== "") set({ appVersion: version });
      } catch {
        // "Unknown" stays.
      }
    },

    loadAutostartState: async () => {
      try {
        const enabled = await env.shell.autostartIsEnabled();
        set({ autostartEnabled: enabled === true, startupError: "" });
      } catch (error) {
        set({ startupError: failureText(error, "Could not load startup preference.") });
      }
    },

    toggleAutostart: async (enabled) => {
      if (get().isUpdatingStartup) return;
      set({ isUpdatingStartup: true, startupError: "" });
      try {
        if (enabled) await env.shell.autostartEnable();
        else await env.shell.autostartDisable();
        const now = await env.shell.autostartIsEnabled();
        set({ autostartEnabled: now === true });
      } catch (error) {
        set({ startupError: failureText(error, "Could not update startup preference.") });
      } finally {
        set({ isUpdatingStartup: false });
      }
    },

    checkForUpdatesManually: async () => {
      if (get().isCheckingForUpdate) return;
      set({ isCheckingForUpdate: true, updateError: "", updateNotice: "Checking for updates..." });
      try {
        const update = await env.shell.updaterCheck();
        if (!update) {
          set({ updateNotice: "You are already on the latest version." });
          return;
        }
        set({ updateNotice: `Update ${update.version} found. Downloading and installing...` });
        await env.shell.updaterDownloadAndInstall(update);
        set({ updateNotice: `Update ${update.version} installed. Restart Vontre to finish applying it.` });
      } catch (error) {
        set({ updateError: failureText(error, "Could not complete update check."), updateNotice: "" });
      } finally {
        set({ isCheckingForUpdate: false });
      }
    },
  }));
}
