// The auto-switching subview's part of layoutViewModel, made from the smart-layout group, the
// layout store, the server status and the user variables.
import { activeLayoutNameOf } from "../layouts/layoutRules";
import { userVariableNamesOf, type RecordInputs } from "../model/records";
import { shownSmartLayoutDraft, type SmartGroupState } from "./smartGroup";
import { availableLayoutIds } from "./smartRules";

export function smartRecord(smart: SmartGroupState, input: RecordInputs) {
  const { layouts, server } = input;
  const gridStore = layouts.gridStore;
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
    // The same values layoutViewModel carries from the layouts and the server, so the subview
    // reads all it shows from this record.
    gridStore,
    activeLayoutName: activeLayoutNameOf(gridStore),
    running: server.dashboard?.websocketServerRunning ?? false,
    clientCount: server.dashboard?.websocketClientCount ?? 0,
    userVariableNames: userVariableNamesOf(input.variables),
  };
}
export type SmartViewModel = ReturnType<typeof smartRecord>;
