// The button editor beside the deck: the selected key's Design panel (label, background,
// title alignment and size) and its Function panel. Presses inside it keep the selection.
import * as Tabs from "@radix-ui/react-tabs";
import { useState } from "react";
import type { GridButton } from "../../lib/types";
import { Field } from "../ui/controls";
import { FunctionPanel } from "./actions/FunctionPanel";
import { BackgroundPicker } from "./BackgroundPicker";
import type { EditorPanel, TitleAlignAxis } from "./layoutGroup";
import type { LayoutViewModel } from "./layoutRecord";
import { MAX_TITLE_FONT_SIZE, MIN_TITLE_FONT_SIZE } from "./layoutRules";

const HORIZONTAL = [
  { value: "left", text: "Left" },
  { value: "center", text: "Center" },
  { value: "right", text: "Right" },
];
const VERTICAL = [
  { value: "top", text: "Top" },
  { value: "center", text: "Center" },
  { value: "bottom", text: "Bottom" },
];

function AlignChoice(props: {
  name: string;
  legend: string;
  options: { value: string; text: string }[];
  value: string;
  disabled: boolean;
  onChange(value: string): void;
}) {
  return (
    <fieldset className="segmented" disabled={props.disabled}>
      <legend className="field-label">{props.legend}</legend>
      <div className="segmented-options">
        {props.options.map((option) => (
          <label key={option.value} className="segmented-option">
            <input
              type="radio"
              name={props.name}
              value={option.value}
              checked={props.value === option.value}
              onChange={() => props.onChange(option.value)}
            />
            <span>{option.text}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

// The font size field shows what is typed while it has the focus; the key always holds the
// limited value.
function FontSizeField({ id, value, disabled, onChange }: { id: string; value: number; disabled: boolean; onChange(text: string): void }) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <Field id={id} label="Title font size">
      <input
        id={id}
        className="input tabular"
        type="number"
        min={MIN_TITLE_FONT_SIZE}
        max={MAX_TITLE_FONT_SIZE}
        step={1}
        disabled={disabled}
        value={typed ?? String(value)}
        onChange={(event) => {
          setTyped(event.target.value);
          onChange(event.target.value);
        }}
        onBlur={() => setTyped(null)}
      />
    </Field>
  );
}

function DesignPanel({ model, button, index }: { model: LayoutViewModel; button: GridButton; index: number }) {
  const disabled = !model.isLayoutEditMode;
  const prefix = `layout-key-${index}`;
  return (
    <div className="design-panel">
      <Field id={`${prefix}-label`} label="Label">
        <input
          id={`${prefix}-label`}
          className="input"
          placeholder="Button label"
          autoComplete="off"
          disabled={disabled}
          value={button.label}
          onChange={(event) => model.setSelectedButtonLabel(event.target.value)}
        />
      </Field>
      <BackgroundPicker
        id={`${prefix}-background`}
        label="Button background"
        color={button.style.backgroundColor}
        media={button.style.backgroundMediaUrl}
        disabled={disabled}
        uploading={model.isUploadingAssets}
        localServerBase={model.localServerBase}
        onColor={model.setButtonBackgroundColor}
        onMedia={model.openButtonBackgroundMediaPicker}
        onClear={model.clearButtonBackground}
      />
      {(
        [
          ["titleHorizontalAlign", "Title horizontal alignment", HORIZONTAL],
          ["titleVerticalAlign", "Title vertical alignment", VERTICAL],
        ] as [TitleAlignAxis, string, typeof HORIZONTAL][]
      ).map(([axis, legend, options]) => (
        <AlignChoice
          key={axis}
          name={`${prefix}-${axis}`}
          legend={legend}
          options={options}
          value={button.style[axis]}
          disabled={disabled}
          onChange={(value) => model.setSelectedButtonTitleAlign(axis, value)}
        />
      ))}
      <FontSizeField
        id={`${prefix}-font-size`}
        value={button.style.titleFontSize}
        disabled={disabled}
        onChange={model.setSelectedButtonFontSize}
      />
    </div>
  );
}

export function ButtonEditor({ model }: { model: LayoutViewModel }) {
  const { selectedButton: button, selectedGridIndex: index, selectedLayout } = model;
  const selected = button !== null && index !== null;
  return (
    <section className="card button-editor" data-button-editor="" aria-label="Button editor">
      <header>
        <h3 className="button-editor-title">{selected ? `Button ${index + 1}` : "Button Editor"}</h3>
        <p className="button-editor-subtitle">{selected ? "Live key settings" : "Select a key to begin"}</p>
      </header>
      {selected ? (
        <Tabs.Root value={model.activeEditorPanel} onValueChange={(value) => model.setActiveEditorPanel(value as EditorPanel)}>
          <Tabs.List className="tabs-list" aria-label="Button settings">
            <Tabs.Trigger className="tab-trigger" value="design">
              Design
            </Tabs.Trigger>
            <Tabs.Trigger className="tab-trigger" value="function">
              Function
            </Tabs.Trigger>
          </Tabs.List>
          <Tabs.Content value="design" className="mt-4">
            <DesignPanel key={`${selectedLayout?.id ?? ""}:${index}`} model={model} button={button} index={index} />
          </Tabs.Content>
          <Tabs.Content value="function" className="mt-4">
            <FunctionPanel
              button={button}
              buttonIndex={index}
              editorTrigger={model.editorTrigger}
              setEditorTrigger={model.setEditorTrigger}
              disabled={!model.isLayoutEditMode}
              patchSelectedTriggerAction={model.patchSelectedTriggerAction}
              patchSelectedMultiActionSteps={model.patchSelectedMultiActionSteps}
              patchSelectedSwitchSteps={model.patchSelectedSwitchSteps}
              pickLaunchCommandPath={model.pickLaunchCommandPath}
              openAssetUrlPicker={model.openAssetUrlPicker}
              uploadAssetForUrlField={model.uploadAssetForUrlField}
              localServerBase={model.localServerBase}
              userVariableNames={model.userVariableNames}
              scripts={model.scripts}
              requestScriptsView={() => void model.requestScriptsView()}
            />
          </Tabs.Content>
        </Tabs.Root>
      ) : (
        <p className="empty-state">Select a key in the deck to edit design and behavior.</p>
      )}
    </section>
  );
}
