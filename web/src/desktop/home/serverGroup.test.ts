import { describe, expect, it } from "vitest";
import { formatSyncTime } from "../shared/time";
import { createServerGroup, tokenView } from "./serverGroup";
import { createFakeEnv, type CommandHandler } from "../shared/testEnv";
import type { ServerInfoPayload } from "../shared/types";

// Commands answered from a handler table (plain-text rejections, as the desktop commands
// give), a clipboard that records what it got, and a clock the test sets.
function fakeEnv(handlers: Record<string, CommandHandler>, clipboardFails = false) {
  const env = createFakeEnv({ handlers, clock: 1_000 });
  env.clipboardFails = clipboardFails;
  return { env, calls: env.calls, copied: env.clipboardWrites, setNow: (ms: number) => (env.clock = ms) };
}

const info = (token = "ABC123"): ServerInfoPayload => ({
  port: 3875,
  token,
  localUrl: "http://127.0.0.1:3875",
  networkUrl: "http://192.168.1.20:3875",
});
const dashboard = { websocketServerRunning: true, websocketClientCount: 2, lastServerError: null };

const statusHandlers = (token = "ABC123"): Record<string, CommandHandler> => ({
  get_server_info: () => info(token),
  get_server_dashboard: () => dashboard,
});

describe("refreshStatus", () => {
  it("replaces the information and dashboard, fills an empty token field and records the sync", async () => {
    const { env, calls, setNow } = fakeEnv(statusHandlers());
    const server = createServerGroup(env);
    expect(server.getState().isLoadingStatus).toBe(true);
    setNow(5_000);
    const refreshing = server.getState().refreshStatus(true);
    expect(calls.map((call) => call.name)).toEqual(["get_server_info", "get_server_dashboard"]);
    await refreshing;
    expect(server.getState()).toMatchObject({
      serverInfo: info(),
      dashboard,
      customToken: "ABC123",
      refreshError: "",
      lastSyncMs: 5_000,
      isLoadingStatus: false,
    });
  });

  it("keeps a token the user is typing", async () => {
    const { env } = fakeEnv(statusHandlers());
    const server = createServerGroup(env);
    server.getState().setCustomToken("zz-9");
    await server.getState().refreshStatus();
    expect(server.getState().customToken).toBe("ZZ9");
  });

  it.each([
    ["the information", "get_server_info", "unreachable", "Unable to refresh server status."],
    ["the dashboard", "get_server_dashboard", "unreachable", "Unable to refresh server status."],
    ["the bridge, with an error of the page", "get_server_info", new Error("Desktop command bridge is unavailable."), "Desktop command bridge is unavailable."],
  ])("keeps the former values when %s fails", async (_what, failing, error, text) => {
    let fail = false;
    const handlers = statusHandlers();
    const original = handlers[failing];
    handlers[failing] = (args) => {
      if (fail) throw error;
      return original(args);
    };
    const { env, setNow } = fakeEnv(handlers);
    const server = createServerGroup(env);
    await server.getState().refreshStatus(true);
    fail = true;
    setNow(9_000);
    await server.getState().refreshStatus(true);
    expect(server.getState()).toMatchObject({ serverInfo: info(), dashboard, refreshError: text, lastSyncMs: 1_000, isLoadingStatus: false });
    fail = false;
    await server.getState().refreshStatus();
    expect(server.getState().refreshError).toBe("");
  });

  it("leaves the loading flag alone without the indicator", async () => {
    const { env } = fakeEnv(statusHandlers());
    const server = createServerGroup(env);
    server.setState({ isLoadingStatus: false });
    const refreshing = server.getState().refreshStatus(false);
    expect(server.getState().isLoadingStatus).toBe(false);
    await refreshing;
    expect(server.getState().isLoadingStatus).toBe(false);
  });

  it("shows the waiting text before the first sync", () => {
    expect(formatSyncTime(null)).toBe("Waiting for first sync");
    expect(formatSyncTime(0)).toBe(new Date(0).toLocaleTimeString());
  });
});

describe("token", () => {
  it.each([
    ["the active token", info(), "ABC123", false, "Generate Token", false],
    ["an empty field", info(), "", false, "Generate Token", false],
    ["five new characters", info(), "ZX98Q", false, "Save Token", true],
    ["six new characters", info(), "ZX98QW", false, "Save Token", false],
    ["a new token while busy", info(), "ZX98QW", true, "Save Token", true],
    ["generating while busy", info(), "ABC123", true, "Generate Token", true],
    ["no server information yet", null, "ZX98QW", false, "Save Token", false],
  ])("%s", (_name, serverInfo, customToken, busy, label, disabled) => {
    const view = tokenView(serverInfo, customToken, busy);
    expect(view.tokenActionLabel).toBe(label);
    expect(view.tokenActionDisabled).toBe(disabled);
  });

  it("puts the active token into the QR codes, or the typed one without server information", () => {
    expect(tokenView(info("ABC123"), "ZX98QW", false).qrToken).toBe("ABC123");
    expect(tokenView(null, "zx98qw", false).qrToken).toBe("ZX98QW");
  });

  it("normalises what is typed", () => {
    const { env } = fakeEnv({});
    const server = createServerGroup(env);
    server.getState().setCustomToken("zx-98 qw7");
    expect(server.getState().customToken).toBe("ZX98QW");
  });

  it.each([
    ["saves a changed token", "zx98qw", "set_server_token", { token: "ZX98QW" }, "Token updated."],
    ["generates one when the field holds the active token", "ABC123", "generate_server_token", {}, "New token generated."],
  ])("%s", async (_name, typed, command, args, notice) => {
    const { env, calls, setNow } = fakeEnv({
      ...statusHandlers(),
      set_server_token: (sent) => info(String(sent.token)),
      generate_server_token: () => info("NEW777"),
    });
    const server = createServerGroup(env);
    await server.getState().refreshStatus();
    server.getState().setCustomToken(typed);
    server.setState({ tokenError: "old" });
    setNow(7_000);
    const acting = server.getState().handleTokenAction();
    expect(server.getState()).toMatchObject({ isTokenBusy: true, tokenError: "", tokenNotice: "" });
    await acting;
    const token = command === "set_server_token" ? "ZX98QW" : "NEW777";
    expect(calls.at(-1)).toEqual({ name: command, args });
    expect(server.getState()).toMatchObject({
      serverInfo: info(token),
      customToken: token,
      tokenNotice: notice,
      lastSyncMs: 7_000,
      isTokenBusy: false,
    });
  });

  it.each([
    ["saving", "ZX98QW", "Could not update token."],
    ["generating", "ABC123", "Could not generate token."],
  ])("keeps the active token when %s fails", async (_name, typed, text) => {
    const { env } = fakeEnv({
      ...statusHandlers(),
      set_server_token: () => {
        throw "token store read-only";
      },
      generate_server_token: () => {
        throw "token store read-only";
      },
    });
    const server = createServerGroup(env);
    await server.getState().refreshStatus();
    server.getState().setCustomToken(typed);
    server.setState({ tokenNotice: "Token updated." });
    await server.getState().handleTokenAction();
    expect(server.getState()).toMatchObject({ serverInfo: info(), tokenError: text, tokenNotice: "", isTokenBusy: false, customToken: typed });
  });

  it("sends nothing for a changed token that is not valid, or while busy", async () => {
    const { env, calls } = fakeEnv(statusHandlers());
    const server = createServerGroup(env);
    await server.getState().refreshStatus();
    server.getState().setCustomToken("ZX98Q");
    await server.getState().handleTokenAction();
    server.setState({ customToken: "ABC123", isTokenBusy: true });
    await server.getState().handleTokenAction();
    expect(calls.map((call) => call.name)).toEqual(["get_server_info", "get_server_dashboard"]);
  });
});

describe("copyToClipboard", () => {
  it("copies the trimmed value and names it in the notice", async () => {
    const { env, copied } = fakeEnv({});
    const server = createServerGroup(env);
    server.setState({ homeError: "Could not copy token." });
    await server.getState().copyToClipboard("Local URL", "  http://127.0.0.1:3875 \n");
    expect(copied).toEqual(["http://127.0.0.1:3875"]);
    expect(server.getState()).toMatchObject({ homeNotice: "Local URL copied.", homeError: "" });
  });

  it("names the label in lower case when copying fails", async () => {
    const { env } = fakeEnv({}, true);
    const server = createServerGroup(env);
    server.setState({ homeNotice: "Token copied." });
    await server.getState().copyToClipboard("LAN URL", "http://192.168.1.20:3875");
    expect(server.getState()).toMatchObject({ homeNotice: "", homeError: "Could not copy lan url." });
  });
});

describe("a status poll with nothing new", () => {
  it("keeps the former records, so the views that show them are not drawn again", async () => {
    let clients = 2;
    const { env } = fakeEnv({
      get_server_info: () => info(),
      get_server_dashboard: () => ({ ...dashboard, websocketClientCount: clients }),
    });
    const group = createServerGroup(env);
    await group.getState().refreshStatus();
    const { serverInfo, dashboard: first } = group.getState();
    await group.getState().refreshStatus();
    expect(group.getState().serverInfo).toBe(serverInfo);
    expect(group.getState().dashboard).toBe(first);
    clients = 3;
    await group.getState().refreshStatus();
    expect(group.getState().serverInfo).toBe(serverInfo);
    expect(group.getState().dashboard).not.toBe(first);
    expect(group.getState().dashboard?.websocketClientCount).toBe(3);
  });
});
