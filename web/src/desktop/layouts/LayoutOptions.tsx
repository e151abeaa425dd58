// The layout options of the editor: the "⋯" menu and its four dialogs (rename, grid size, set
// as active, delete). The dialogs ignore the Escape key; the backdrop and "Cancel" close them.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useRef, type FormEvent, type ReactNode } from "react";
import { MAX_LAYOUT_COLUMNS, MAX_LAYOUT_ROWS, MIN_LAYOUT_COLUMNS, MIN_LAYOUT_ROWS } from "../../lib/constants";
import { cutText } from "../../lib/text";
import type { SavedGridLayout } from "../../lib/types";
import { Button, ErrorLine, Field } from "../ui/controls";
import { Modal } from "../ui/Modal";
import type { LayoutViewModel } from "./layoutRecord";
import { LAYOUT_NAME_MAX_LENGTH } from "./layoutRules";

export type OptionsDialog = "rename" | "grid" | "set_active" | "delete";

export interface LayoutOptionsState {
  menuOpen: boolean;
  setMenuOpen(open: boolean): void;
  dialog: OptionsDialog | null;
  setDialog(dialog: OptionsDialog | null): void;
  renameText: string;
  setRenameText(text: string): void;
  columnsText: string;
  setColumnsText(text: string): void;
  rowsText: string;
  setRowsText(text: string): void;
  dialogError: string;
  setDialogError(text: string): void;
}

interface OptionsProps {
  model: LayoutViewModel;
  layout: SavedGridLayout;
  options: LayoutOptionsState;
}

function itemsEnabled(model: LayoutViewModel, layout: SavedGridLayout) {
  const { gridStore, isSavingGrid, isLayoutEditMode } = model;
  return {
    rename: isLayoutEditMode,
    grid: isLayoutEditMode,
    set_active: !!gridStore && !isSavingGrid && gridStore.activeLayoutId !== layout.id,
    delete: !!gridStore && gridStore.layouts.length > 1 && !isSavingGrid,
  };
}

export function LayoutOptionsMenu({ model, layout, options }: OptionsProps) {
  const enabled = itemsEnabled(model, layout);
  // Set while an item opens its dialog, so the closing menu leaves the focus to the dialog.
  const openingDialog = useRef(false);
  const open = (dialog: OptionsDialog) => {
    openingDialog.current = true;
    options.setMenuOpen(false);
    options.setDialogError("");
    options.setDialog(dialog);
  };
  const items: [OptionsDialog, string][] = [
    ["rename", "Rename"],
    ["grid", "Change Grid Size"],
    ["set_active", "Set As Active"],
    ["delete", "Delete"],
  ];
  return (
    <DropdownMenu.Root open={options.menuOpen} onOpenChange={options.setMenuOpen} modal={false}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          className="btn btn-icon layout-options-button"
          aria-label="Layout options"
          disabled={model.isSavingGrid}
        >
          ⋯
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          className="menu-content"
          align="end"
          sideOffset={6}
          onCloseAutoFocus={(event) => {
            if (openingDialog.current) event.preventDefault();
            openingDialog.current = false;
          }}
        >
          {items.map(([dialog, text]) => (
            <DropdownMenu.Item
              key={dialog}
              className={dialog === "delete" ? "menu-item is-danger" : "menu-item"}
              disabled={!enabled[dialog]}
              onSelect={() => open(dialog)}
            >
              {text}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function DialogButtons({ onCancel, children }: { onCancel(): void; children: ReactNode }) {
  return (
    <div className="dialog-actions">
      <Button onClick={onCancel}>Cancel</Button>
      {children}
    </div>
  );
}

export function LayoutOptionsDialogs({ model, layout, options }: OptionsProps) {
  const { dialog, dialogError } = options;
  const close = () => options.setDialog(null);
  const enabled = itemsEnabled(model, layout);
  if (dialog === null) return null;

  if (dialog === "rename") {
    const save = (event?: FormEvent) => {
      event?.preventDefault();
      if (!model.isLayoutEditMode) return;
      const error = model.renameSelectedLayout(options.renameText);
      if (error === "") close();
      else options.setDialogError(error);
    };
    return (
      <Modal name="Rename layout" title="Rename Layout" onClose={close}>
        <form className="dialog-form" onSubmit={save}>
          <Field id="layout-rename-name" label="Layout name">
            <input
              id="layout-rename-name"
              className="input"
              placeholder="Layout name"
              autoComplete="off"
              autoFocus
              value={options.renameText}
              onChange={(event) => options.setRenameText(cutText(event.target.value, LAYOUT_NAME_MAX_LENGTH))}
            />
          </Field>
          <ErrorLine text={dialogError} />
          <DialogButtons onCancel={close}>
            <Button type="submit" variant="primary" disabled={!model.isLayoutEditMode}>
              Save Name
            </Button>
          </DialogButtons>
        </form>
      </Modal>
    );
  }

  if (dialog === "grid") {
    const apply = (event?: FormEvent) => {
      event?.preventDefault();
      if (!model.isLayoutEditMode) return;
      const error = model.applyLayoutSizeFields(options.columnsText, options.rowsText);
      if (error === "") close();
      else options.setDialogError(error);
    };
    return (
      <Modal name="Change grid size" title="Change Grid Size" onClose={close}>
        <form className="dialog-form" onSubmit={apply}>
          <div className="dialog-fields">
            <Field id="layout-grid-columns" label="Columns">
              <input
                id="layout-grid-columns"
                className="input tabular"
                type="number"
                min={MIN_LAYOUT_COLUMNS}
                max={MAX_LAYOUT_COLUMNS}
                value={options.columnsText}
                onChange={(event) => options.setColumnsText(event.target.value)}
              />
            </Field>
            <Field id="layout-grid-rows" label="Rows">
              <input
                id="layout-grid-rows"
                className="input tabular"
                type="number"
                min={MIN_LAYOUT_ROWS}
                max={MAX_LAYOUT_ROWS}
                value={options.rowsText}
                onChange={(event) => options.setRowsText(event.target.value)}
              />
            </Field>
          </div>
          <ErrorLine text={dialogError} />
          <DialogButtons onCancel={close}>
            <Button type="submit" variant="primary" disabled={!model.isLayoutEditMode}>
              Apply Size
            </Button>
          </DialogButtons>
        </form>
      </Modal>
    );
  }

  if (dialog === "set_active") {
    const canConfirm = !!model.gridStore && !model.isSavingGrid;
    return (
      <Modal name="Set active layout" title="Set As Active" onClose={close}>
        <p className="dialog-text">
          Make <strong>{layout.name}</strong> the active layout for connected clients?
        </p>
        <ErrorLine text={dialogError} />
        <DialogButtons onCancel={close}>
          <Button
            variant="primary"
            disabled={!canConfirm}
            onClick={async () => {
              await model.markLayoutActive(layout.id);
              close();
            }}
          >
            Confirm
          </Button>
        </DialogButtons>
      </Modal>
    );
  }

  return (
    <Modal name="Delete layout" title="Delete Layout" onClose={close}>
      <p className="dialog-text">
        Delete <strong>{layout.name}</strong>? This will sync automatically.
      </p>
      <ErrorLine text={dialogError} />
      <DialogButtons onCancel={close}>
        <Button
          variant="danger"
          disabled={!enabled.delete}
          onClick={() => {
            model.deleteSelectedLayout();
            close();
          }}
        >
          Delete
        </Button>
      </DialogButtons>
    </Modal>
  );
}
