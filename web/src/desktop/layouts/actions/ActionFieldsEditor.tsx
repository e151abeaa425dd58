// The fields of one leaf action. Every change is reported as a whole new action of the same
// type; none and the sequence types have no fields here.
import { FileCode2, FolderOpen, Image, Upload } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ChangeEvent } from "react";
import { VARIABLE_VALUE_MAX_LENGTH } from "../../../lib/constants";
import { cutText, formatArgs, normalizeVariableName, parseArgs } from "../../../lib/text";
import type { GridAction, GridLeafAction } from "../../../lib/types";
import { Button, Field } from "../../ui/controls";
import { openUrlFromPick, readNumberField } from "./actionRules";
import { NumberInput } from "./NumberInput";
import type { OpenAssetUrlPicker, ScriptChoice } from "./types";
import "./actions.css";

export interface ActionFieldsEditorProps {
  action: GridAction;
  disabled: boolean;
  // Prefix of the fields' element ids; also tells one place (key, gesture, step) from another.
  idPrefix: string;
  onChange(action: GridLeafAction): void;
  pickLaunchCommandPath?(): Promise<string | null>;
  openAssetUrlPicker?: OpenAssetUrlPicker;
  // Uploads files for this open_url action; the model writes the URL to it when done.
  uploadAssetForUrlField?(files: File[]): Promise<void>;
  // Base against which a picked asset path becomes an http address.
  localServerBase: string;
  userVariableNames: readonly string[];
  scripts: readonly ScriptChoice[];
  requestScriptsView(): void;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}

// The arguments text: kept as typed while it stands for the stored list; any other list
// (an edit from elsewhere) starts it again from the list joined by ", ".
function ArgumentsField({ id, args, disabled, onArgs }: { id: string; args: string[]; disabled: boolean; onArgs(args: string[]): void }) {
  const [text, setText] = useState(() => formatArgs(args));
  const [shownArgs, setShownArgs] = useState(args);
  if (shownArgs !== args) {
    setShownArgs(args);
    if (!sameList(parseArgs(text), args)) setText(formatArgs(args));
  }
  return (
    <Field id={id} label="Arguments (comma-separated)">
      <input
        id={id}
        className="input mono"
        value={text}
        placeholder="--flag, value"
        spellCheck={false}
        autoComplete="off"
        disabled={disabled}
        onChange={(event) => {
          setText(event.target.value);
          onArgs(parseArgs(event.target.value));
        }}
      />
    </Field>
  );
}

export function ActionFieldsEditor(props: ActionFieldsEditorProps) {
  const { action, disabled, idPrefix, onChange } = props;
  const fileInput = useRef<HTMLInputElement>(null);
  // The action as last shown, for answers that arrive after the render that asked for them.
  const latest = useRef(action);
  useLayoutEffect(() => {
    latest.current = action;
  });
  const id = (name: string) => `${idPrefix}-${name}`;

  switch (action.type) {
    case "brightness_adjust":
      return (
        <div className="action-fields">
          <Field id={id("delta")} label="Brightness delta (-100 to 100)">
            <NumberInput
              id={id("delta")}
              value={action.delta}
              min={-100}
              max={100}
              disabled={disabled}
              onText={(text) => onChange({ type: "brightness_adjust", delta: readNumberField(text) })}
            />
          </Field>
        </div>
      );

    case "brightness_set":
      return (
        <div className="action-fields">
          <Field id={id("value")} label="Brightness value (0 to 100)">
            <NumberInput
              id={id("value")}
              value={action.value}
              min={0}
              max={100}
              disabled={disabled}
              onText={(text) => onChange({ type: "brightness_set", value: readNumberField(text) })}
            />
          </Field>
        </div>
      );

    case "open_url": {
      const { openAssetUrlPicker, uploadAssetForUrlField, localServerBase } = props;
      const setUrl = (value: string) => onChange({ type: "open_url", url: openUrlFromPick(value, localServerBase) });
      const chooseFiles = (event: ChangeEvent<HTMLInputElement>) => {
        const files = Array.from(event.target.files ?? []);
        event.target.value = "";
        if (files.length > 0 && uploadAssetForUrlField) void uploadAssetForUrlField(files);
      };
      return (
        <div className="action-fields">
          <Field id={id("url")} label="URL">
            <input
              id={id("url")}
              className="input"
              type="text"
              inputMode="url"
              value={action.url}
              spellCheck={false}
              autoComplete="off"
              disabled={disabled}
              onChange={(event) => onChange({ type: "open_url", url: event.target.value })}
            />
          </Field>
          {(openAssetUrlPicker || uploadAssetForUrlField) && (
            <div className="action-row">
              {openAssetUrlPicker && (
                <Button
                  size="sm"
                  icon={<Image aria-hidden="true" />}
                  disabled={disabled}
                  onClick={() => openAssetUrlPicker("Choose URL Or Asset", latest.current.type === "open_url" ? latest.current.url : "", setUrl)}
                >
                  Pick Asset
                </Button>
              )}
              {uploadAssetForUrlField && (
                <>
                  <Button size="sm" icon={<Upload aria-hidden="true" />} disabled={disabled} onClick={() => fileInput.current?.click()}>
                    Upload
                  </Button>
                  <input
                    ref={fileInput}
                    id={id("upload")}
                    type="file"
                    accept="image/*,video/*"
                    multiple
                    hidden
                    tabIndex={-1}
                    aria-hidden="true"
                    disabled={disabled}
                    onChange={chooseFiles}
                  />
                </>
              )}
            </div>
          )}
        </div>
      );
    }

    case "launch_app": {
      const { pickLaunchCommandPath } = props;
      const browse = async () => {
        const path = await pickLaunchCommandPath?.();
        const current = latest.current;
        if (!path || path.trim() === "") return;
        onChange({ type: "launch_app", command: path, args: current.type === "launch_app" ? current.args : [] });
      };
      return (
        <div className="action-fields">
          <Field id={id("command")} label="Command / app path">
            <div className="action-row">
              <input
                id={id("command")}
                className="input mono action-row-grow"
                value={action.command}
                placeholder="notepad.exe"
                spellCheck={false}
                autoComplete="off"
                disabled={disabled}
                onChange={(event) => onChange({ type: "launch_app", command: event.target.value, args: action.args })}
              />
              {pickLaunchCommandPath && (
                <Button icon={<FolderOpen aria-hidden="true" />} disabled={disabled} onClick={() => void browse()}>
                  Browse...
                </Button>
              )}
            </div>
          </Field>
          <ArgumentsField
            key={idPrefix}
            id={id("args")}
            args={action.args}
            disabled={disabled}
            onArgs={(args) => onChange({ type: "launch_app", command: latest.current.type === "launch_app" ? latest.current.command : "", args })}
          />
        </div>
      );
    }

    case "set_variable": {
      const { userVariableNames } = props;
      const picked = userVariableNames.includes(action.name) ? action.name : "";
      return (
        <div className="action-fields">
          <Field id={id("name")} label="Variable Name">
            <div className="action-row">
              <input
                id={id("name")}
                className="input mono action-row-grow"
                value={action.name}
                placeholder="MY_FLAG"
                spellCheck={false}
                autoComplete="off"
                disabled={disabled}
                onChange={(event) => onChange({ type: "set_variable", name: normalizeVariableName(event.target.value), value: action.value })}
              />
              {userVariableNames.length > 0 && (
                <select
                  id={id("name-pick")}
                  className="select action-row-pick"
                  aria-label="Pick user variable"
                  value={picked}
                  disabled={disabled}
                  onChange={(event) => onChange({ type: "set_variable", name: event.target.value, value: action.value })}
                >
                  <option value="">Pick user variable</option>
                  {userVariableNames.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                </select>
              )}
            </div>
          </Field>
          <Field id={id("var-value")} label="Variable Value">
            <input
              id={id("var-value")}
              className="input"
              value={action.value}
              placeholder="true"
              autoComplete="off"
              disabled={disabled}
              onChange={(event) =>
                onChange({ type: "set_variable", name: action.name, value: cutText(event.target.value, VARIABLE_VALUE_MAX_LENGTH) })
              }
            />
          </Field>
        </div>
      );
    }

    case "run_script": {
      const { scripts } = props;
      const selected = scripts.some((script) => script.id === action.scriptId) ? action.scriptId : "";
      return (
        <div className="action-fields">
          <Field id={id("script")} label="Script">
            <div className="action-row">
              <select
                id={id("script")}
                className="select action-row-grow"
                value={selected}
                disabled={disabled}
                onChange={(event) => onChange({ type: "run_script", scriptId: event.target.value })}
              >
                <option value="">Select a script</option>
                {scripts.map((script) => (
                  <option key={script.id} value={script.id}>
                    {`${script.name} (${script.language})`}
                  </option>
                ))}
              </select>
              <Button icon={<FileCode2 aria-hidden="true" />} disabled={disabled} onClick={() => props.requestScriptsView()}>
                Manage Scripts
              </Button>
            </div>
          </Field>
        </div>
      );
    }

    default:
      return null;
  }
}
