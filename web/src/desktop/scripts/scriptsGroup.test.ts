import { describe, expect, it, vi } from "vitest";
import { standInLinks, type ModelLinks } from "../shared/links";
import { createScriptsGroup } from "./scriptsGroup";
import { createFakeEnv, deferred, type FakeEnv } from "../shared/testEnv";
import type { UserScript, UserScriptLanguage } from "../shared/types";

function script(id: string, name: string, language: UserScriptLanguage = "bash", code = "echo hi"): UserScript {
  return { id, name, language, code, createdAtMs: 1, updatedAtMs: 1 };
}

function setup(handlers: FakeEnv["handlers"] = {}, links: Partial<ModelLinks> = {}) {
  const env = createFakeEnv({ handlers });
  const group = createScriptsGroup(env, standInLinks(links));
  return { env, group, state: () => group.getState() };
}

// A group whose list was loaded with the given scripts.
async function loaded(scripts: UserScript[], handlers: FakeEnv["handlers"] = {}, links: Partial<ModelLinks> = {}) {
  const context = setup({ get_user_scripts_store: () => ({ version: 1, scripts }), ...handlers }, links);
  await context.state().loadUserScripts();
  return context;
}

const deploy = script("s-1", "Deploy", "python", "print('deploy')");
const backup = script("s-2", "Backup", "node", "console.log('backup')");

describe("loading scripts", () => {
  it("takes version 1 and an empty list for missing fields", async () => {
    const { state } = setup({ get_user_scripts_store: () => ({ scripts: "none" }) });
    await state().loadUserScripts();
    expect(state().scriptsStore).toEqual({ version: 1, scripts: [] });
    expect(state().isLoadingScripts).toBe(false);
  });

  it("keeps the list and shows the fixed text on failure", async () => {
    const failing = setup({ get_user_scripts_store: () => Promise.reject("read failed") });
    failing.group.setState({ scriptsStore: { version: 1, scripts: [deploy] } });
    await failing.state().loadUserScripts();
    expect(failing.state()).toMatchObject({ scriptsError: "Could not load scripts.", isLoadingScripts: false });
    expect(failing.state().scriptsStore.scripts).toEqual([deploy]);
  });

  it("drops a selection that names no script and refreshes the draft of one that does", async () => {
    const { group, state } = setup({ get_user_scripts_store: () => ({ version: 2, scripts: [deploy] }) });
    group.setState({ selectedScriptId: "s-1", draftName: "stale", draftCode: "stale" });
    await state().loadUserScripts();
    expect(state()).toMatchObject({ selectedScriptId: "s-1", draftName: "Deploy", draftLanguage: "python", draftCode: "print('deploy')" });
    group.setState({ selectedScriptId: "gone", draftName: "Draft" });
    await state().loadUserScripts();
    expect(state()).toMatchObject({ selectedScriptId: "", draftName: "Draft" });
  });
});

describe("drafts and selection", () => {
  it("starts a new draft named after the next script number, clearing the results", async () => {
    const { group, state } = await loaded([deploy, backup]);
    state().selectScript("s-1");
    group.setState({ scriptsNotice: "Script saved.", scriptsError: "x", scriptRunResult: { ok: true, exitCode: 0, stdout: "", stderr: "", message: "m" } });
    state().createScriptDraft();
    expect(state()).toMatchObject({
      selectedScriptId: "",
      draftName: "Script 3",
      draftLanguage: "bash",
      draftCode: "",
      scriptRunResult: null,
      scriptsNotice: "",
      scriptsError: "",
    });
  });

  it("shows a selected script in the draft", async () => {
    const { state } = await loaded([deploy, backup]);
    state().selectScript("s-2");
    expect(state()).toMatchObject({ selectedScriptId: "s-2", draftName: "Backup", draftLanguage: "node", draftCode: "console.log('backup')" });
  });

  it("keeps unsaved draft edits when the selected script is clicked again, and drops them for another", async () => {
    const { state } = await loaded([deploy, backup]);
    state().selectScript("s-1");
    state().setDraftName("Deploy v2");
    state().setDraftLanguage("bash");
    state().setDraftCode("echo v2");
    state().selectScript("s-1");
    expect(state()).toMatchObject({ selectedScriptId: "s-1", draftName: "Deploy v2", draftLanguage: "bash", draftCode: "echo v2" });
    state().selectScript("s-2");
    expect(state()).toMatchObject({ selectedScriptId: "s-2", draftName: "Backup", draftCode: "console.log('backup')" });
  });

  it("cuts the name to 72 and the code to 20000", () => {
    const { state } = setup();
    state().setDraftName("n".repeat(100));
    state().setDraftCode("c".repeat(20010));
    expect(state().draftName).toHaveLength(72);
    expect(state().draftCode).toHaveLength(20000);
  });
});

describe("saving a script", () => {
  it.each([
    ["an empty name", "   ", "echo hi", "Script name cannot be empty."],
    ["empty code", "Name", " \n\t ", "Script code cannot be empty."],
  ])("refuses %s without sending", async (_case, name, code, error) => {
    const { env, group, state } = setup();
    group.setState({ draftName: name, draftCode: code, scriptsNotice: "Script saved." });
    await state().saveScriptDraft();
    expect(env.calls).toEqual([]);
    expect(state()).toMatchObject({ scriptsError: error, scriptsNotice: "" });
  });

  it("creates a new script with trimmed fields and selects the one the program lists first", async () => {
    const created = script("s-new", "Greet", "bash", "echo hello");
    const answer = deferred<unknown>();
    const { env, state } = await loaded([deploy], { upsert_user_script: () => answer.promise });
    state().createScriptDraft();
    state().setDraftName("  Greet ");
    state().setDraftCode("\n\n  echo hello  \n\n");
    const save = state().saveScriptDraft();
    expect(state().isSavingScriptDraft).toBe(true);
    answer.resolve({ version: 1, scripts: [created, deploy] });
    await save;
    expect(env.callsOf("upsert_user_script")).toEqual([{ script: { id: null, name: "Greet", language: "bash", code: "echo hello" } }]);
    expect(state()).toMatchObject({
      selectedScriptId: "s-new",
      draftName: "Greet",
      draftCode: "echo hello",
      scriptsNotice: 'Script "Greet" created.',
      scriptsError: "",
      isSavingScriptDraft: false,
    });
    expect(state().scriptsStore.scripts.map((item) => item.id)).toEqual(["s-new", "s-1"]);
  });

  it("saves a selected script under its id and clears the run result", async () => {
    const { env, group, state } = await loaded([deploy, backup], {
      upsert_user_script: () => ({ version: 1, scripts: [{ ...backup, code: "console.log(2)" }, deploy] }),
    });
    state().selectScript("s-2");
    state().setDraftCode("console.log(2)");
    group.setState({ scriptRunResult: { ok: true, exitCode: 0, stdout: "1", stderr: "", message: "done" } });
    await state().saveScriptDraft();
    expect(env.callsOf("upsert_user_script")[0]).toEqual({ script: { id: "s-2", name: "Backup", language: "node", code: "console.log(2)" } });
    expect(state()).toMatchObject({ scriptsNotice: "Script saved.", selectedScriptId: "s-2", scriptRunResult: null });
  });

  it("keeps what is typed while the save is in flight; the fields not typed in take the stored values", async () => {
    const answer = deferred<unknown>();
    const { env, state } = await loaded([deploy], { upsert_user_script: () => answer.promise });
    state().selectScript("s-1");
    state().setDraftName("  Deploy 2 ");
    state().setDraftCode("echo 2");
    const save = state().saveScriptDraft();
    state().setDraftCode("echo 2\necho 3");
    answer.resolve({ version: 1, scripts: [{ ...deploy, name: "Deploy 2", code: "echo 2", updatedAtMs: 2 }] });
    await save;
    expect(env.callsOf("upsert_user_script")[0]).toMatchObject({ script: { id: "s-1", code: "echo 2" } });
    expect(state()).toMatchObject({ selectedScriptId: "s-1", draftName: "Deploy 2", draftCode: "echo 2\necho 3", scriptsNotice: "Script saved." });
    // The typing is still an unsaved edit: a new list (a reload) keeps it too, and the next save sends it.
    await state().loadUserScripts();
    expect(state().draftCode).toBe("echo 2\necho 3");
  });

  it("keeps the typing of a new script and a script chosen while its creation is in flight", async () => {
    const created = script("s-new", "Greet", "bash", "echo hello");
    const first = deferred<unknown>();
    const typed = await loaded([deploy], { upsert_user_script: () => first.promise });
    typed.state().createScriptDraft();
    typed.state().setDraftName("Greet");
    typed.state().setDraftCode("echo hello");
    const save = typed.state().saveScriptDraft();
    typed.state().setDraftName("Greeting");
    first.resolve({ version: 1, scripts: [created, deploy] });
    await save;
    expect(typed.state()).toMatchObject({ selectedScriptId: "s-new", draftName: "Greeting", draftCode: "echo hello" });

    const second = deferred<unknown>();
    const moved = await loaded([deploy, backup], { upsert_user_script: () => second.promise });
    moved.state().createScriptDraft();
    moved.state().setDraftCode("echo hello");
    const creation = moved.state().saveScriptDraft();
    moved.state().selectScript("s-2");
    moved.state().setDraftCode("console.log(3)");
    second.resolve({ version: 1, scripts: [created, deploy, backup] });
    await creation;
    expect(moved.state()).toMatchObject({ selectedScriptId: "s-2", draftName: "Backup", draftCode: "console.log(3)" });
    expect(moved.state().scriptsStore.scripts.map((item) => item.id)).toEqual(["s-new", "s-1", "s-2"]);
  });

  it("keeps the list, the selection and the draft on failure", async () => {
    const { state } = await loaded([deploy], { upsert_user_script: () => Promise.reject("Script name is too long.") });
    state().selectScript("s-1");
    state().setDraftCode("print('edited')");
    await state().saveScriptDraft();
    expect(state()).toMatchObject({
      scriptsError: "Could not save script.",
      scriptsNotice: "",
      selectedScriptId: "s-1",
      draftCode: "print('edited')",
      isSavingScriptDraft: false,
    });
    expect(state().scriptsStore.scripts).toEqual([deploy]);
  });
});

describe("test runs", () => {
  it("sends the current draft's language and trimmed code and shows the result", async () => {
    const answer = deferred<unknown>();
    const { env, group, state } = setup({ run_user_script: () => answer.promise });
    group.setState({ draftLanguage: "python", draftCode: "  print(1)\n" });
    const run = state().runScriptDraft();
    expect(state().isRunningScript).toBe(true);
    answer.resolve({ ok: true, exitCode: 0, stdout: "1\n", stderr: "", message: "Script finished." });
    await run;
    expect(env.callsOf("run_user_script")).toEqual([{ script: { language: "python", code: "print(1)" } }]);
    expect(state()).toMatchObject({
      scriptRunResult: { ok: true, exitCode: 0, stdout: "1\n", stderr: "", message: "Script finished." },
      scriptsNotice: "Script test completed.",
      isRunningScript: false,
    });
  });

  it("shows a failed run without the completion notice", async () => {
    const { group, state } = setup({ run_user_script: () => ({ ok: false, exitCode: 3, stdout: "", stderr: "boom", message: "Script exited with code 3." }) });
    group.setState({ draftCode: "exit 3", scriptsNotice: "Script saved." });
    await state().runScriptDraft();
    expect(state()).toMatchObject({ scriptsNotice: "", scriptRunResult: { ok: false, exitCode: 3, stderr: "boom" } });
  });

  it("clears the result and shows the fixed text when the runtime is missing", async () => {
    const { group, state } = setup({ run_user_script: () => Promise.reject("Could not execute script runtime.") });
    group.setState({ draftCode: "echo", scriptRunResult: { ok: true, exitCode: 0, stdout: "", stderr: "", message: "old" } });
    await state().runScriptDraft();
    expect(state()).toMatchObject({ scriptRunResult: null, scriptsError: "Could not run script.", isRunningScript: false });
  });

  it("refuses empty code without sending", async () => {
    const { env, state } = setup();
    await state().runScriptDraft();
    expect(env.calls).toEqual([]);
    expect(state().scriptsError).toBe("Script code cannot be empty.");
  });
});

describe("deleting a script", () => {
  it("asks with the script's name and does nothing on cancel or for an unlisted id", async () => {
    const { env, state } = await loaded([deploy], { delete_user_script: () => ({ version: 1, scripts: [] }) });
    env.confirmAnswer = false;
    await state().deleteScript("s-1");
    await state().deleteScript("unknown");
    expect(env.confirmMessages).toEqual(['Delete script "Deploy"? Linked button actions will be cleared.']);
    expect(env.callsOf("delete_user_script")).toEqual([]);
  });

  it("starts a new draft after the selected script, reloads the layouts and reports", async () => {
    const reloadGridLayouts = vi.fn(async () => undefined);
    const answer = deferred<unknown>();
    const { env, group, state } = await loaded([deploy, backup, script("s-3", "Third")], { delete_user_script: () => answer.promise }, { reloadGridLayouts });
    state().selectScript("s-1");
    group.setState({ scriptRunResult: { ok: true, exitCode: 0, stdout: "", stderr: "", message: "m" }, scriptsError: "old" });
    const removal = state().deleteScript("s-1");
    expect(state()).toMatchObject({ deletingScriptId: "s-1", scriptsError: "" });
    answer.resolve({ version: 1, scripts: [backup, script("s-3", "Third")] });
    await removal;
    expect(env.callsOf("delete_user_script")).toEqual([{ scriptId: "s-1" }]);
    expect(reloadGridLayouts).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({
      selectedScriptId: "",
      draftName: "Script 3",
      draftLanguage: "bash",
      draftCode: "",
      scriptRunResult: null,
      deletingScriptId: "",
      scriptsNotice: 'Script "Deploy" deleted. Linked button actions were cleared.',
    });
    expect(state().scriptsStore.scripts.map((item) => item.id)).toEqual(["s-2", "s-3"]);
  });

  it("keeps the list when the program refuses", async () => {
    const reloadGridLayouts = vi.fn(async () => undefined);
    const { state } = await loaded([deploy], { delete_user_script: () => Promise.reject("Could not save.") }, { reloadGridLayouts });
    state().selectScript("s-1");
    await state().deleteScript("s-1");
    expect(state()).toMatchObject({ scriptsError: "Could not delete script.", scriptsNotice: "", deletingScriptId: "", selectedScriptId: "s-1" });
    expect(state().scriptsStore.scripts).toEqual([deploy]);
    expect(reloadGridLayouts).not.toHaveBeenCalled();
  });

  it("shows the fixed text when the layouts cannot be reloaded, with the script gone", async () => {
    const { state } = await loaded([deploy], { delete_user_script: () => ({ version: 1, scripts: [] }) }, {
      reloadGridLayouts: () => Promise.reject("Could not read layouts."),
    });
    state().selectScript("s-1");
    await state().deleteScript("s-1");
    expect(state()).toMatchObject({ scriptsError: "Could not delete script.", scriptsNotice: "", deletingScriptId: "" });
    expect(state().scriptsStore.scripts).toEqual([]);
  });
});
