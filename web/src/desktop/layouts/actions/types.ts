// What the button editor's Function panel takes from the layout editor.
import type { GridAction, GridActionStep, GridButton, GridTriggerKind } from "../../../lib/types";

export type StepListName = "onSteps" | "offSteps";

// A step of the selected gesture's sequence: the list (a multi action's steps, or one of a
// switch's two) and the step's position in it.
export interface StepPlace {
  list: "steps" | StepListName;
  position: number;
}

export interface ScriptChoice {
  id: string;
  name: string;
  language: string;
}

// Opens the asset-URL dialog; onSelect receives the chosen text once.
export type OpenAssetUrlPicker = (title: string, currentValue: string, onSelect: (value: string) => void) => void;

// Uploads the files (one after another) for the open_url action of the selected gesture, or
// of one of its steps; the first stored asset becomes that action's URL, provided the action
// is still there and still an open_url when the upload ends.
export type UploadAssetForUrlField = (files: FileList | File[] | null, step?: StepPlace) => Promise<void>;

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
