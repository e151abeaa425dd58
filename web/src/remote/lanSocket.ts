// Connection of the remote grid client: one WebSocket to the server's "/ws", the token it
// authenticates with, the connection state shown on the token page, and the last layout with
// the id the server gave it ("layoutId"), which presses on it send back.
import { createStore, type StoreApi } from "zustand/vanilla";
import { LAN_TOKEN_STORAGE_KEY } from "../lib/constants";
import { normalizeGridLayout } from "../lib/grid";
import { toWebSocketUrl } from "../lib/media";
import { parseJsonOrNull } from "../lib/text";
import { isValidToken, normalizeToken } from "../lib/token";
import type { GridLayout } from "../lib/types";
import type { GestureTrigger } from "./gestures";

export type LanSocketStatus = "idle" | "connecting" | "authenticating" | "connected" | "error";

export interface LanSocketState {
  status: LanSocketStatus;
  statusMessage: string;
  lastError: string;
  tokenInput: string;
  gridLayout: GridLayout | null;
  // The "layoutId" of the last "grid/layout", or null when it named none.
  gridLayoutId: string | null;
}

export interface LanSocketActions {
  setTokenInput(text: string): void;
  connect(): void;
  connectWith(text: string): void;
  disconnect(): void;
  // `layoutId`: the layout the press began on, sent along when it is a text.
  pressGridButton(index: number, trigger: GestureTrigger, layoutId?: string | null): void;
  start(): void;
  stop(): void;
}

export type LanSocketStore = StoreApi<LanSocketState & LanSocketActions>;

export interface SocketLike {
  readonly readyState: number;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  send(data: string): void;
  close(): void;
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface LanSocketDeps {
  createSocket(url: string): SocketLike;
  storage: StorageLike | null;
  // Token found in the page address when the client was created (already normalised).
  queryToken: string;
  removeTokenFromAddressBar(): void;
}

const SOCKET_OPEN = 1;

function readStored(storage: StorageLike | null): string {
  try {
    return storage?.getItem(LAN_TOKEN_STORAGE_KEY) ?? "";
  } catch {
    return "";
  }
}

function writeStored(storage: StorageLike | null, token: string | null): void {
  try {
    if (token === null) storage?.removeItem(LAN_TOKEN_STORAGE_KEY);
    else storage?.setItem(LAN_TOKEN_STORAGE_KEY, token);
  } catch {
    // Storage can be unavailable (private modes); the client works without it.
  }
}

interface ServerMessage {
  type?: unknown;
  payload?: unknown;
}

function payloadField(payload: unknown, key: string): unknown {
  return typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;
}

export function createLanSocketStore(apiBase: string, deps: LanSocketDeps): LanSocketStore {
  const storedToken = normalizeToken(readStored(deps.storage));
  let socket: SocketLike | null = null;
  let generation = 0;
  let refused = false;

  const store = createStore<LanSocketState & LanSocketActions>()((set, get) => {
    const closeCurrentSocket = () => {
      generation += 1;
      const current = socket;
      socket = null;
      if (current) {
        try {
          current.close();
        } catch {
          // Closing an already failed socket changes nothing.
        }
      }
    };

    const connected = () => set({ status: "connected", statusMessage: "Connected", lastError: "" });

    const handleMessage = (text: unknown) => {
      if (typeof text !== "string") return;
      const message = parseJsonOrNull(text) as ServerMessage | null;
      if (typeof message !== "object" || message === null) return;
      const { payload } = message;
      switch (message.type) {
        case "error": {
          const serverMessage = payloadField(payload, "message");
          const errorLine = typeof serverMessage === "string" && serverMessage !== "" ? serverMessage : "WebSocket error.";
          if (payloadField(payload, "code") === "unauthorized") {
            refused = true;
            writeStored(deps.storage, null);
            set({
              tokenInput: "",
              status: "error",
              statusMessage: "Authentication failed. Enter token to connect.",
              lastError: errorLine,
            });
            closeCurrentSocket();
          } else {
            set({ status: "error", statusMessage: "Server rejected the request.", lastError: errorLine });
          }
          return;
        }
        case "brightness/state":
        case "brightness/changed":
          connected();
          return;
        case "grid/layout": {
          const layoutId = payloadField(payload, "layoutId");
          set({ gridLayout: normalizeGridLayout(payload), gridLayoutId: typeof layoutId === "string" ? layoutId : null });
          connected();
          return;
        }
        case "grid/action_result": {
          if (payloadField(payload, "ok") === true) set({ lastError: "" });
          else set({ lastError: String(payloadField(payload, "message") ?? "") });
          return;
        }
        default:
          return;
      }
    };

    const connectWith = (text: string) => {
      const token = normalizeToken(text);
      set({ tokenInput: token });
      if (!isValidToken(token)) {
        set({
          status: "idle",
          statusMessage: "Enter a valid 6-character token.",
          lastError: "Token must be exactly 6 characters using A-Z and 0-9.",
        });
        return;
      }
      refused = false;
      set({ lastError: "", status: "connecting", statusMessage: "Connecting to WebSocket server..." });
      writeStored(deps.storage, token);
      closeCurrentSocket();
      generation += 1;
      const attempt = generation;
      let created: SocketLike;
      try {
        created = deps.createSocket(toWebSocketUrl(apiBase));
      } catch {
        set({ status: "error", statusMessage: "Connection failed.", lastError: "Invalid WebSocket URL." });
        return;
      }
      socket = created;
      const current = () => attempt === generation;
      created.onopen = () => {
        if (!current()) return;
        set({ status: "authenticating", statusMessage: "Authenticating token..." });
        try {
          created.send(JSON.stringify({ type: "auth", token }));
        } catch {
          // The close event that follows reports the failure.
        }
      };
      created.onmessage = (event) => {
        if (current()) handleMessage(event.data);
      };
      created.onerror = () => {
        if (!current()) return;
        set({ status: "error", statusMessage: "Connection failed.", lastError: "Could not connect WebSocket." });
      };
      created.onclose = () => {
        if (!current()) return;
        socket = null;
        if (refused) return;
        if (get().status === "connected") {
          set({ status: "idle", statusMessage: "Disconnected. Reconnect with token." });
        } else {
          set({ status: "error", statusMessage: "Connection closed." });
        }
      };
    };

    return {
      status: "idle",
      statusMessage: "Enter token to connect.",
      lastError: "",
      tokenInput: deps.queryToken !== "" ? deps.queryToken : storedToken,
      gridLayout: null,
      gridLayoutId: null,

      setTokenInput: (text) => set({ tokenInput: normalizeToken(text) }),
      connect: () => connectWith(get().tokenInput),
      connectWith,
      disconnect: () => {
        closeCurrentSocket();
        set({
          gridLayout: null,
          gridLayoutId: null,
          status: "idle",
          statusMessage: "Disconnected. Enter token to connect.",
          lastError: "",
        });
      },
      pressGridButton: (index, trigger, layoutId = null) => {
        let failure: string | null = null;
        if (!socket || socket.readyState !== SOCKET_OPEN) {
          failure = "WebSocket is not connected.";
        } else {
          try {
            const payload = typeof layoutId === "string" ? { index, trigger, layoutId } : { index, trigger };
            socket.send(JSON.stringify({ type: "grid/press", payload }));
          } catch {
            failure = "Could not send WebSocket message.";
          }
        }
        if (failure !== null) set({ lastError: failure, status: "error", statusMessage: "Unable to send grid action." });
      },
      start: () => {
        const token = deps.queryToken !== "" ? deps.queryToken : storedToken;
        if (deps.queryToken !== "") deps.removeTokenFromAddressBar();
        if (token !== "") {
          set({ tokenInput: token });
          connectWith(token);
          return;
        }
        writeStored(deps.storage, null);
        set({ status: "idle", statusMessage: "Enter token to connect.", lastError: "" });
      },
      stop: closeCurrentSocket,
    };
  });
  return store;
}
