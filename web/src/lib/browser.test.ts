// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import bridgeNames from "../shell-bridge.json";
import { THEME_STORAGE_KEY } from "./constants";
import { defaultApiBase } from "./media";
import { setupServiceWorkers } from "./serviceWorker";
import { invokeCommand, isDesktopShell } from "./shell";
import { applyTheme, resolveInitialTheme, toggleTheme } from "./theme";
import { readTokenFromQuery, removeTokenFromAddressBar } from "./token";

const globals = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete globals[bridgeNames.bridgeObject];
  delete globals[bridgeNames.internalsObject];
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("page address", () => {
  it("reads the token in upper case and removes only that key", () => {
    window.history.replaceState(null, "", "/grid?x=1&token=abc123&y=2#deck");
    expect(readTokenFromQuery()).toBe("ABC123");
    const length = window.history.length;
    removeTokenFromAddressBar();
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe("/grid?x=1&y=2#deck");
    expect(window.history.length).toBe(length);
    expect(readTokenFromQuery()).toBe("");
  });

  it("takes the page origin as the server base", () => {
    expect(defaultApiBase()).toBe(window.location.origin);
  });
});

describe("desktop shell", () => {
  it.each([
    [[], false],
    [[bridgeNames.bridgeObject], true],
    [[bridgeNames.internalsObject], true],
  ])("with globals %j the page is the desktop shell: %s", (names, expected) => {
    for (const name of names) globals[name] = {};
    expect(isDesktopShell()).toBe(expected);
  });

  it("invokeCommand resolves with the result and rejects with the plain error text", async () => {
    const invoke = vi.fn((cmd: string) => (cmd === "get_server_info" ? Promise.resolve({ port: 1 }) : Promise.reject("No such layout.")));
    globals[bridgeNames.bridgeObject] = { invoke };
    await expect(invokeCommand("get_server_info")).resolves.toEqual({ port: 1 });
    expect(invoke).toHaveBeenCalledWith("get_server_info", {});
    await expect(invokeCommand("delete_layout", { layoutId: "x" })).rejects.toBe("No such layout.");
    expect(invoke).toHaveBeenLastCalledWith("delete_layout", { layoutId: "x" });
  });

  it("invokeCommand without a bridge rejects with an error object", async () => {
    await expect(invokeCommand("get_server_info")).rejects.toBeInstanceOf(Error);
  });
});

describe("theme", () => {
  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    ["blue", true, "dark"],
    [null, false, "light"],
  ])("stored %j with dark preference %s gives %s", (stored, prefersDark, expected) => {
    if (stored !== null) window.localStorage.setItem(THEME_STORAGE_KEY, stored);
    vi.spyOn(window, "matchMedia").mockReturnValue({ matches: prefersDark } as MediaQueryList);
    expect(resolveInitialTheme()).toBe(expected);
  });

  it("applies and stores the theme; toggling turns anything but dark into dark", () => {
    applyTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect([toggleTheme("dark"), toggleTheme("light"), toggleTheme("")]).toEqual(["light", "dark", "dark"]);
  });
});

describe("service workers", () => {
  function fakeWorkers() {
    const unregister = vi.fn(() => Promise.resolve(true));
    const register = vi.fn(() => Promise.reject(new Error("refused")));
    const deleted: string[] = [];
    Object.defineProperty(navigator, "serviceWorker", {
      configurable: true,
      value: { getRegistrations: () => Promise.resolve([{ unregister }, { unregister }]), register },
    });
    Object.defineProperty(window, "caches", {
      configurable: true,
      value: {
        keys: () => Promise.resolve(["vontre-pwa-v2", "old"]),
        delete: (key: string) => Promise.resolve(deleted.push(key) > 0),
      },
    });
    return { unregister, register, deleted };
  }

  it("the desktop shell removes every registration and cache", async () => {
    const { unregister, register, deleted } = fakeWorkers();
    setupServiceWorkers(true);
    await vi.waitFor(() => expect(deleted).toEqual(["vontre-pwa-v2", "old"]));
    expect(unregister).toHaveBeenCalledTimes(2);
    expect(register).not.toHaveBeenCalled();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("a browser registers /sw.js only in a secure context (secure %s)", (secure, calls) => {
    const { register } = fakeWorkers();
    Object.defineProperty(window, "isSecureContext", { configurable: true, value: secure });
    setupServiceWorkers(false);
    expect(register).toHaveBeenCalledTimes(calls);
    if (calls) expect(register).toHaveBeenCalledWith("/sw.js");
  });
});
