// The button editor's Function panel: the gesture being edited, its action type, and the
// fields or step lists of that action. Every change goes through the layout editor's patch
// operations; the panel keeps no state but the arguments text being typed.
import { GRID_TRIGGERS } from "../../../lib/constants";
import { getButtonTriggerAction, triggerLabel } from "../../../lib/grid";
import { toSafeDomId } from "../../../lib/text";
import type { GridActionType, GridTriggerKind } from "../../../lib/types";
import { Field } from "../../ui/controls";
import { ActionFieldsEditor } from "./ActionFieldsEditor";
import { ACTION_TYPE_OPTIONS, actionForType } from "./actionRules";
import { StepList, type StepFieldsContext } from "./StepList";
import type { FunctionPanelProps } from "./types";
import "./actions.css";

const SWITCH_STATES = [
  { on: false, label: "Off (first press executes ON sequence)" },
  { on: true, label: "On (first press executes OFF sequence)" },
] as const;

export function FunctionPanel(props: FunctionPanelProps) {
  const { button, buttonIndex, editorTrigger, disabled, scripts, userVariableNames } = props;
  const action = getButtonTriggerAction(button, editorTrigger);
  const panelId = toSafeDomId(`function-${buttonIndex}`);
  const actionId = toSafeDomId(`${panelId}-${editorTrigger}`);
  const label = triggerLabel(editorTrigger);
  const fields: StepFieldsContext = {
    disabled,
    pickLaunchCommandPath: props.pickLaunchCommandPath,
    openAssetUrlPicker: props.openAssetUrlPicker,
    uploadAssetForUrlField: props.uploadAssetForUrlField,
    localServerBase: props.localServerBase,
    userVariableNames,
    scripts,
    requestScriptsView: props.requestScriptsView,
  };

  return (
    <div className="function-panel">
      <Field id={`${panelId}-trigger`} label="Trigger setup">
        <select
          id={`${panelId}-trigger`}
          className="select"
          value={editorTrigger}
          disabled={disabled}
          onChange={(event) => props.setEditorTrigger(event.target.value as GridTriggerKind)}
        >
          {GRID_TRIGGERS.map((trigger) => (
            <option key={trigger} value={trigger}>
              {triggerLabel(trigger)}
            </option>
          ))}
        </select>
      </Field>

      <Field id={`${actionId}-type`} label={`${label} action`}>
        <select
          id={`${actionId}-type`}
          className="select"
          value={action.type}
          disabled={disabled}
          onChange={(event) => {
            const next = actionForType(event.target.value as GridActionType, { scripts, userVariableNames });
            props.patchSelectedTriggerAction(() => next);
          }}
        >
          {ACTION_TYPE_OPTIONS.map((option) => (
            <option key={option.type} value={option.type} disabled={option.type === "run_script" && scripts.length === 0}>
              {option.label}
            </option>
          ))}
        </select>
      </Field>

      {scripts.length === 0 && <p className="function-panel-hint">No scripts available. Open Scripts in the sidebar to create one.</p>}

      <div key={actionId} className="function-panel-body">
        {action.type === "multi_action" ? (
          <StepList
            title="Sequence Steps"
            list="steps"
            description="Steps run in order. Delay is applied before each step."
            idPrefix={`${actionId}-steps`}
            steps={action.steps}
            patchSteps={props.patchSelectedMultiActionSteps}
            fields={fields}
          />
        ) : action.type === "multi_action_switch" ? (
          <>
            <fieldset className="switch-state" disabled={disabled}>
              <legend className="field-label">Initial switch state</legend>
              {SWITCH_STATES.map(({ on, label: text }) => (
                <label key={text} className="switch-state-option">
                  <input
                    type="radio"
                    name={`${actionId}-initial`}
                    checked={action.initialStateOn === on}
                    disabled={disabled}
                    onChange={() =>
                      props.patchSelectedTriggerAction((current) =>
                        current.type === "multi_action_switch" ? { ...current, initialStateOn: on } : current,
                      )
                    }
                  />
                  <span>{text}</span>
                </label>
              ))}
            </fieldset>
            <StepList
              title="ON Sequence"
              list="onSteps"
              idPrefix={`${actionId}-on`}
              steps={action.onSteps}
              patchSteps={(change) => props.patchSelectedSwitchSteps("onSteps", change)}
              fields={fields}
            />
            <StepList
              title="OFF Sequence"
              list="offSteps"
              idPrefix={`${actionId}-off`}
              steps={action.offSteps}
              patchSteps={(change) => props.patchSelectedSwitchSteps("offSteps", change)}
              fields={fields}
            />
          </>
        ) : (
          <ActionFieldsEditor {...fields} action={action} idPrefix={actionId} onChange={(next) => props.patchSelectedTriggerAction(() => next)} />
        )}
      </div>
    </div>
  );
}
