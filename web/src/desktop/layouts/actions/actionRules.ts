// Pure rules of the action editor: the action a chosen type gives, step-list edits, and how
// its fields are read.
import { MAX_MULTI_ACTION_STEPS } from "../../../lib/constants";
import { actionFactory, cloneGridAction, cloneGridLeafAction, createDefaultGridActionStep, ensureStepList, leafActionFactory } from "../../../lib/grid";
import { resolveMediaUrl } from "../../../lib/media";
import { normalizeStepDelayMs } from "../../../lib/text";
import type { GridAction, GridActionStep, GridActionType, GridLeafAction, GridLeafActionType } from "../../../lib/types";
import type { ScriptChoice } from "./types";

export interface ActionTypeOption<T extends string> {
  type: T;
  label: string;
}

export const LEAF_ACTION_TYPE_OPTIONS: readonly ActionTypeOption<GridLeafActionType>[] = [
  { type: "none", label: "No action" },
  { type: "brightness_adjust", label: "Adjust brightness" },
  { type: "brightness_set", label: "Set brightness" },
  { type: "open_url", label: "Open URL" },
  { type: "launch_app", label: "Launch app/command" },
  { type: "set_variable", label: "Set variable" },
  { type: "run_script", label: "Run script" },
];

export const ACTION_TYPE_OPTIONS: readonly ActionTypeOption<GridActionType>[] = [
  ...LEAF_ACTION_TYPE_OPTIONS,
  { type: "multi_action", label: "Multi action (sequence)" },
  { type: "multi_action_switch", label: "Multi action switch (toggle)" },
];

// What a type choice may draw on: the first script and the first user variable.
export interface ActionChoices {
  scripts: readonly ScriptChoice[];
  userVariableNames: readonly string[];
}

// The new leaf action of a type; nothing of the action it replaces survives.
export function leafActionForType(type: GridLeafActionType, choices: ActionChoices): GridLeafAction {
  if (type === "run_script") return { type: "run_script", scriptId: choices.scripts[0]?.id ?? "" };
  if (type === "set_variable") return { type: "set_variable", name: choices.userVariableNames[0] ?? "", value: "" };
  return cloneGridLeafAction(leafActionFactory[type]());
}

// The new action of any type, the two sequence types included.
export function actionForType(type: GridActionType, choices: ActionChoices): GridAction {
  if (type === "run_script" || type === "set_variable") return leafActionForType(type, choices);
  return cloneGridAction(actionFactory[type]());
}

// A step list after an edit: at most 24 steps, and never empty.
export function boundStepList(steps: GridActionStep[]): GridActionStep[] {
  return ensureStepList(steps.slice(0, MAX_MULTI_ACTION_STEPS));
}

export function addStep(steps: GridActionStep[]): GridActionStep[] {
  return boundStepList([...steps, createDefaultGridActionStep()]);
}

export function removeStep(steps: GridActionStep[], index: number): GridActionStep[] {
  return boundStepList(steps.filter((_, position) => position !== index));
}

export function setStepDelay(steps: GridActionStep[], index: number, delayMs: number): GridActionStep[] {
  const delay = normalizeStepDelayMs(delayMs);
  return boundStepList(steps.map((step, position) => (position === index ? { ...step, delayMs: delay } : step)));
}

export function setStepAction(steps: GridActionStep[], index: number, action: GridAction): GridActionStep[] {
  return boundStepList(steps.map((step, position) => (position === index ? { ...step, action } : step)));
}

function stepCount(count: number): string {
  return count === 1 ? "1 step" : `${count} steps`;
}

// What a step card shows for a sequence nested in the step, which the editor keeps as it is
// but does not edit.
export function nestedSequenceText(action: GridAction): string {
  if (action.type === "multi_action") return `Sequence (${stepCount(action.steps.length)}) — not editable here`;
  if (action.type === "multi_action_switch") {
    return `Switch (ON ${stepCount(action.onSteps.length)}, OFF ${stepCount(action.offSteps.length)}) — not editable here`;
  }
  return "";
}

// A number field's text as a number: empty reads 0, and so does anything that is no finite
// number (a finite value is the only kind the stored JSON can hold).
export function readNumberField(text: string): number {
  const value = Number(String(text ?? "").trim());
  return Number.isFinite(value) ? value : 0;
}

export function stepDelayFromField(text: string): number {
  return normalizeStepDelayMs(readNumberField(text));
}

// The url an open_url action gets from the asset picker or an upload. An asset's path
// ("/media/...") becomes its absolute address on the local server, since an action only
// accepts http(s) addresses; any other value (a direct URL typed in the picker) is kept.
export function openUrlFromPick(value: string, localServerBase: string): string {
  const text = String(value ?? "");
  return text.trim().startsWith("/") ? resolveMediaUrl(text, localServerBase) : text;
}
