// The Layouts view's record (layoutViewModel) and the create-layout dialog's record, made
// from the layout group and the groups it draws on.
import type { RecordInputs } from "../model/records";
import { activeLayoutNameOf, selectedLayoutOf } from "./layoutRules";

export interface LayoutRecordInputs extends RecordInputs {
  requestScriptsView(): Promise<void>;
}

export function layoutRecord(input: LayoutRecordInputs) {
  const { layouts, server } = input;
  return {
    gridStore: layouts.gridStore,
    selectedLayout: selectedLayoutOf(layouts.gridStore, layouts.selectedLayoutId),
    layoutSubview: layouts.layoutSubview,
    isLayoutEditMode: layouts.isLayoutEditMode,
    activeLayoutName: activeLayoutNameOf(layouts.gridStore),
    localServerBase: server.serverInfo?.localUrl ?? "",
    running: server.dashboard?.websocketServerRunning ?? false,
    clientCount: server.dashboard?.websocketClientCount ?? 0,
    gridNotice: layouts.gridNotice,
    gridError: layouts.gridError,
    requestLayoutSubview: layouts.requestLayoutSubview,
  };
}
export type LayoutViewModel = ReturnType<typeof layoutRecord>;

export function createLayoutModalRecord({ layouts }: RecordInputs) {
  return {
    isOpen: layouts.isCreateLayoutModalOpen,
    newLayoutName: layouts.newLayoutName,
    closeCreateLayoutModal: layouts.closeCreateLayoutModal,
  };
}
export type CreateLayoutModalProps = ReturnType<typeof createLayoutModalRecord>;
