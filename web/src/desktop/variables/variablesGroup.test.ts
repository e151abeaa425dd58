import { describe, expect, it } from "vitest";
import { createFakeEnv, deferred, type FakeEnv } from "../shared/testEnv";
import { createVariablesGroup, variableSubmitDisabled } from "./variablesGroup";
import type { VariablesSnapshot } from "../shared/types";

const system = [
  { name: "CURRENT_FOCUSED_APPLICATION", value: "code" },
  { name: "CURRENT_WINDOW_TITLE", value: "" },
];

function snapshot(user: [string, string][]): VariablesSnapshot {
  return { systemVariables: system, userVariables: user.map(([name, value]) => ({ name, value })) };
}

function setup(handlers: FakeEnv["handlers"] = {}) {
  const env = createFakeEnv({ handlers });
  const group = createVariablesGroup(env);
  return { env, group, state: () => group.getState() };
}

const userNames = (state: { variablesSnapshot: VariablesSnapshot | null }) =>
  (state.variablesSnapshot?.userVariables ?? []).map((variable) => variable.name);

describe("loading variables", () => {
  it("replaces the snapshot and clears an old error; the indicator only when asked", async () => {
    const answer = deferred<unknown>();
    const { group, state } = setup({ get_variables_snapshot: () => answer.promise });
    group.setState({ variablesError: "Could not save variable." });
    const quiet = state().loadVariables(false);
    expect(state().isLoadingVariables).toBe(false);
    answer.resolve(snapshot([["PROJECT", "vontre"]]));
    await quiet;
    expect(state()).toMatchObject({ variablesError: "", variablesSnapshot: snapshot([["PROJECT", "vontre"]]) });

    const shown = state().loadVariables(true);
    expect(state().isLoadingVariables).toBe(true);
    await shown;
    expect(state().isLoadingVariables).toBe(false);
  });

  it("keeps the former snapshot on failure", async () => {
    const { group, state } = setup({ get_variables_snapshot: () => Promise.reject("lock poisoned") });
    group.setState({ variablesSnapshot: snapshot([["KEPT", "1"]]) });
    await state().loadVariables(true);
    expect(state()).toMatchObject({ variablesError: "Could not load variables.", isLoadingVariables: false });
    expect(userNames(state())).toEqual(["KEPT"]);
  });
});

describe("the variable dialog", () => {
  it("opens empty for a new variable and filled for an edit, clearing the lines", () => {
    const { group, state } = setup();
    group.setState({ variablesNotice: "Created A.", variablesError: "Could not delete variable." });
    state().openCreateVariableModal();
    expect(state()).toMatchObject({
      isVariableModalOpen: true,
      variableNameInput: "",
      variableValueInput: "",
      editingVariableName: "",
      variablesNotice: "",
      variablesError: "",
    });
    state().startVariableEdit({ name: "PROJECT", value: "vontre" });
    expect(state()).toMatchObject({ isVariableModalOpen: true, editingVariableName: "PROJECT", variableNameInput: "PROJECT", variableValueInput: "vontre" });
    state().closeVariableModal();
    expect(state()).toMatchObject({ isVariableModalOpen: false, variableNameInput: "", variableValueInput: "", editingVariableName: "" });
  });

  it("normalises the name as it is typed and cuts the value to 4096", () => {
    const { state } = setup();
    state().setVariableNameInput("my-project name_2");
    state().setVariableValueInput("v".repeat(5000));
    expect(state().variableNameInput).toBe("MYPROJECTNAME_2");
    expect(state().variableValueInput).toHaveLength(4096);
  });

  it.each([
    ["", false, true],
    ["1ABC", false, true],
    ["_ABC", false, true],
    ["ABC_1", false, false],
    ["ABC_1", true, true],
  ])("submit for %j while saving=%s is disabled=%s", (name, saving, disabled) => {
    expect(variableSubmitDisabled(name, saving)).toBe(disabled);
  });
});

describe("saving a variable", () => {
  it("creates a variable with previousName null and closes the dialog", async () => {
    const answer = deferred<unknown>();
    const { env, state } = setup({ upsert_user_variable: () => answer.promise });
    state().openCreateVariableModal();
    state().setVariableNameInput("project");
    state().setVariableValueInput("vontre desk");
    const save = state().saveVariable();
    expect(state().isSavingVariable).toBe(true);
    answer.resolve(snapshot([["PROJECT", "vontre desk"]]));
    await save;
    expect(env.callsOf("upsert_user_variable")).toEqual([{ name: "PROJECT", value: "vontre desk", previousName: null }]);
    expect(state()).toMatchObject({
      variablesNotice: "Created PROJECT.",
      isVariableModalOpen: false,
      variableNameInput: "",
      variableValueInput: "",
      isSavingVariable: false,
    });
    expect(userNames(state())).toEqual(["PROJECT"]);
  });

  it.each([
    ["keeps the name", "PROJECT", "PROJECT"],
    ["renames", "PROJECT_NAME", "PROJECT_NAME"],
  ])("an edit that %s sends the old name as previousName", async (_case, typed, saved) => {
    const { env, state } = setup({ upsert_user_variable: (args) => snapshot([[String(args.name), String(args.value)]]) });
    state().startVariableEdit({ name: "PROJECT", value: "old" });
    state().setVariableNameInput(typed);
    state().setVariableValueInput("");
    await state().saveVariable();
    expect(env.callsOf("upsert_user_variable")).toEqual([{ name: saved, value: "", previousName: "PROJECT" }]);
    expect(state()).toMatchObject({ variablesNotice: `Updated ${saved}.`, isVariableModalOpen: false, editingVariableName: "" });
  });

  it("sends nothing for an invalid name", async () => {
    const { env, state } = setup({ upsert_user_variable: () => snapshot([]) });
    state().openCreateVariableModal();
    state().setVariableNameInput("9LIVES");
    await state().saveVariable();
    expect(env.calls).toEqual([]);
    expect(state().isVariableModalOpen).toBe(true);
  });

  it("keeps the dialog open and the snapshot on failure; the next load clears the error", async () => {
    const { env, group, state } = setup({ upsert_user_variable: () => Promise.reject("CURRENT_WINDOW_TITLE is a system variable and cannot be edited.") });
    group.setState({ variablesSnapshot: snapshot([["KEPT", "1"]]) });
    state().openCreateVariableModal();
    state().setVariableNameInput("CURRENT_WINDOW_TITLE");
    state().setVariableValueInput("x");
    await state().saveVariable();
    expect(state()).toMatchObject({
      variablesError: "Could not save variable.",
      isVariableModalOpen: true,
      variableNameInput: "CURRENT_WINDOW_TITLE",
      variableValueInput: "x",
      isSavingVariable: false,
    });
    expect(userNames(state())).toEqual(["KEPT"]);
    env.handlers.get_variables_snapshot = () => snapshot([["KEPT", "1"]]);
    await state().loadVariables(false);
    expect(state().variablesError).toBe("");
  });
});

describe("deleting a variable", () => {
  it("asks first and does nothing on cancel", async () => {
    const { env, state } = setup({ delete_user_variable: () => snapshot([]) });
    env.confirmAnswer = false;
    await state().removeVariable("PROJECT");
    expect(env.confirmMessages).toEqual(['Delete variable "PROJECT"? This cannot be undone.']);
    expect(env.calls).toEqual([]);
  });

  it("replaces the snapshot and closes the dialog that edits the deleted variable", async () => {
    const answer = deferred<unknown>();
    const { env, group, state } = setup({ delete_user_variable: () => answer.promise });
    group.setState({ variablesSnapshot: snapshot([["A", "1"], ["B", "2"]]) });
    state().startVariableEdit({ name: "A", value: "1" });
    const removal = state().removeVariable("A");
    expect(state().deletingVariableName).toBe("A");
    answer.resolve(snapshot([["B", "2"]]));
    await removal;
    expect(env.callsOf("delete_user_variable")).toEqual([{ name: "A" }]);
    expect(state()).toMatchObject({ variablesNotice: "Deleted A.", deletingVariableName: "", isVariableModalOpen: false, editingVariableName: "" });
    expect(userNames(state())).toEqual(["B"]);
  });

  it("leaves a dialog that edits another variable open", async () => {
    const { state } = setup({ delete_user_variable: () => snapshot([["B", "2"]]) });
    state().startVariableEdit({ name: "B", value: "2" });
    await state().removeVariable("A");
    expect(state()).toMatchObject({ isVariableModalOpen: true, editingVariableName: "B" });
  });

  it("keeps the snapshot on failure", async () => {
    const { group, state } = setup({ delete_user_variable: () => Promise.reject("nope") });
    group.setState({ variablesSnapshot: snapshot([["A", "1"]]) });
    await state().removeVariable("A");
    expect(state()).toMatchObject({ variablesError: "Could not delete variable.", deletingVariableName: "" });
    expect(userNames(state())).toEqual(["A"]);
  });
});
