// Variables: the read-only system variables and the editable user variables, one tab each.
import * as Tabs from "@radix-ui/react-tabs";
import { Pencil, Plus, RefreshCw, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import type { VariablesViewProps } from "./variablesRecord";
import type { VariableEntry } from "../shared/types";
import { Button, NoticeLines, Pill, ViewHeader } from "../ui/controls";
import "./variables.css";

function VariableValue({ value }: { value: string }) {
  if (value === "") return <code className="variable-value is-empty">(empty)</code>;
  return <code className="variable-value break-anywhere">{value}</code>;
}

interface TableProps {
  id: string;
  heading: string;
  lastColumn: string;
  lastWidth: number;
  rows: VariableEntry[];
  empty: string;
  last(variable: VariableEntry): ReactNode;
}

// One tab's table: name, value and a last column of the tab's own.
function VariablesTable({ id, heading, lastColumn, lastWidth, rows, empty, last }: TableProps) {
  return (
    <>
      <h2 id={id} className="card-title">
        {heading}
      </h2>
      <div className="table-frame">
        <table className="data-table variables-table" aria-labelledby={id}>
          <colgroup>
            <col className="variables-col-name" />
            <col />
            <col style={{ width: lastWidth }} />
          </colgroup>
          <thead>
            <tr>
              <th scope="col">Variable</th>
              <th scope="col">Value</th>
              <th scope="col">{lastColumn}</th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr className="empty-row">
                <td colSpan={3}>{empty}</td>
              </tr>
            ) : (
              rows.map((variable) => (
                <tr key={variable.name}>
                  <td className="variable-name">{variable.name}</td>
                  <td>
                    <VariableValue value={variable.value} />
                  </td>
                  <td>{last(variable)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </>
  );
}

export function VariablesView({ props }: { props: VariablesViewProps }) {
  const { systemVariables, userVariables, isSavingVariable, isLoadingVariables } = props;

  return (
    <div className="view">
      <ViewHeader
        title="Variables"
        description="System vars are read-only. User vars are editable and can be used in button actions and auto switching rules."
      >
        <Button
          icon={<RefreshCw aria-hidden="true" />}
          disabled={isLoadingVariables || isSavingVariable}
          onClick={() => void props.loadVariables(true)}
          busy={isLoadingVariables}
          busyText="Refreshing..."
        >
          Refresh
        </Button>
        <Button variant="primary" icon={<Plus aria-hidden="true" />} disabled={isSavingVariable} onClick={props.openCreateVariableModal}>
          Add Variable
        </Button>
      </ViewHeader>

      <Tabs.Root
        className="variables-tabs"
        value={props.variablesTab}
        onValueChange={(value) => props.setVariablesTab(value === "user" ? "user" : "system")}
      >
        <Tabs.List className="tabs-list" aria-label="Variable scope">
          <Tabs.Trigger className="tab-trigger" value="system">
            System Vars
          </Tabs.Trigger>
          <Tabs.Trigger className="tab-trigger" value="user">
            User Vars
          </Tabs.Trigger>
        </Tabs.List>

        <Tabs.Content className="variables-panel" value="system">
          <VariablesTable
            id="system-variables-heading"
            heading="System Variables"
            lastColumn="Scope"
            lastWidth={120}
            rows={systemVariables}
            empty="No system variables available."
            last={() => <Pill>System</Pill>}
          />
        </Tabs.Content>

        <Tabs.Content className="variables-panel" value="user">
          <VariablesTable
            id="user-variables-heading"
            heading="User Variables"
            lastColumn="Actions"
            lastWidth={240}
            rows={userVariables}
            empty="No user variables yet. Add one to use in button functions and auto switching."
            last={(variable) => {
              const deleting = props.deletingVariableName === variable.name;
              return (
                <div className="variable-actions">
                  <Button
                    size="sm"
                    icon={<Pencil aria-hidden="true" />}
                    aria-label={`Edit ${variable.name}`}
                    disabled={isSavingVariable}
                    onClick={() => props.startVariableEdit(variable)}
                  >
                    Edit
                  </Button>
                  <Button
                    size="sm"
                    variant="danger"
                    icon={<Trash2 aria-hidden="true" />}
                    aria-label={deleting ? undefined : `Delete ${variable.name}`}
                    disabled={deleting || isSavingVariable}
                    onClick={() => void props.removeVariable(variable.name)}
                    busy={deleting}
                    busyText="Deleting..."
                  >
                    Delete
                  </Button>
                </div>
              );
            }}
          />
        </Tabs.Content>
      </Tabs.Root>

      <NoticeLines notice={props.variablesNotice} error={props.variablesError} />
    </div>
  );
}
