// Records of the desktop commands as the editor holds them, and the records one group hands
// another.

export interface ServerInfoPayload {
  port: number;
  token: string;
  localUrl: string;
  networkUrl: string | null;
}

export interface ServerDashboardPayload {
  websocketServerRunning: boolean;
  websocketClientCount: number;
  lastServerError: string | null;
  // The active layout as the program holds it (it may switch it itself, by a smart rule).
  activeLayoutId: string | null;
}

export interface MediaAsset {
  id: string;
  fileName: string;
  folderPath: string;
  urlPath: string;
  mimeType: string;
  sizeBytes: number;
  modifiedMs: number;
}

export type UserScriptLanguage = "bash" | "node" | "python";

export interface UserScript {
  id: string;
  name: string;
  language: UserScriptLanguage;
  code: string;
  createdAtMs: number;
  updatedAtMs: number;
}

export interface UserScriptsStore {
  version: number;
  scripts: UserScript[];
}

export interface ScriptRunResult {
  ok: boolean;
  exitCode: number;
  stdout: string;
  stderr: string;
  message: string;
}

export interface VariableEntry {
  name: string;
  value: string;
}

export interface VariablesSnapshot {
  userVariables: VariableEntry[];
  systemVariables: VariableEntry[];
}

export interface ActionLogEntry {
  id: number;
  timestampMs: number;
  layoutId: string;
  layoutName: string;
  buttonIndex: number;
  buttonLabel: string;
  trigger: string;
  actionType: string;
  ok: boolean;
  resultMessage: string;
}

export interface ActionLogStats {
  totalCount: number;
  storageBytes: number;
}

// What the asset-URL dialog of the assets group is opened for: the layout editor's URL fields.
export interface AssetUrlPickerTarget {
  title: string;
  currentValue: string;
  onSelect(value: string): void;
}
