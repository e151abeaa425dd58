// The question of a window being closed while layout edits are not stored (the program refused
// them): keep editing, or close and discard them. A press on the backdrop and Escape keep editing.
import { Button } from "../ui/controls";
import { Modal } from "../ui/Modal";
import type { ExitConfirmModalProps } from "./layoutRecord";

export function ExitConfirmModal({ props }: { props: ExitConfirmModalProps }) {
  return (
    <Modal title="Layout changes not saved" onClose={props.keepEditing}>
      <p className="dialog-text">Vontre could not save your latest layout changes. If you close it now, they are lost.</p>
      <div className="dialog-actions">
        <Button onClick={() => void props.closeAndDiscard()} variant="danger">
          Close and Discard
        </Button>
        <Button variant="primary" autoFocus onClick={props.keepEditing}>
          Keep Editing
        </Button>
      </div>
    </Modal>
  );
}
