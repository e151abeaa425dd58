import { beforeEach, describe, expect, it } from "vitest";
import { LAN_TOKEN_STORAGE_KEY } from "../lib/constants";
import { createLanSocketStore, type LanSocketDeps, type SocketLike } from "./lanSocket";

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: string[] = [];
  closed = false;
  failSend = false;
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    if (this.failSend) throw new Error("send failed");
    this.sent.push(data);
  }
  close() {
    this.closed = true;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({} as Event);
  }
  receive(message: unknown) {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) } as MessageEvent);
  }
  fail() {
    this.onerror?.({} as Event);
  }
  end() {
    this.readyState = 3;
    this.onclose?.({} as CloseEvent);
  }
}

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

let sockets: FakeSocket[];
let storage: MemoryStorage;
let addressBarCleared: number;

function client(queryToken = "", overrides: Partial<LanSocketDeps> = {}) {
  const store = createLanSocketStore("http://10.0.0.5:3875", {
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    storage,
    queryToken,
    removeTokenFromAddressBar: () => {
      addressBarCleared += 1;
    },
    ...overrides,
  });
  const view = () => {
    const { status, statusMessage, lastError, tokenInput } = store.getState();
    return { status, statusMessage, lastError, tokenInput };
  };
  return { store, view, last: () => sockets[sockets.length - 1] };
}

const layout = { version: 1, columns: 2, rows: 1, buttons: [{ label: "A" }, {}] };

beforeEach(() => {
  sockets = [];
  storage = new MemoryStorage();
  addressBarCleared = 0;
});

describe("start", () => {
  it("without any token waits for entry and clears storage", () => {
    storage.setItem(LAN_TOKEN_STORAGE_KEY, "");
    const { store, view } = client();
    store.getState().start();
    expect(view()).toEqual({ status: "idle", statusMessage: "Enter token to connect.", lastError: "", tokenInput: "" });
    expect(storage.items.has(LAN_TOKEN_STORAGE_KEY)).toBe(false);
    expect(sockets).toHaveLength(0);
  });

  it("connects with the address-bar token, authenticates and shows the grid", () => {
    storage.setItem(LAN_TOKEN_STORAGE_KEY, "OLD999");
    const { store, view, last } = client("ABC123");
    store.getState().start();
    expect(addressBarCleared).toBe(1);
    expect(last().url).toBe("ws://10.0.0.5:3875/ws");
    expect(view()).toMatchObject({ status: "connecting", statusMessage: "Connecting to WebSocket server..." });
    expect(storage.getItem(LAN_TOKEN_STORAGE_KEY)).toBe("ABC123");
    last().open();
    expect(view()).toMatchObject({ status: "authenticating", statusMessage: "Authenticating token..." });
    expect(last().sent).toEqual(['{"type":"auth","token":"ABC123"}']);
    last().receive({ payload: layout, type: "grid/layout" });
    expect(view()).toMatchObject({ status: "connected", statusMessage: "Connected", lastError: "" });
    expect(store.getState().gridLayout?.buttons.map((b) => b.label)).toEqual(["A", "Button 2"]);
  });

  it("an invalid address-bar token wins over a valid stored one and does not connect", () => {
    storage.setItem(LAN_TOKEN_STORAGE_KEY, "GOOD11");
    const { store, view } = client("AB1");
    store.getState().start();
    expect(view()).toEqual({
      status: "idle",
      statusMessage: "Enter a valid 6-character token.",
      lastError: "Token must be exactly 6 characters using A-Z and 0-9.",
      tokenInput: "AB1",
    });
    expect(sockets).toHaveLength(0);
    expect(storage.getItem(LAN_TOKEN_STORAGE_KEY)).toBe("GOOD11");
  });

  it("uses the stored token, normalised", () => {
    storage.setItem(LAN_TOKEN_STORAGE_KEY, "abc-123");
    const { store, view } = client();
    expect(view().tokenInput).toBe("ABC123");
    store.getState().start();
    expect(sockets).toHaveLength(1);
    expect(addressBarCleared).toBe(0);
  });
});

describe("server messages", () => {
  function connected() {
    const c = client("ABC123");
    c.store.getState().start();
    c.last().open();
    c.last().receive({ payload: layout, type: "grid/layout" });
    return c;
  }

  it("a refused token is forgotten and the socket closed", () => {
    const { view, last } = connected();
    last().receive({ payload: { code: "unauthorized", message: "Invalid token" }, type: "error" });
    expect(view()).toEqual({
      status: "error",
      statusMessage: "Authentication failed. Enter token to connect.",
      lastError: "Invalid token",
      tokenInput: "",
    });
    expect(storage.items.has(LAN_TOKEN_STORAGE_KEY)).toBe(false);
    expect(last().closed).toBe(true);
    last().end();
    expect(view().statusMessage).toBe("Authentication failed. Enter token to connect.");
  });

  it("a rejected request keeps the socket, and the next layout brings the grid back", () => {
    const { view, last, store } = connected();
    last().receive({ payload: { code: "bad_request", message: "Grid button index is out of range" }, type: "error" });
    expect(view()).toMatchObject({
      status: "error",
      statusMessage: "Server rejected the request.",
      lastError: "Grid button index is out of range",
    });
    expect(store.getState().status !== "connected").toBe(true);
    expect(last().closed).toBe(false);
    last().receive({ payload: { display: "primary", value: 40 }, type: "brightness/changed" });
    expect(view()).toMatchObject({ status: "connected", lastError: "" });
  });

  it.each([
    [{ type: "error" }, "WebSocket error."],
    [{ payload: { ok: false, index: 0, message: "Step 1: boom" }, type: "grid/action_result" }, "Step 1: boom"],
  ])("error line of %j", (message, line) => {
    const { view, last } = connected();
    last().receive(message);
    expect(view().lastError).toBe(line);
  });

  it("ignores text that is not JSON and unknown types, and a good result clears the error line", () => {
    const { view, last } = connected();
    last().receive({ payload: { ok: false, index: 0, message: "bad" }, type: "grid/action_result" });
    last().receive("not json");
    last().receive({ type: "grid/unknown" });
    expect(view()).toMatchObject({ status: "connected", lastError: "bad" });
    last().receive({ payload: { ok: true, index: 0, message: "done" }, type: "grid/action_result" });
    expect(view().lastError).toBe("");
  });
});

describe("connection ends", () => {
  it.each([
    ["a lost connection while connected", true, false, "idle", "Disconnected. Reconnect with token.", ""],
    ["a failure before connecting", false, true, "error", "Connection closed.", "Could not connect WebSocket."],
  ])("%s", (_name, reachConnected, errorFirst, status, statusMessage, lastError) => {
    const { store, view, last } = client("ABC123");
    store.getState().start();
    if (reachConnected) {
      last().open();
      last().receive({ payload: layout, type: "grid/layout" });
    }
    if (errorFirst) last().fail();
    last().end();
    expect(view()).toMatchObject({ status, statusMessage, lastError });
    expect(sockets).toHaveLength(1);
  });

  it("disconnect drops the layout, keeps the token, and the old socket's events change nothing", () => {
    const { store, view, last } = client("ABC123");
    store.getState().start();
    last().open();
    last().receive({ payload: layout, type: "grid/layout" });
    const old = last();
    store.getState().disconnect();
    expect(view()).toEqual({
      status: "idle",
      statusMessage: "Disconnected. Enter token to connect.",
      lastError: "",
      tokenInput: "ABC123",
    });
    expect(store.getState().gridLayout).toBeNull();
    expect(old.closed).toBe(true);
    old.end();
    old.receive({ payload: layout, type: "grid/layout" });
    expect(view().status).toBe("idle");
    expect(storage.getItem(LAN_TOKEN_STORAGE_KEY)).toBe("ABC123");
  });

  it("a socket that cannot be created", () => {
    const { store, view } = client("ABC123", {
      createSocket: () => {
        throw new SyntaxError("bad url");
      },
    });
    store.getState().start();
    expect(view()).toMatchObject({ status: "error", statusMessage: "Connection failed.", lastError: "Invalid WebSocket URL." });
  });
});

describe("presses", () => {
  it("carry the layout id the server gave the layout they began on; without one, only index and trigger", () => {
    const { store, view, last } = client("ABC123");
    store.getState().start();
    last().open();
    last().receive({ payload: { ...layout, layoutId: "main" }, type: "grid/layout" });
    expect(store.getState().gridLayoutId).toBe("main");
    store.getState().pressGridButton(1, "tap", "main");
    expect(last().sent.at(-1)).toBe('{"type":"grid/press","payload":{"index":1,"trigger":"tap","layoutId":"main"}}');
    // The server's answer to a press on a button that is gone keeps the grid.
    last().receive({ payload: { index: 1, message: "The pressed button no longer exists.", ok: false }, type: "grid/action_result" });
    expect(view()).toMatchObject({ status: "connected", lastError: "The pressed button no longer exists." });
    last().receive({ payload: { ...layout, layoutId: 7 }, type: "grid/layout" });
    expect(store.getState().gridLayoutId).toBeNull();
    store.getState().pressGridButton(0, "release", null);
    expect(last().sent.at(-1)).toBe('{"type":"grid/press","payload":{"index":0,"trigger":"release"}}');
    store.getState().disconnect();
    expect(store.getState().gridLayoutId).toBeNull();
  });

  it("sends the press, or reports why it could not", () => {
    const { store, view, last } = client("ABC123");
    store.getState().start();
    store.getState().pressGridButton(0, "tap");
    expect(view()).toMatchObject({
      status: "error",
      statusMessage: "Unable to send grid action.",
      lastError: "WebSocket is not connected.",
    });
    last().open();
    last().receive({ payload: layout, type: "grid/layout" });
    store.getState().pressGridButton(1, "double_tap");
    expect(last().sent.at(-1)).toBe('{"type":"grid/press","payload":{"index":1,"trigger":"double_tap"}}');
    last().failSend = true;
    store.getState().pressGridButton(1, "hold");
    expect(view()).toMatchObject({
      status: "error",
      statusMessage: "Unable to send grid action.",
      lastError: "Could not send WebSocket message.",
    });
  });
});
