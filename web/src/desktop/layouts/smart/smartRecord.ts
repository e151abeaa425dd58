// The auto-switching subview's part of layoutViewModel, made from the smart-layout group and
// the layout store.
import type { LayoutRecordInputs, LayoutViewModel } from "../layoutRecord";
import { shownSmartLayoutDraft, type SmartGroupState } from "./smartGroup";
import { availableLayoutIds } from "./smartRules";

export function smartRecord(smart: SmartGroupState, input: Pick<LayoutRecordInputs, "layouts">) {
  const gridStore = input.layouts.gridStore;
  const smartLayoutRules = shownSmartLayoutDraft(smart.smartLayoutDraft).rules;
  const availableLayoutIdsForNewSmartRule = availableLayoutIds(gridStore, smartLayoutRules);
  return {
    smartLayoutDraft: smart.smartLayoutDraft,
    smartLayoutEnabled: shownSmartLayoutDraft(smart.smartLayoutDraft).enabled,
    smartLayoutRules,
    smartLayoutRulesWithIndex: smartLayoutRules.map((rule, index) => ({ rule, index })),
    availableLayoutIdsForNewSmartRule,
    canAddSmartLayoutRule: gridStore !== null && availableLayoutIdsForNewSmartRule.length > 0,
    smartLayoutSaveDisabled: smart.isSavingSmartLayout || !smart.isSmartLayoutDirty || gridStore === null,
    isSmartLayoutDirty: smart.isSmartLayoutDirty,
    isSavingSmartLayout: smart.isSavingSmartLayout,
    smartLayoutNotice: smart.smartLayoutNotice,
    smartLayoutError: smart.smartLayoutError,
    updateSmartLayoutConfig: smart.updateSmartLayoutConfig,
    addSmartLayoutRule: smart.addSmartLayoutRule,
    removeSmartLayoutRuleAt: smart.removeSmartLayoutRuleAt,
    updateSmartLayoutRuleAt: smart.updateSmartLayoutRuleAt,
    moveSmartLayoutRule: smart.moveSmartLayoutRule,
    saveSmartLayoutConfig: smart.saveSmartLayoutConfig,
    loadSmartLayoutConfig: smart.loadSmartLayoutConfig,
  };
}
export type SmartViewModel = ReturnType<typeof smartRecord>;

// What the subview shows: this record, and the layouts, server status and user variables that
// layoutViewModel carries beside it.
export type AutoSwitchingModel = SmartViewModel &
  Pick<LayoutViewModel, "gridStore" | "activeLayoutName" | "running" | "clientCount" | "userVariableNames" | "refreshUserVariables">;
