// Records the web app reads from desktop commands and WebSocket messages, after normalisation.

export type GridTriggerKind = "tap" | "double_tap" | "hold" | "press" | "release";

export type GridLeafAction =
  | { type: "none" }
  | { type: "brightness_adjust"; delta: number }
  | { type: "brightness_set"; value: number }
  | { type: "open_url"; url: string }
  | { type: "launch_app"; command: string; args: string[] }
  | { type: "set_variable"; name: string; value: string }
  | { type: "run_script"; scriptId: string };

export type GridLeafActionType = GridLeafAction["type"];

// A step's action may itself be a sequence (the program allows nesting); the editor edits
// leaf actions of steps only.
export interface GridActionStep {
  delayMs: number;
  action: GridAction;
}

export type GridAction =
  | GridLeafAction
  | { type: "multi_action"; steps: GridActionStep[] }
  | {
      type: "multi_action_switch";
      onSteps: GridActionStep[];
      offSteps: GridActionStep[];
      initialStateOn: boolean;
    };

export type GridActionType = GridAction["type"];

export interface GridButtonInteractions {
  onTap: GridAction | null;
  onDoubleTap: GridAction | null;
  onHold: GridAction | null;
  onPress: GridAction | null;
  onRelease: GridAction | null;
}

export interface GridButtonStyle {
  backgroundColor: string;
  backgroundMediaUrl: string;
  titleHorizontalAlign: string;
  titleVerticalAlign: string;
  titleFontSize: number;
}

export interface GridButton {
  label: string;
  action: GridAction;
  interactions: GridButtonInteractions;
  style: GridButtonStyle;
}

export interface GridLayoutStyle {
  backgroundColor: string;
  backgroundMediaUrl: string;
}

export interface GridLayout {
  version: number;
  columns: number;
  rows: number;
  style: GridLayoutStyle;
  buttons: GridButton[];
  [key: string]: unknown;
}

export interface SavedGridLayout {
  id: string;
  name: string;
  layout: GridLayout;
  [key: string]: unknown;
}

export interface GridLayoutStore {
  version: number;
  activeLayoutId: string;
  layouts: SavedGridLayout[];
  [key: string]: unknown;
}

export type SmartLayoutMatchType = "contains" | "equals";

export type SmartLayoutSource =
  | "focused_application"
  | "browser_profile_id"
  | "browser_profile_name"
  | "browser_tab_title"
  | "browser_tab_url"
  | "user_variable";

export interface SmartLayoutRule {
  id: string;
  appMatcher: string;
  layoutId: string;
  enabled: boolean;
  matchType: SmartLayoutMatchType;
  source: SmartLayoutSource;
  browserTabUrlRegex: string;
  userVariableName: string;
}

export interface SmartLayoutConfig {
  version: number;
  enabled: boolean;
  fallbackLayoutId: string;
  rules: SmartLayoutRule[];
}

export type DesktopTheme = "light" | "dark";
