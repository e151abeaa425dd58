// Pure rules for following one action of the working copy while the user edits: where an
// open_url action lives (a gesture of a key, or a step of that gesture's sequence), and where
// it is after an edit or after the copy was replaced by the program's answer. An upload
// started for an action writes its result there, or nowhere once the action is gone.
import { getButtonTriggerAction, setButtonTriggerAction } from "../../lib/grid";
import type { GridAction, GridActionStep, GridButton, GridLayoutStore, GridLeafAction, GridTriggerKind } from "../../lib/types";
import { setStepAction } from "./actions/actionRules";
import type { StepPlace } from "./actions/types";

export interface ActionSlot {
  layoutId: string;
  index: number;
  trigger: GridTriggerKind;
  // A step of the gesture's sequence, or null for the gesture's own action.
  step: StepPlace | null;
}

function buttonAt(store: GridLayoutStore | null, slot: ActionSlot): GridButton | null {
  const layout = store?.layouts.find((saved) => saved.id === slot.layoutId)?.layout;
  return layout?.buttons[slot.index] ?? null;
}

function stepsOf(action: GridAction, place: StepPlace): GridActionStep[] | null {
  if (place.list === "steps") return action.type === "multi_action" ? action.steps : null;
  return action.type === "multi_action_switch" ? action[place.list] : null;
}

// The step list that holds the slot's step, or null (no such key, or the gesture holds no
// sequence of that kind).
function stepListAt(store: GridLayoutStore | null, slot: ActionSlot): GridActionStep[] | null {
  const button = buttonAt(store, slot);
  if (!button || !slot.step) return null;
  return stepsOf(getButtonTriggerAction(button, slot.trigger), slot.step);
}

function actionAt(store: GridLayoutStore | null, slot: ActionSlot): GridAction | null {
  if (!slot.step) {
    const button = buttonAt(store, slot);
    return button ? getButtonTriggerAction(button, slot.trigger) : null;
  }
  return stepListAt(store, slot)?.[slot.step.position]?.action ?? null;
}

// Whether the slot's place holds an open_url action.
export const holdsOpenUrl = (store: GridLayoutStore | null, slot: ActionSlot) => actionAt(store, slot)?.type === "open_url";

// The slot of the same action after one edit (before → after), or null when the edit removed
// it or made it another type. A gesture's action stays in its place; one edit cannot replace
// it by another open_url (a type choice gives another type first). Edits keep the objects
// they do not touch, so a step found by identity is the same step, wherever it went; a step
// that is new at the same place of an otherwise untouched list is the step itself, edited.
export function followSlotThroughEdit(before: GridLayoutStore, after: GridLayoutStore, slot: ActionSlot): ActionSlot | null {
  if (!slot.step) return holdsOpenUrl(after, slot) ? slot : null;
  const wasList = stepListAt(before, slot);
  const nowList = stepListAt(after, slot);
  const position = slot.step.position;
  const wasStep = wasList?.[position];
  if (!wasList || !nowList || !wasStep) return null;
  const moved = nowList.indexOf(wasStep);
  if (moved >= 0) return { ...slot, step: { ...slot.step, position: moved } };
  const editedInPlace = nowList.length === wasList.length && nowList.every((step, at) => at === position || step === wasList[at]);
  return editedInPlace && holdsOpenUrl(after, slot) ? slot : null;
}

// The slot once the copy was replaced by a store of the same shape (a save's answer, a reload,
// with the pending edits applied again): the same place, as long as it still holds an open_url.
export function slotAfterReplace(store: GridLayoutStore | null, slot: ActionSlot): ActionSlot | null {
  return holdsOpenUrl(store, slot) ? slot : null;
}

// The button with the slot's action replaced (for a step, the step's action; its delay stays).
export function withSlotAction(button: GridButton, slot: ActionSlot, action: GridLeafAction): GridButton {
  const { step } = slot;
  if (!step) return setButtonTriggerAction(button, slot.trigger, action);
  const current = getButtonTriggerAction(button, slot.trigger);
  const steps = stepsOf(current, step);
  if (!steps) return button;
  return setButtonTriggerAction(button, slot.trigger, { ...current, [step.list]: setStepAction(steps, step.position, action) } as GridAction);
}
