// Holds the remote client's connection for the components below it.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { readTokenFromQuery, removeTokenFromAddressBar } from "../lib/token";
import type { GridLayout } from "../lib/types";
import type { GestureTrigger } from "./gestures";
import { createLanSocketStore, type LanSocketStatus, type LanSocketStore } from "./lanSocket";

export interface LanSocketValue {
  tokenInput: string;
  setTokenInput(text: string): void;
  connect(): void;
  disconnect(): void;
  pressGridButton(index: number, trigger: GestureTrigger, layoutId?: string | null): void;
  gridLayout: GridLayout | null;
  gridLayoutId: string | null;
  status: LanSocketStatus;
  statusMessage: string;
  lastError: string;
  requiresTokenEntry: boolean;
}

const LanSocketContext = createContext<LanSocketStore | null>(null);

function browserStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function LanSocketProvider({ apiBase, children }: { apiBase: string; children: ReactNode }) {
  const [store] = useState(() =>
    createLanSocketStore(apiBase, {
      createSocket: (url) => new WebSocket(url),
      storage: browserStorage(),
      queryToken: readTokenFromQuery(),
      removeTokenFromAddressBar,
    }),
  );
  useEffect(() => {
    store.getState().start();
    return () => store.getState().stop();
  }, [store]);
  return <LanSocketContext.Provider value={store}>{children}</LanSocketContext.Provider>;
}

export function useLanSocket(): LanSocketValue {
  const store = useContext(LanSocketContext);
  if (!store) throw new Error("useLanSocket must be used inside LanSocketProvider");
  const state = useStore(store);
  return {
    tokenInput: state.tokenInput,
    setTokenInput: state.setTokenInput,
    connect: state.connect,
    disconnect: state.disconnect,
    pressGridButton: state.pressGridButton,
    gridLayout: state.gridLayout,
    gridLayoutId: state.gridLayoutId,
    status: state.status,
    statusMessage: state.statusMessage,
    lastError: state.lastError,
    requiresTokenEntry: state.status !== "connected",
  };
}
