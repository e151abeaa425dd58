// Server and token group: the server information and dashboard with their 3-second refresh
// (the dashboard also names the program's active layout, which the layouts group follows),
// the LAN token field and its save or generate action, the Home view's copy results and the
// time of the last sync.
import { createStore, type StoreApi } from "zustand/vanilla";
import { isValidToken, normalizeToken } from "../../lib/token";
import { failureText, type ModelEnv } from "../shared/env";
import { keepIfEqual } from "../shared/stable";
import type { ServerDashboardPayload, ServerInfoPayload } from "../shared/types";

export interface ServerGroupState {
  serverInfo: ServerInfoPayload | null;
  dashboard: ServerDashboardPayload | null;
  isLoadingStatus: boolean;
  refreshError: string;
  lastSyncMs: number | null;
  customToken: string;
  tokenNotice: string;
  tokenError: string;
  isTokenBusy: boolean;
  homeNotice: string;
  homeError: string;
  refreshStatus(showLoading?: boolean): Promise<void>;
  setCustomToken(text: string): void;
  handleTokenAction(): Promise<void>;
  copyToClipboard(label: string, value: string): Promise<void>;
  markSynced(): void;
}

export type ServerGroup = StoreApi<ServerGroupState>;

function readServerInfo(value: unknown): ServerInfoPayload {
  const info = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    port: Number(info.port ?? 0),
    token: typeof info.token === "string" ? info.token : "",
    localUrl: typeof info.localUrl === "string" ? info.localUrl : "",
    networkUrl: typeof info.networkUrl === "string" && info.networkUrl !== "" ? info.networkUrl : null,
  };
}

function readDashboard(value: unknown): ServerDashboardPayload {
  const dashboard = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    websocketServerRunning: dashboard.websocketServerRunning === true,
    websocketClientCount: Number(dashboard.websocketClientCount ?? 0),
    lastServerError: typeof dashboard.lastServerError === "string" ? dashboard.lastServerError : null,
    activeLayoutId: typeof dashboard.activeLayoutId === "string" ? dashboard.activeLayoutId : null,
  };
}

export interface TokenView {
  activeToken: string;
  typedToken: string;
  changed: boolean;
  tokenActionLabel: "Save Token" | "Generate Token";
  tokenActionDisabled: boolean;
  // The token that the QR codes carry.
  qrToken: string;
}

export function tokenView(serverInfo: ServerInfoPayload | null, customToken: string, busy: boolean): TokenView {
  const activeToken = normalizeToken(serverInfo?.token ?? "");
  const typedToken = normalizeToken(customToken);
  const changed = typedToken !== "" && typedToken !== activeToken;
  return {
    activeToken,
    typedToken,
    changed,
    tokenActionLabel: changed ? "Save Token" : "Generate Token",
    tokenActionDisabled: busy || (changed && !isValidToken(typedToken)),
    qrToken: serverInfo ? activeToken : typedToken,
  };
}

// Told of each status refresh as it is sent; the function it returns gets the dashboard of
// the refresh's answer (not called when the refresh fails).
export type StatusWatcher = () => (dashboard: ServerDashboardPayload) => void;

export function createServerGroup(env: ModelEnv, watchStatus?: StatusWatcher): ServerGroup {
  const store = createStore<ServerGroupState>()((set, get) => {
    const changeToken = async (command: string, args: Record<string, unknown>, notice: string, fixed: string) => {
      set({ isTokenBusy: true, tokenNotice: "", tokenError: "" });
      try {
        const info = readServerInfo(await env.invoke(command, args));
        set({ serverInfo: info, customToken: info.token, tokenNotice: notice, lastSyncMs: env.now() });
      } catch (error) {
        set({ tokenError: failureText(error, fixed), tokenNotice: "" });
      } finally {
        set({ isTokenBusy: false });
      }
    };

    return {
      serverInfo: null,
      dashboard: null,
      isLoadingStatus: true,
      refreshError: "",
      lastSyncMs: null,
      customToken: "",
      tokenNotice: "",
      tokenError: "",
      isTokenBusy: false,
      homeNotice: "",
      homeError: "",

      refreshStatus: async (showLoading = false) => {
        if (showLoading) set({ isLoadingStatus: true });
        const answered = watchStatus?.();
        try {
          const [info, dashboard] = await Promise.all([
            env.invoke("get_server_info"),
            env.invoke("get_server_dashboard"),
          ]);
          const serverInfo = readServerInfo(info);
          const read = readDashboard(dashboard);
          set((state) => ({
            serverInfo: keepIfEqual(state.serverInfo, serverInfo),
            dashboard: keepIfEqual(state.dashboard, read),
            customToken: state.customToken === "" ? serverInfo.token : state.customToken,
            refreshError: "",
            lastSyncMs: env.now(),
          }));
          answered?.(read);
        } catch (error) {
          set({ refreshError: failureText(error, "Unable to refresh server status.") });
        } finally {
          if (showLoading) set({ isLoadingStatus: false });
        }
      },

      setCustomToken: (text) => set({ customToken: normalizeToken(text) }),

      handleTokenAction: async () => {
        const { serverInfo, customToken, isTokenBusy } = get();
        const view = tokenView(serverInfo, customToken, isTokenBusy);
        if (view.tokenActionDisabled) return;
        if (view.changed) {
          await changeToken("set_server_token", { token: view.typedToken }, "Token updated.", "Could not update token.");
        } else {
          await changeToken("generate_server_token", {}, "New token generated.", "Could not generate token.");
        }
      },

      copyToClipboard: async (label, value) => {
        try {
          await env.writeClipboard(String(value ?? "").trim());
          set({ homeError: "", homeNotice: `${label} copied.` });
        } catch (error) {
          set({ homeNotice: "", homeError: failureText(error, `Could not copy ${label.toLowerCase()}.`) });
        }
      },

      markSynced: () => set({ lastSyncMs: env.now() }),
    };
  });
  return store;
}
