// A step list of a sequence action: one card per step (delay, leaf action and its fields)
// and "Add Step". Every edit goes through patchSteps, which keeps the list at 1 to 24 steps.
// A sequence nested in a step (the program allows it) is shown read-only and kept as it is
// until its step action is replaced.
import { Plus, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { MAX_MULTI_ACTION_DELAY_MS, MAX_MULTI_ACTION_STEPS } from "../../../lib/constants";
import { isGridLeafAction } from "../../../lib/grid";
import type { GridActionStep, GridLeafActionType } from "../../../lib/types";
import { Button, Field } from "../../ui/controls";
import { ActionFieldsEditor, type ActionFieldsEditorProps } from "./ActionFieldsEditor";
import {
  ACTION_TYPE_OPTIONS,
  LEAF_ACTION_TYPE_OPTIONS,
  addStep,
  leafActionForType,
  nestedSequenceText,
  removeStep,
  setStepAction,
  setStepDelay,
  stepDelayFromField,
} from "./actionRules";
import { NumberInput } from "./NumberInput";
import type { StepPlace, UploadAssetForUrlField } from "./types";

// What every step's fields share; action, id prefix and onChange belong to the step, and the
// upload is told which step it is for.
export type StepFieldsContext = Omit<ActionFieldsEditorProps, "action" | "idPrefix" | "onChange" | "uploadAssetForUrlField"> & {
  uploadAssetForUrlField?: UploadAssetForUrlField;
};

export interface StepListProps {
  title: string;
  description?: ReactNode;
  // Which list of the gesture's action this is.
  list: StepPlace["list"];
  idPrefix: string;
  steps: GridActionStep[];
  patchSteps(change: (steps: GridActionStep[]) => GridActionStep[]): void;
  fields: StepFieldsContext;
}

function StepCard({
  step,
  index,
  count,
  list,
  idPrefix,
  patchSteps,
  fields,
}: {
  step: GridActionStep;
  index: number;
  count: number;
  list: StepPlace["list"];
  idPrefix: string;
  patchSteps: StepListProps["patchSteps"];
  fields: StepFieldsContext;
}) {
  const { disabled, scripts, userVariableNames, uploadAssetForUrlField } = fields;
  const headingId = `${idPrefix}-title`;
  const nested = !isGridLeafAction(step.action);
  return (
    <li className="step-card" aria-labelledby={headingId}>
      <div className="step-card-header">
        <h4 id={headingId} className="step-card-title">
          Step {index + 1}
        </h4>
        <Button
          size="sm"
          variant="ghost"
          className="step-remove"
          icon={<Trash2 aria-hidden="true" />}
          disabled={disabled || count <= 1}
          onClick={() => patchSteps((steps) => removeStep(steps, index))}
        >
          Remove Step
        </Button>
      </div>
      <div className="step-card-grid">
        <Field id={`${idPrefix}-delay`} label="Delay before step (ms)">
          <NumberInput
            id={`${idPrefix}-delay`}
            value={step.delayMs}
            min={0}
            max={MAX_MULTI_ACTION_DELAY_MS}
            disabled={disabled}
            onText={(text) => patchSteps((steps) => setStepDelay(steps, index, stepDelayFromField(text)))}
          />
        </Field>
        <Field id={`${idPrefix}-type`} label="Step action">
          <select
            id={`${idPrefix}-type`}
            className="select"
            value={step.action.type}
            disabled={disabled}
            onChange={(event) => {
              const action = leafActionForType(event.target.value as GridLeafActionType, { scripts, userVariableNames });
              patchSteps((steps) => setStepAction(steps, index, action));
            }}
          >
            {LEAF_ACTION_TYPE_OPTIONS.map((option) => (
              <option key={option.type} value={option.type} disabled={option.type === "run_script" && scripts.length === 0}>
                {option.label}
              </option>
            ))}
            {nested &&
              ACTION_TYPE_OPTIONS.filter((option) => option.type === step.action.type).map((option) => (
                <option key={option.type} value={option.type} disabled>
                  {option.label}
                </option>
              ))}
          </select>
        </Field>
      </div>
      {nested ? (
        <p className="function-panel-hint step-nested">{nestedSequenceText(step.action)}</p>
      ) : (
        <ActionFieldsEditor
          {...fields}
          action={step.action}
          idPrefix={idPrefix}
          onChange={(action) => patchSteps((steps) => setStepAction(steps, index, action))}
          uploadAssetForUrlField={uploadAssetForUrlField && ((files) => uploadAssetForUrlField(files, { list, position: index }))}
        />
      )}
    </li>
  );
}

export function StepList({ title, description, list, idPrefix, steps, patchSteps, fields }: StepListProps) {
  const headingId = `${idPrefix}-heading`;
  return (
    <section className="step-section" aria-labelledby={headingId}>
      <div className="step-section-header">
        <h3 id={headingId} className="step-section-title">
          {title}
        </h3>
        {description !== undefined && <p className="step-section-text">{description}</p>}
      </div>
      <ol className="step-list">
        {steps.map((step, index) => (
          <StepCard
            key={index}
            step={step}
            index={index}
            count={steps.length}
            list={list}
            idPrefix={`${idPrefix}-step-${index + 1}`}
            patchSteps={patchSteps}
            fields={fields}
          />
        ))}
      </ol>
      <Button
        className="step-add"
        icon={<Plus aria-hidden="true" />}
        disabled={fields.disabled || steps.length >= MAX_MULTI_ACTION_STEPS}
        onClick={() => patchSteps(addStep)}
      >
        Add Step
      </Button>
    </section>
  );
}
