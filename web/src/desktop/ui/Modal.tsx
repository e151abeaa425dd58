// A modal dialog over a backdrop. A press on the backdrop calls onClose. The Escape key is
// left to the editor's model, which closes one dialog a press in a fixed order; dialogs
// outside that order pass ignoreEscape and stay open.
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";

export interface ModalProps {
  // Accessible name; when absent the heading names the dialog.
  name?: string;
  title: ReactNode;
  description?: ReactNode;
  onClose(): void;
  wide?: boolean;
  children: ReactNode;
}

export function Modal({ name, title, description, onClose, wide, children }: ModalProps) {
  return (
    <Dialog.Root
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className={wide ? "dialog-content is-wide" : "dialog-content"}
          onEscapeKeyDown={(event) => event.preventDefault()}
          {...(name !== undefined ? { "aria-label": name, "aria-labelledby": undefined } : {})}
          {...(description === undefined ? { "aria-describedby": undefined } : {})}
        >
          <Dialog.Title className="dialog-title">{title}</Dialog.Title>
          {description !== undefined && <Dialog.Description className="dialog-description">{description}</Dialog.Description>}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
