// The create-layout dialog: a name for the new layout, which copies the layout open in the
// editor (or the first one). Escape is the model's (one dialog a press).
import { trimWhiteSpace } from "../../lib/text";
import { Button, Field } from "../ui/controls";
import { Modal } from "../ui/Modal";
import type { CreateLayoutModalProps } from "./layoutRecord";

export function CreateLayoutModal({ props }: { props: CreateLayoutModalProps }) {
  const canCreate = trimWhiteSpace(props.newLayoutName) !== "";
  return (
    <Modal
      name="Create layout"
      title="Create New Layout"
      description="Choose a name and start editing immediately."
      onClose={props.closeCreateLayoutModal}
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (canCreate) props.createLayout(props.newLayoutName);
        }}
      >
        <Field id="create-layout-name" label="Layout name">
          <input
            id="create-layout-name"
            className="input"
            placeholder="My Layout"
            autoComplete="off"
            autoFocus
            value={props.newLayoutName}
            onChange={(event) => props.setNewLayoutName(event.target.value)}
          />
        </Field>
        <div className="dialog-actions">
          <Button onClick={props.closeCreateLayoutModal}>Cancel</Button>
          <Button type="submit" variant="primary" disabled={!canCreate}>
            Create
          </Button>
        </div>
      </form>
    </Modal>
  );
}
