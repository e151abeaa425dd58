// The editor's global UI state: the current view and the theme.
import { create } from "zustand";
import { resolveInitialTheme, toggleTheme } from "../../lib/theme";
import type { DesktopTheme } from "../../lib/types";

export type DesktopView = "home" | "layouts" | "assets" | "scripts" | "variables" | "logs" | "settings";

export interface UiState {
  activeView: DesktopView;
  themeMode: DesktopTheme;
  setActiveView(view: DesktopView): void;
  toggleThemeMode(): void;
}

export const useUiStore = create<UiState>()((set) => ({
  activeView: "home",
  themeMode: typeof window === "undefined" ? "light" : resolveInitialTheme(),
  setActiveView: (view) => set({ activeView: view }),
  toggleThemeMode: () => set((state) => ({ themeMode: toggleTheme(state.themeMode) })),
}));

export type UiStoreApi = typeof useUiStore;
