// The Variables view's record and the variable dialog's record, made from the variables group.
import { variableSubmitDisabled, type VariablesGroupState } from "./variablesGroup";

export function variablesRecord({ variables }: { variables: VariablesGroupState }) {
  return {
    isLoadingVariables: variables.isLoadingVariables,
    isSavingVariable: variables.isSavingVariable,
    loadVariables: variables.loadVariables,
    openCreateVariableModal: variables.openCreateVariableModal,
    variablesTab: variables.variablesTab,
    setVariablesTab: variables.setVariablesTab,
    systemVariables: variables.variablesSnapshot?.systemVariables ?? [],
    userVariables: variables.variablesSnapshot?.userVariables ?? [],
    startVariableEdit: variables.startVariableEdit,
    removeVariable: variables.removeVariable,
    deletingVariableName: variables.deletingVariableName,
    variablesNotice: variables.variablesNotice,
    variablesError: variables.variablesError,
  };
}
export type VariablesViewProps = ReturnType<typeof variablesRecord>;

export function variableModalRecord({ variables }: { variables: VariablesGroupState }) {
  return {
    isOpen: variables.isVariableModalOpen,
    isEditingVariable: variables.editingVariableName !== "",
    editingVariableName: variables.editingVariableName,
    variableNameInput: variables.variableNameInput,
    setVariableNameInput: variables.setVariableNameInput,
    variableValueInput: variables.variableValueInput,
    setVariableValueInput: variables.setVariableValueInput,
    saveVariable: variables.saveVariable,
    variableSubmitDisabled: variableSubmitDisabled(variables.variableNameInput, variables.isSavingVariable),
    closeVariableModal: variables.closeVariableModal,
    isSavingVariable: variables.isSavingVariable,
  };
}
export type VariableModalProps = ReturnType<typeof variableModalRecord>;
