import { describe, expect, it } from "vitest";
import type { FoundUpdate, ModelEnv, ShellServices } from "../shared/env";
import { createSettingsGroup, type SettingsGroup } from "./settingsGroup";

type Answer = () => unknown;

// The shell's launch-at-login, version and updater services, answered from a table keyed by
// their command keys; every call is logged by key. A missing key rejects with plain text.
function fakeShell(answers: Record<string, Answer>) {
  const calls: string[] = [];
  const call = async (key: string) => {
    calls.push(key);
    const answer = answers[key];
    if (!answer) throw `refused ${key}`;
    return answer();
  };
  const shell: ShellServices = {
    autostartIsEnabled: () => call("plugin:autostart|is_enabled") as Promise<boolean>,
    autostartEnable: () => call("plugin:autostart|enable") as Promise<void>,
    autostartDisable: () => call("plugin:autostart|disable") as Promise<void>,
    appVersion: () => call("plugin:app|version") as Promise<string>,
    updaterCheck: () => call("plugin:updater|check") as Promise<FoundUpdate | null>,
    updaterDownloadAndInstall: (update) => {
      calls.push(`install ${update.version} ${update.rid}`);
      return call("plugin:updater|download_and_install") as Promise<void>;
    },
  };
  return { env: { shell } as unknown as ModelEnv, calls };
}

// Every updateNotice the group goes through, in order.
function noticesOf(settings: SettingsGroup): string[] {
  const seen: string[] = [];
  settings.subscribe((state, previous) => {
    if (state.updateNotice !== previous.updateNotice) seen.push(state.updateNotice);
  });
  return seen;
}

describe("application version", () => {
  it("shows the shell's version", async () => {
    const { env } = fakeShell({ "plugin:app|version": () => "0.4.2" });
    const settings = createSettingsGroup(env);
    await settings.getState().loadAppVersion();
    expect(settings.getState().appVersion).toBe("0.4.2");
  });

  it("keeps Unknown when asking fails", async () => {
    const { env } = fakeShell({});
    const settings = createSettingsGroup(env);
    await settings.getState().loadAppVersion();
    expect(settings.getState().appVersion).toBe("Unknown");
  });
});

describe("launch at login", () => {
  it("loads the state and clears an old error", async () => {
    const { env } = fakeShell({ "plugin:autostart|is_enabled": () => true });
    const settings = createSettingsGroup(env);
    settings.setState({ startupError: "Could not load startup preference." });
    await settings.getState().loadAutostartState();
    expect(settings.getState()).toMatchObject({ autostartEnabled: true, startupError: "" });
  });

  it("reports a state it cannot load", async () => {
    const { env } = fakeShell({});
    const settings = createSettingsGroup(env);
    await settings.getState().loadAutostartState();
    expect(settings.getState()).toMatchObject({ autostartEnabled: false, startupError: "Could not load startup preference." });
  });

  it.each([
    [true, "plugin:autostart|enable"],
    [false, "plugin:autostart|disable"],
  ])("switched to %s, asks the shell and then reads the state back", async (enabled, key) => {
    let state = !enabled;
    const { env, calls } = fakeShell({
      "plugin:autostart|is_enabled": () => state,
      "plugin:autostart|enable": () => {
        state = true;
      },
      "plugin:autostart|disable": () => {
        state = false;
      },
    });
    const settings = createSettingsGroup(env);
    settings.setState({ autostartEnabled: !enabled, startupError: "old" });
    const toggling = settings.getState().toggleAutostart(enabled);
    expect(settings.getState()).toMatchObject({ isUpdatingStartup: true, startupError: "" });
    await toggling;
    expect(calls).toEqual([key, "plugin:autostart|is_enabled"]);
    expect(settings.getState()).toMatchObject({ autostartEnabled: enabled, isUpdatingStartup: false, startupError: "" });
  });

  it.each([
    ["the shell refuses", {}],
    ["reading the state back fails", { "plugin:autostart|disable": () => undefined }],
  ])("keeps the former value when %s", async (_name, answers: Record<string, Answer>) => {
    const { env } = fakeShell(answers);
    const settings = createSettingsGroup(env);
    settings.setState({ autostartEnabled: true });
    await settings.getState().toggleAutostart(false);
    expect(settings.getState()).toMatchObject({
      autostartEnabled: true,
      startupError: "Could not update startup preference.",
      isUpdatingStartup: false,
    });
  });

  it("takes the state the shell reports, not the one asked for", async () => {
    const { env } = fakeShell({ "plugin:autostart|enable": () => undefined, "plugin:autostart|is_enabled": () => false });
    const settings = createSettingsGroup(env);
    await settings.getState().toggleAutostart(true);
    expect(settings.getState().autostartEnabled).toBe(false);
  });
});

describe("checkForUpdatesManually", () => {
  it("downloads and installs a found update, with its notices in order", async () => {
    const { env, calls } = fakeShell({
      "plugin:updater|check": () => ({ version: "1.2.0", rid: 7 }),
      "plugin:updater|download_and_install": () => undefined,
    });
    const settings = createSettingsGroup(env);
    settings.setState({ updateError: "old" });
    const notices = noticesOf(settings);
    const checking = settings.getState().checkForUpdatesManually();
    expect(settings.getState()).toMatchObject({ isCheckingForUpdate: true, updateError: "" });
    await checking;
    expect(notices).toEqual([
      "Checking for updates...",
      "Update 1.2.0 found. Downloading and installing...",
      "Update 1.2.0 installed. Restart Vontre to finish applying it.",
    ]);
    expect(calls).toEqual(["plugin:updater|check", "install 1.2.0 7", "plugin:updater|download_and_install"]);
    expect(settings.getState()).toMatchObject({ isCheckingForUpdate: false, updateError: "" });
  });

  it("says so when the program is current", async () => {
    const { env, calls } = fakeShell({ "plugin:updater|check": () => null });
    const settings = createSettingsGroup(env);
    await settings.getState().checkForUpdatesManually();
    expect(calls).toEqual(["plugin:updater|check"]);
    expect(settings.getState()).toMatchObject({
      updateNotice: "You are already on the latest version.",
      updateError: "",
      isCheckingForUpdate: false,
    });
  });

  it.each([
    ["the check", {}],
    ["the download", { "plugin:updater|check": () => ({ version: "1.2.0", rid: 7 }) }],
  ])("reports a failure of %s and clears the notice", async (_name, answers: Record<string, Answer>) => {
    const { env } = fakeShell(answers);
    const settings = createSettingsGroup(env);
    await settings.getState().checkForUpdatesManually();
    expect(settings.getState()).toMatchObject({
      updateNotice: "",
      updateError: "Could not complete update check.",
      isCheckingForUpdate: false,
    });
  });

  it("starts no second check while one runs", async () => {
    let finish!: (value: null) => void;
    const { env, calls } = fakeShell({ "plugin:updater|check": () => new Promise((done) => (finish = done)) });
    const settings = createSettingsGroup(env);
    const first = settings.getState().checkForUpdatesManually();
    await settings.getState().checkForUpdatesManually();
    finish(null);
    await first;
    expect(calls).toEqual(["plugin:updater|check"]);
  });
});
