// The auto-switching subview's part of layoutViewModel, made from the smart-layout group.
import type { RecordInputs } from "../model/records";
import type { SmartGroupState } from "./smartGroup";

export function smartRecord(smart: SmartGroupState, _input: RecordInputs) {
  return {
    smartLayoutDraft: smart.smartLayoutDraft,
    isSmartLayoutDirty: smart.isSmartLayoutDirty,
    isSavingSmartLayout: smart.isSavingSmartLayout,
    smartLayoutNotice: smart.smartLayoutNotice,
    smartLayoutError: smart.smartLayoutError,
    loadSmartLayoutConfig: smart.loadSmartLayoutConfig,
  };
}
export type SmartViewModel = ReturnType<typeof smartRecord>;
