// What the button editor's Function panel takes from the layout editor.
import type { GridAction, GridActionStep, GridButton, GridTriggerKind } from "../../../lib/types";
import type { MediaAsset } from "../../model/types";

export type StepListName = "onSteps" | "offSteps";

export interface ScriptChoice {
  id: string;
  name: string;
  language: string;
}

// Opens the asset-URL dialog; onSelect receives the chosen text once.
export type OpenAssetUrlPicker = (title: string, currentValue: string, onSelect: (value: string) => void) => void;

// Uploads the files (one after another) and hands the first stored asset to apply.
export type UploadAssetForUrlField = (files: FileList | File[] | null, apply: (asset: MediaAsset) => void) => Promise<void>;

export interface FunctionPanelProps {
  button: GridButton;
  // Index of the selected key, for element ids.
  buttonIndex: number;
  editorTrigger: GridTriggerKind;
  setEditorTrigger(trigger: GridTriggerKind): void;
  disabled: boolean;
  patchSelectedTriggerAction(change: (action: GridAction) => GridAction): void;
  patchSelectedMultiActionSteps(change: (steps: GridActionStep[]) => GridActionStep[]): void;
  patchSelectedSwitchSteps(list: StepListName, change: (steps: GridActionStep[]) => GridActionStep[]): void;
  // The chosen program's path, or null (no desktop shell, cancelled, failed).
  pickLaunchCommandPath(): Promise<string | null>;
  openAssetUrlPicker: OpenAssetUrlPicker;
  uploadAssetForUrlField: UploadAssetForUrlField;
  // Absolute address of a media path on the local server (for open_url actions).
  localServerBase: string;
  userVariableNames: string[];
  scripts: ScriptChoice[];
  requestScriptsView(): void;
}
