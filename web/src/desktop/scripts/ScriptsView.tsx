// Scripts: the saved scripts beside the draft editor with its name, runtime and code, the
// save, test and delete buttons, and the result of the last test run.
import { FileCode2, Play, Plus, Save, Trash2 } from "lucide-react";
import type { ScriptsViewProps } from "./scriptsRecord";
import type { UserScriptLanguage } from "../shared/types";
import { Button, ErrorLine, Field, NoticeLines, StatusLine, ViewHeader } from "../ui/controls";
import { BusyLabel } from "../ui/BusyLabel";
import "./scripts.css";

const RUNTIMES: [UserScriptLanguage, string][] = [
  ["bash", "Bash (system shell)"],
  ["node", "Node.js"],
  ["python", "Python"],
];

const CODE_PLACEHOLDER: Record<UserScriptLanguage, string> = {
  python: "print('Hello from Vontre')",
  node: "console.log('Hello from Vontre')",
  bash: 'echo "Hello from Vontre"',
};

function OutputBlock({ caption, text }: { caption: string; text: string }) {
  if (text === "") return null;
  return (
    <div className="flex flex-col gap-1">
      <span className="field-label">{caption}</span>
      <pre className="code-block" tabIndex={0} aria-label={caption}>
        {text}
      </pre>
    </div>
  );
}

export function ScriptsView({ props }: { props: ScriptsViewProps }) {
  const { scripts, selectedScriptId, scriptRunResult: result } = props;
  const selected = scripts.find((script) => script.id === selectedScriptId);
  const deleting = selected !== undefined && props.deletingScriptId === selected.id;
  const saveText = props.isSavingScript ? "Saving..." : selected ? "Save Script" : "Create Script";

  return (
    <div className="view">
      <ViewHeader title="Scripts" description="Create reusable scripts and link them to layout button triggers.">
        <Button icon={<Plus aria-hidden="true" />} onClick={props.createScriptDraft}>
          New Script
        </Button>
      </ViewHeader>

      <div className="scripts-layout">
        <section className="card scripts-list-card" aria-labelledby="scripts-list-caption">
          <h2 id="scripts-list-caption" className="scripts-caption">
            Saved Scripts
          </h2>
          {scripts.length === 0 ? (
            <p className="muted m-0">No scripts yet.</p>
          ) : (
            <ul className="scripts-list">
              {scripts.map((script) => (
                <li key={script.id}>
                  <button
                    type="button"
                    className="script-entry"
                    title={script.name}
                    aria-current={script.id === selectedScriptId ? "true" : undefined}
                    onClick={() => props.selectScript(script.id)}
                  >
                    <FileCode2 aria-hidden="true" className="script-entry-icon" />
                    <span className="min-w-0">
                      <span className="script-entry-name">{script.name}</span>
                      <span className="script-entry-language">{script.language}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="card scripts-editor" aria-label="Script editor">
          <div className="scripts-fields">
            <Field id="script-name" label="Script Name">
              <input
                id="script-name"
                className="input"
                placeholder="Launch Local Service"
                autoComplete="off"
                value={props.draftName}
                onChange={(event) => props.setDraftName(event.target.value)}
              />
            </Field>
            <Field id="script-runtime" label="Runtime">
              <select
                id="script-runtime"
                className="select"
                value={props.draftLanguage}
                onChange={(event) => props.setDraftLanguage(event.target.value as UserScriptLanguage)}
              >
                {RUNTIMES.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          <Field id="script-code" label="Code">
            <textarea
              id="script-code"
              className="textarea mono script-code"
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              autoComplete="off"
              placeholder={CODE_PLACEHOLDER[props.draftLanguage]}
              value={props.draftCode}
              onChange={(event) => props.setDraftCode(event.target.value)}
            />
          </Field>

          <div className="toolbar">
            <Button
              variant="primary"
              icon={<Save aria-hidden="true" />}
              disabled={props.isSavingScript}
              onClick={() => void props.saveScriptDraft()}
            >
              <BusyLabel text={saveText} reserve={["Create Script", "Saving..."]} />
            </Button>
            <Button
              icon={<Play aria-hidden="true" />}
              disabled={props.isRunningScript}
              onClick={() => void props.runScriptDraft()}
              busy={props.isRunningScript}
              busyText="Running..."
            >
              Test Script
            </Button>
            {selected && (
              <Button
                variant="danger"
                icon={<Trash2 aria-hidden="true" />}
                disabled={deleting}
                onClick={() => void props.deleteScript(selected.id)}
                busy={deleting}
                busyText="Deleting..."
              >
                Delete
              </Button>
            )}
          </div>

          {result && (
            <div className="script-result" aria-label="Test run result" role="group">
              {result.ok ? <StatusLine text={result.message} /> : <ErrorLine text={result.message} />}
              <p className="m-0 tabular">Exit code: {result.exitCode}</p>
              <OutputBlock caption="stdout" text={result.stdout} />
              <OutputBlock caption="stderr" text={result.stderr} />
            </div>
          )}
        </section>
      </div>

      <NoticeLines notice={props.scriptsNotice} error={props.scriptsError} />
    </div>
  );
}
