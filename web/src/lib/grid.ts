// Grid records as the client holds them: defaults, factories, normalisers, trigger actions,
// labels and copies. Normalisers never refuse a record; they cut, clamp and fill defaults, but
// only where the desktop program would refuse the value: whatever it accepts passes unchanged.
import {
  BUTTON_LABEL_MAX_LENGTH,
  MAX_ACTION_DEPTH,
  MAX_MULTI_ACTION_STEPS,
  PRODUCT_WEBSITE_URL,
  VARIABLE_VALUE_MAX_LENGTH,
} from "./constants";
import { clampDimension, cutText, isAcceptedVariableName, normalizeStepDelayMs, normalizeVariableName } from "./text";
import type {
  GridAction,
  GridActionStep,
  GridActionType,
  GridButton,
  GridButtonInteractions,
  GridButtonStyle,
  GridLayout,
  GridLayoutStore,
  GridLayoutStyle,
  GridLeafAction,
  GridLeafActionType,
  GridTriggerKind,
  SavedGridLayout,
} from "./types";

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null;
}

function textOr(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

function textForm(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

export const defaultGridButtonStyle: GridButtonStyle = {
  backgroundColor: "",
  backgroundMediaUrl: "",
  titleHorizontalAlign: "center",
  titleVerticalAlign: "center",
  titleFontSize: 16,
};

export const defaultGridLayoutStyle: GridLayoutStyle = { backgroundColor: "", backgroundMediaUrl: "" };

export const defaultGridButtonInteractions: GridButtonInteractions = {
  onTap: null,
  onDoubleTap: null,
  onHold: null,
  onPress: null,
  onRelease: null,
};

export function createDefaultGridActionStep(): GridActionStep {
  return { delayMs: 0, action: { type: "none" } };
}

export const leafActionFactory: Record<GridLeafActionType, () => GridLeafAction> = {
  none: () => ({ type: "none" }),
  brightness_adjust: () => ({ type: "brightness_adjust", delta: 10 }),
  brightness_set: () => ({ type: "brightness_set", value: 50 }),
  open_url: () => ({ type: "open_url", url: PRODUCT_WEBSITE_URL }),
  launch_app: () => ({ type: "launch_app", command: "", args: [] }),
  set_variable: () => ({ type: "set_variable", name: "", value: "" }),
  run_script: () => ({ type: "run_script", scriptId: "" }),
};

export const actionFactory: Record<GridActionType, () => GridAction> = {
  ...leafActionFactory,
  multi_action: () => ({ type: "multi_action", steps: [createDefaultGridActionStep()] }),
  multi_action_switch: () => ({
    type: "multi_action_switch",
    onSteps: [createDefaultGridActionStep()],
    offSteps: [createDefaultGridActionStep()],
    initialStateOn: false,
  }),
};

const LEAF_TYPES: readonly string[] = [
  "none",
  "brightness_adjust",
  "brightness_set",
  "open_url",
  "launch_app",
  "set_variable",
  "run_script",
];

export function isGridLeafActionType(type: string): type is GridLeafActionType {
  return LEAF_TYPES.includes(type);
}

export function isGridLeafAction(action: GridAction): action is GridLeafAction {
  return isGridLeafActionType(action.type);
}

export function normalizeGridLeafAction(value: unknown): GridLeafAction {
  if (!isObject(value) || !("type" in value)) return { type: "none" };
  switch (value.type) {
    case "brightness_adjust":
      return { type: "brightness_adjust", delta: Number(value.delta ?? 0) };
    case "brightness_set":
      return { type: "brightness_set", value: Number(value.value ?? 0) };
    case "open_url":
      return { type: "open_url", url: textOr(value.url) };
    case "launch_app":
      return {
        type: "launch_app",
        command: textOr(value.command),
        args: Array.isArray(value.args) ? value.args.filter((item): item is string => typeof item === "string") : [],
      };
    case "set_variable": {
      // The program judges the name trimmed and upper-cased, and keeps it as stored.
      const name = textOr(value.name);
      return {
        type: "set_variable",
        name: isAcceptedVariableName(name) ? name : normalizeVariableName(name),
        value: cutText(textOr(value.value), VARIABLE_VALUE_MAX_LENGTH),
      };
    }
    case "run_script":
      return { type: "run_script", scriptId: textOr(value.scriptId, textOr(value.script_id)) };
    default:
      return { type: "none" };
  }
}

// A step's action may be a sequence itself; `depth` is that of the action holding the step.
export function normalizeGridActionStep(value: unknown, depth = 0): GridActionStep {
  if (!isObject(value)) return createDefaultGridActionStep();
  return {
    delayMs: normalizeStepDelayMs(Number(value.delayMs ?? value.delay_ms ?? 0)),
    action: normalizeGridAction(value.action, depth + 1),
  };
}

export function normalizeGridActionSteps(value: unknown, depth = 0): GridActionStep[] {
  const list = Array.isArray(value) ? value : [];
  return list.slice(0, MAX_MULTI_ACTION_STEPS).map((step) => normalizeGridActionStep(step, depth));
}

export function ensureStepList(list: GridActionStep[]): GridActionStep[] {
  return list.length === 0 ? [createDefaultGridActionStep()] : list;
}

// `depth`: 0 for a button's own actions, one more for each step list around the action. The
// program refuses an action nested deeper than MAX_ACTION_DEPTH; such an action becomes none.
export function normalizeGridAction(value: unknown, depth = 0): GridAction {
  if (!isObject(value) || !("type" in value) || depth > MAX_ACTION_DEPTH) return { type: "none" };
  if (value.type === "multi_action") {
    return { type: "multi_action", steps: ensureStepList(normalizeGridActionSteps(value.steps, depth)) };
  }
  if (value.type === "multi_action_switch") {
    return {
      type: "multi_action_switch",
      onSteps: ensureStepList(normalizeGridActionSteps(value.onSteps ?? value.on_steps, depth)),
      offSteps: ensureStepList(normalizeGridActionSteps(value.offSteps ?? value.off_steps, depth)),
      initialStateOn: Boolean(value.initialStateOn ?? value.initial_state_on ?? false),
    };
  }
  return normalizeGridLeafAction(value);
}

const INTERACTION_KEYS = ["onTap", "onDoubleTap", "onHold", "onPress", "onRelease"] as const;

export function normalizeGridButton(value: unknown, index: number): GridButton {
  const source: Loose = isObject(value) ? value : {};
  const rawInteractions: Loose = isObject(source.interactions) ? source.interactions : { ...defaultGridButtonInteractions };
  const rawStyle: Loose = isObject(source.style) ? source.style : { ...defaultGridButtonStyle };
  const interactions = { ...defaultGridButtonInteractions };
  for (const key of INTERACTION_KEYS) {
    interactions[key] = rawInteractions[key] ? normalizeGridAction(rawInteractions[key]) : null;
  }
  const label = source.label === undefined || source.label === null ? `Button ${index + 1}` : String(source.label);
  return {
    label: cutText(label, BUTTON_LABEL_MAX_LENGTH),
    action: normalizeGridAction(source.action),
    interactions,
    style: {
      backgroundColor: textForm(rawStyle.backgroundColor),
      backgroundMediaUrl: textForm(rawStyle.backgroundMediaUrl),
      titleHorizontalAlign: (rawStyle.titleHorizontalAlign as string | undefined) ?? "center",
      titleVerticalAlign: (rawStyle.titleVerticalAlign as string | undefined) ?? "center",
      titleFontSize: clampDimension(Number(rawStyle.titleFontSize ?? 16), 10, 72, 16),
    },
  };
}

export function createDefaultGridButton(index: number): GridButton {
  return normalizeGridButton({ label: `Button ${index + 1}`, action: { type: "none" } }, index);
}

export function normalizeGridLayout(layout: unknown): GridLayout {
  const source: Loose = isObject(layout) ? layout : {};
  const style: Loose = isObject(source.style) ? source.style : { ...defaultGridLayoutStyle };
  const buttons = Array.isArray(source.buttons) ? source.buttons : [];
  return {
    ...(source as Partial<GridLayout>),
    style: {
      backgroundColor: textForm(style.backgroundColor),
      backgroundMediaUrl: textForm(style.backgroundMediaUrl),
    },
    buttons: buttons.map((button, position) => normalizeGridButton(button, position)),
  } as GridLayout;
}

export function normalizeGridStore(store: unknown): GridLayoutStore {
  const source: Loose = isObject(store) ? store : {};
  const layouts = Array.isArray(source.layouts) ? source.layouts : [];
  return {
    ...(source as Partial<GridLayoutStore>),
    layouts: layouts.map((saved: Loose) => ({ ...saved, layout: normalizeGridLayout(saved.layout) }) as SavedGridLayout),
  } as GridLayoutStore;
}

export function getButtonTriggerAction(button: GridButton, trigger: GridTriggerKind): GridAction {
  const { interactions } = button;
  switch (trigger) {
    case "tap":
      return interactions.onTap ?? button.action;
    case "double_tap":
      return interactions.onDoubleTap ?? { type: "none" };
    case "hold":
      return interactions.onHold ?? { type: "none" };
    case "press":
      return interactions.onPress ?? { type: "none" };
    default:
      return interactions.onRelease ?? { type: "none" };
  }
}

export function setButtonTriggerAction(button: GridButton, trigger: GridTriggerKind, action: GridAction): GridButton {
  const interactions = { ...button.interactions };
  switch (trigger) {
    case "tap":
      return { ...button, action, interactions: { ...interactions, onTap: action } };
    case "double_tap":
      return { ...button, interactions: { ...interactions, onDoubleTap: action } };
    case "hold":
      return { ...button, interactions: { ...interactions, onHold: action } };
    case "press":
      return { ...button, interactions: { ...interactions, onPress: action } };
    default:
      return { ...button, interactions: { ...interactions, onRelease: action } };
  }
}

export function resizeGridButtons(buttons: GridButton[], count: number): GridButton[] {
  if (count <= 0) return [];
  if (buttons.length === count) return buttons;
  if (buttons.length > count) return buttons.slice(0, count);
  const grown = buttons.slice();
  for (let i = buttons.length; i < count; i += 1) grown.push(createDefaultGridButton(i));
  return grown;
}

// Columns or rows of a deck as drawn: the whole number, at least 1.
export function deckTrackCount(value: unknown): number {
  const count = Math.floor(Number(value));
  return Number.isFinite(count) && count >= 1 ? count : 1;
}

// The text a deck shows on a key: its label, or "Button {n}" while the label is empty.
export function keyText(button: GridButton, index: number): string {
  return button.label === "" ? `Button ${index + 1}` : button.label;
}

export function actionLabel(action: GridAction): string {
  switch (action.type) {
    case "none":
      return "No action";
    case "brightness_adjust":
      return `Brightness ${action.delta > 0 ? "+" : ""}${action.delta}`;
    case "brightness_set":
      return `Brightness ${action.value}%`;
    case "open_url":
      return "Open URL";
    case "launch_app":
      return "Launch app";
    case "set_variable":
      return "Set Variable";
    case "run_script":
      return "Run Script";
    case "multi_action":
      return `Multi Action (${action.steps.length})`;
    default:
      return "Multi Action Switch";
  }
}

export function triggerLabel(trigger: GridTriggerKind): string {
  switch (trigger) {
    case "tap":
      return "Tap";
    case "double_tap":
      return "Double Tap";
    case "hold":
      return "Hold";
    case "press":
      return "Press";
    default:
      return "Release";
  }
}

function jsonCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export const cloneGridAction = (action: GridAction): GridAction => jsonCopy(action);
export const cloneGridLeafAction = (action: GridLeafAction): GridLeafAction => jsonCopy(action);
export const cloneGridLayout = (layout: GridLayout): GridLayout => jsonCopy(layout);
