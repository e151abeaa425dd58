// The variable dialog: creates a user variable, or edits (and renames) one.
import { normalizeVariableName } from "../../lib/text";
import type { VariableModalProps } from "./variablesRecord";
import { Modal } from "../ui/Modal";
import { Button, Field } from "../ui/controls";

export function VariableModal({ props }: { props: VariableModalProps }) {
  if (!props.isOpen) return null;
  const { isEditingVariable, variableSubmitDisabled } = props;

  return (
    <Modal
      name="Variable editor"
      title={isEditingVariable ? `Edit ${props.editingVariableName}` : "Create User Variable"}
      description="Names are uppercase and can contain A-Z, 0-9, and _ only."
      onClose={props.closeVariableModal}
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (!variableSubmitDisabled) void props.saveVariable();
        }}
      >
        <Field id="variable-name" label="Variable name">
          <input
            id="variable-name"
            className="input"
            placeholder="PROJECT_NAME"
            autoComplete="off"
            spellCheck={false}
            autoCapitalize="characters"
            value={props.variableNameInput}
            onChange={(event) => props.setVariableNameInput(normalizeVariableName(event.target.value))}
          />
        </Field>
        <Field id="variable-value" label="Variable value">
          <input
            id="variable-value"
            className="input"
            placeholder="String value"
            autoComplete="off"
            value={props.variableValueInput}
            onChange={(event) => props.setVariableValueInput(event.target.value)}
          />
        </Field>
        <div className="dialog-actions">
          <Button disabled={props.isSavingVariable} onClick={props.closeVariableModal}>
            Cancel
          </Button>
          <Button type="submit" variant="primary" disabled={variableSubmitDisabled}>
            {isEditingVariable ? "Save Variable" : "Create Variable"}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
