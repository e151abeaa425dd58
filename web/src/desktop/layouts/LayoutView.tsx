// The Layouts view: its title, and the manage, editor and auto-switching subviews.
import { LayoutGrid, Plus } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { AutoSwitchingView } from "./smart/AutoSwitchingView";
import type { SmartViewModel } from "./smart/smartRecord";
import { Button, NoticeLines, Pill, ViewHeader } from "../ui/controls";
import { BackgroundPicker } from "./BackgroundPicker";
import { ButtonEditor } from "./ButtonEditor";
import { DeckPreview } from "./DeckPreview";
import { LayoutOptionsDialogs, LayoutOptionsMenu, type LayoutOptionsState, type OptionsDialog } from "./LayoutOptions";
import type { LayoutViewModel } from "./layoutRecord";
import { LAYOUT_SYNC_TEXT } from "./layoutRules";
import "./layouts.css";

// Presses that begin on a key of the deck or inside the button editor (or content it marks as
// its own) keep the selected key; every other press clears it.
const KEEPS_SELECTION = "[data-deck-key], [data-button-editor]";

function LayoutManage({ model }: { model: LayoutViewModel }) {
  const layouts = model.gridStore?.layouts ?? [];
  const activeId = model.gridStore?.activeLayoutId;
  return (
    <>
      <div className="layout-toolbar">
        <p className="layout-toolbar-active">
          Active layout: <strong>{model.activeLayoutName}</strong>
        </p>
        <Button
          variant="primary"
          icon={<Plus aria-hidden="true" />}
          disabled={!model.gridStore || model.isSavingGrid}
          onClick={model.openCreateLayoutModal}
        >
          New Layout
        </Button>
      </div>
      {layouts.length === 0 ? (
        <p className="empty-state">No layouts found.</p>
      ) : (
        <div className="layout-cards">
          {layouts.map((saved) => {
            const active = saved.id === activeId;
            const open = () => model.openLayoutEditor(saved.id);
            const onKeyDown = (event: KeyboardEvent) => {
              if (event.key !== "Enter" && event.key !== " ") return;
              event.preventDefault();
              open();
            };
            return (
              <div
                key={saved.id}
                role="button"
                tabIndex={0}
                className={active ? "card layout-card is-active" : "card layout-card"}
                data-layout-id={saved.id}
                onClick={open}
                onKeyDown={onKeyDown}
              >
                <div className="layout-card-head">
                  <span className="layout-card-icon" aria-hidden="true">
                    <LayoutGrid />
                  </span>
                  {active && <Pill tone="accent">Active</Pill>}
                </div>
                <div>
                  <h3 className="layout-card-name">{saved.name}</h3>
                  <p className="layout-card-meta tabular">
                    {saved.layout.columns} x {saved.layout.rows} grid, {saved.layout.buttons.length} keys
                  </p>
                </div>
              </div>
            );
          })}
        </div>
      )}
      <NoticeLines notice={model.gridNotice} error={model.gridError} />
    </>
  );
}

function LayoutEditor({ model }: { model: LayoutViewModel }) {
  const { selectedLayout, clearGridSelection } = model;
  const [menuOpen, setMenuOpen] = useState(false);
  const [dialog, setDialog] = useState<OptionsDialog | null>(null);
  const [renameText, setRenameText] = useState("");
  const [columnsText, setColumnsText] = useState("");
  const [rowsText, setRowsText] = useState("");
  const [dialogError, setDialogError] = useState("");
  const options: LayoutOptionsState = {
    menuOpen,
    setMenuOpen,
    dialog,
    setDialog,
    renameText,
    setRenameText,
    columnsText,
    setColumnsText,
    rowsText,
    setRowsText,
    dialogError,
    setDialogError,
  };

  const id = selectedLayout?.id;
  const name = selectedLayout?.name;
  const columns = selectedLayout?.layout.columns;
  const rows = selectedLayout?.layout.rows;
  useEffect(() => {
    setRenameText(name ?? "");
    setColumnsText(columns === undefined ? "" : String(columns));
    setRowsText(rows === undefined ? "" : String(rows));
    setDialogError("");
  }, [id, name, columns, rows]);

  // A press that begins outside the deck's keys and the button editor clears the selection when
  // it ends, before its click. Cleared when it begins, the button editor would go while the
  // button is held: the page shrinks, a scrolled page moves under the pointer, and the release
  // lands elsewhere, so the click is lost (the back button of a scrolled editor needed two).
  const hasSelection = model.selectedGridIndex !== null;
  useEffect(() => {
    if (!hasSelection) return;
    let pressedOutside = false;
    const onPointerDown = (event: PointerEvent) => {
      pressedOutside = !(event.target instanceof Element && event.target.closest(KEEPS_SELECTION));
    };
    const onPointerEnd = () => {
      if (!pressedOutside) return;
      pressedOutside = false;
      clearGridSelection();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("pointerup", onPointerEnd, true);
    document.addEventListener("pointercancel", onPointerEnd, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("pointerup", onPointerEnd, true);
      document.removeEventListener("pointercancel", onPointerEnd, true);
    };
  }, [hasSelection, clearGridSelection]);

  if (!selectedLayout) return <p className="empty-state">Select a layout from Manage to open the editor.</p>;
  const { layout } = selectedLayout;
  const disabled = !model.isLayoutEditMode;

  return (
    <>
      <section className="card layout-editor-header" aria-label="Layout editor">
        <Button
          iconOnly
          className="layout-back-button"
          aria-label="Back to list"
          disabled={model.isSavingGrid}
          onClick={() => void model.requestLayoutSubview("manage")}
        >
          ←
        </Button>
        <div className="layout-editor-heading">
          <h2 className="layout-editor-eyebrow">Layout Editor</h2>
          <p className="layout-editor-name">{selectedLayout.name}</p>
        </div>
        <span className={`layout-sync is-${model.layoutSyncState}`}>
          <span className="layout-sync-dot" aria-hidden="true" />
          {LAYOUT_SYNC_TEXT[model.layoutSyncState]}
        </span>
        <LayoutOptionsMenu model={model} layout={selectedLayout} options={options} />
      </section>

      <NoticeLines notice={model.gridNotice} error={model.gridError} />

      <section className="card layout-visuals" aria-labelledby="layout-visuals-title">
        <div className="flex flex-col gap-3 min-w-0">
          <h3 id="layout-visuals-title" className="card-title">
            Visuals
          </h3>
          <BackgroundPicker
            id="layout-deck-background"
            label="Deck background"
            color={layout.style.backgroundColor}
            media={layout.style.backgroundMediaUrl}
            disabled={disabled}
            uploading={model.isUploadingAssets}
            localServerBase={model.localServerBase}
            onColor={model.setLayoutBackgroundColor}
            onMedia={model.openLayoutBackgroundMediaPicker}
            onClear={model.clearLayoutBackground}
          />
        </div>
        <p className="layout-visuals-hint">Applies live to clients and preview.</p>
      </section>

      <p className="layout-select-hint">Select a key on the deck to edit design and function.</p>

      <div className="layout-workspace">
        <DeckPreview
          layout={layout}
          selectedIndex={model.selectedGridIndex}
          localServerBase={model.localServerBase}
          onSelect={model.selectGridKey}
          onClearSelection={clearGridSelection}
        />
        <ButtonEditor model={model} />
      </div>

      <LayoutOptionsDialogs model={model} layout={selectedLayout} options={options} />
    </>
  );
}

export function LayoutView({ model }: { model: LayoutViewModel & SmartViewModel }) {
  return (
    <div className="view">
      <ViewHeader title="Layouts" description="Manage now shows only layout cards. Click any layout card to open its editor." />
      {model.layoutSubview === "manage" && <LayoutManage model={model} />}
      {model.layoutSubview === "editor" && <LayoutEditor model={model} />}
      {model.layoutSubview === "auto_switching" && <AutoSwitchingView model={model} />}
    </div>
  );
}
