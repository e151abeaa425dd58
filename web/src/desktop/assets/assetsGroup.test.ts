import type { DragEvent } from "react";
import { describe, expect, it, vi } from "vitest";
import { createAssetsGroup } from "./assetsGroup";
import { standInLinks, type ModelLinks } from "../shared/links";
import { createFakeEnv, deferred, type FakeEnv } from "../shared/testEnv";
import type { MediaAsset } from "../shared/types";

function asset(id: string, mimeType = "image/png"): MediaAsset {
  return { id, fileName: id.split("/").pop() ?? id, folderPath: "", urlPath: `/media/${id}`, mimeType, sizeBytes: 10, modifiedMs: 1 };
}

const file = (name: string, type = "image/png") => new File(["x"], name, { type });

function setup(handlers: FakeEnv["handlers"] = {}, links: Partial<ModelLinks> = {}) {
  const env = createFakeEnv({ handlers });
  const group = createAssetsGroup(env, standInLinks(links));
  return { env, group, state: () => group.getState() };
}

// An upload handler that stores every file under its own name.
const storeUploads = (args: Record<string, unknown>) => asset(String(args.fileName));

describe("loading the library", () => {
  it("replaces the list and clears an old error, with the loading flag while it runs", async () => {
    const answer = deferred<unknown>();
    const { group, state } = setup({ list_media_assets: () => answer.promise });
    group.setState({ assetError: "Could not load assets." });
    const load = state().loadMediaAssets();
    expect(state().isLoadingAssets).toBe(true);
    answer.resolve([asset("a.png"), asset("b.mp4", "video/mp4")]);
    await load;
    expect(state().mediaAssets.map((item) => item.id)).toEqual(["a.png", "b.mp4"]);
    expect(state()).toMatchObject({ assetError: "", isLoadingAssets: false });
  });

  it("keeps the former list on failure and shows the fixed text", async () => {
    const { group, state } = setup({ list_media_assets: () => Promise.reject("EACCES: permission denied") });
    group.setState({ mediaAssets: [asset("kept.png")] });
    await state().loadMediaAssets();
    expect(state()).toMatchObject({ assetError: "Could not load assets.", isLoadingAssets: false });
    expect(state().mediaAssets.map((item) => item.id)).toEqual(["kept.png"]);
  });
});

describe("uploading files", () => {
  it("uploads each file into the root, reloads the list and counts the uploads", async () => {
    const { env, state } = setup({ upload_media_asset: storeUploads, list_media_assets: () => [asset("b.mp4"), asset("a.png")] });
    await state().handleAssetFilesSelected([file("a.png"), file("b.mp4", "video/mp4")]);
    expect(env.calls.map((call) => call.name)).toEqual(["upload_media_asset", "upload_media_asset", "list_media_assets"]);
    expect(env.callsOf("upload_media_asset")).toEqual([
      { fileName: "a.png", dataUrl: await env.readFileAs(file("a.png")), folderPath: null },
      { fileName: "b.mp4", dataUrl: await env.readFileAs(file("b.mp4", "video/mp4")), folderPath: null },
    ]);
    expect(state()).toMatchObject({ assetNotice: "2 assets uploaded.", assetError: "", isUploadingAssets: false });
    expect(state().mediaAssets.map((item) => item.id)).toEqual(["b.mp4", "a.png"]);
  });

  it("says 1 asset for a single file", async () => {
    const { state } = setup({ upload_media_asset: storeUploads, list_media_assets: () => [] });
    await state().handleAssetFilesSelected([file("one.png")]);
    expect(state().assetNotice).toBe("1 asset uploaded.");
  });

  it("stops at an unreadable file: the first stays stored, the reader's message shows, no reload", async () => {
    const { env, group, state } = setup({ upload_media_asset: storeUploads, list_media_assets: () => [asset("x.png")] });
    group.setState({ mediaAssets: [asset("old.png")], assetNotice: "Asset deleted." });
    const read: string[] = [];
    env.readFileAs = (blob) => {
      const name = (blob as File).name;
      read.push(name);
      return name === "second.png" ? Promise.reject(new Error("Could not read file.")) : Promise.resolve(`data:image/png;base64,${name}`);
    };
    await state().handleAssetFilesSelected([file("first.png"), file("second.png"), file("third.png")]);
    expect(read).toEqual(["first.png", "second.png"]);
    expect(env.callsOf("upload_media_asset").map((args) => args.fileName)).toEqual(["first.png"]);
    expect(env.callsOf("list_media_assets")).toEqual([]);
    expect(state()).toMatchObject({ assetError: "Could not read file.", assetNotice: "", isUploadingAssets: false });
    expect(state().mediaAssets.map((item) => item.id)).toEqual(["old.png"]);
  });

  it("shows the fixed text when the program refuses a file", async () => {
    const { state } = setup({ upload_media_asset: () => Promise.reject("Unsupported file type.") });
    await state().handleAssetFilesSelected([file("notes.txt", "text/plain")]);
    expect(state()).toMatchObject({ assetError: "Could not upload selected assets.", isUploadingAssets: false });
  });

  it("sends one file only after the previous one was stored", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let index = 0;
    const { env, state } = setup({ upload_media_asset: () => answers[index++].promise, list_media_assets: () => [] });
    const upload = state().handleAssetFilesSelected([file("a.png"), file("b.png")]);
    await vi.waitFor(() => expect(env.callsOf("upload_media_asset")).toHaveLength(1));
    expect(state().isUploadingAssets).toBe(true);
    await Promise.resolve();
    expect(env.callsOf("upload_media_asset")).toHaveLength(1);
    answers[0].resolve(asset("a.png"));
    await vi.waitFor(() => expect(env.callsOf("upload_media_asset")).toHaveLength(2));
    answers[1].resolve(asset("b.png"));
    await upload;
    expect(state().assetNotice).toBe("2 assets uploaded.");
  });

  it("does nothing without files", async () => {
    const { env, group, state } = setup({ upload_media_asset: storeUploads, list_media_assets: () => [] });
    group.setState({ assetNotice: "Asset deleted." });
    await state().handleAssetFilesSelected([]);
    await state().handleAssetFilesSelected(null);
    expect(env.calls).toEqual([]);
    expect(state().assetNotice).toBe("Asset deleted.");
  });

  it("queues files that arrive while an upload runs and uploads them next, each to its own field", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let index = 0;
    const { env, state } = setup({ upload_media_asset: () => answers[index++].promise, list_media_assets: () => [] });
    const applied: string[] = [];
    const first = state().uploadAssetsThen([file("a.png")], (stored) => applied.push(`first ${stored.urlPath}`));
    await vi.waitFor(() => expect(env.callsOf("upload_media_asset")).toHaveLength(1));
    const dropped = state().handleAssetFilesSelected([file("dropped.png")]);
    const second = state().uploadAssetsThen([file("b.png")], (stored) => applied.push(`second ${stored.urlPath}`));
    await Promise.resolve();
    expect(env.callsOf("upload_media_asset")).toHaveLength(1);
    answers[0].resolve(asset("a.png"));
    expect(await first).toBe(true);
    expect(state().isUploadingAssets).toBe(true);
    await vi.waitFor(() => expect(env.callsOf("upload_media_asset")).toHaveLength(2));
    answers.push(deferred<unknown>());
    answers[1].resolve(asset("dropped.png"));
    await dropped;
    answers[2].resolve(asset("b.png"));
    expect(await second).toBe(true);
    expect(env.callsOf("upload_media_asset").map((args) => args.fileName)).toEqual(["a.png", "dropped.png", "b.png"]);
    expect(applied).toEqual(["first /media/a.png", "second /media/b.png"]);
    // The notice counts every asset of the run, not those of the last upload only.
    expect(state()).toMatchObject({ isUploadingAssets: false, assetNotice: "3 assets uploaded.", assetError: "" });
  });

  it("keeps the failure of a queued upload shown while the ones after it succeed", async () => {
    const held = deferred<unknown>();
    const { state } = setup({
      upload_media_asset: (args) => (args.fileName === "huge.mp4" ? held.promise : storeUploads(args)),
      list_media_assets: () => [asset("b.png")],
    });
    const first = state().handleAssetFilesSelected([file("huge.mp4", "video/mp4")]);
    const second = state().handleAssetFilesSelected([file("b.png")]);
    held.reject("too large");
    await Promise.all([first, second]);
    expect(state()).toMatchObject({ assetError: "Could not upload selected assets.", assetNotice: "1 asset uploaded.", isUploadingAssets: false });
    expect(state().mediaAssets).toEqual([asset("b.png")]);
    // A new run starts with clean lines and counts from none.
    await state().handleAssetFilesSelected([file("c.png")]);
    expect(state()).toMatchObject({ assetError: "", assetNotice: "1 asset uploaded." });
  });
});

describe("dragging files onto the drop zone", () => {
  const dragEvent = (types: string[], files: File[] = []) => {
    const event = { preventDefault: vi.fn(), stopPropagation: vi.fn(), dataTransfer: { types, files } };
    return event as typeof event & DragEvent;
  };

  it("highlights only for files and always stops the browser's handling", () => {
    const { state } = setup();
    const text = dragEvent(["text/plain"]);
    state().handleAssetDragOver(text);
    expect(state().isAssetDragActive).toBe(false);
    expect(text.preventDefault).toHaveBeenCalled();
    expect(text.stopPropagation).toHaveBeenCalled();
    state().handleAssetDragOver(dragEvent(["Files"]));
    expect(state().isAssetDragActive).toBe(true);
    const leave = dragEvent(["Files"]);
    state().handleAssetDragLeave(leave);
    expect(state().isAssetDragActive).toBe(false);
    expect(leave.preventDefault).toHaveBeenCalled();
  });

  it("uploads the dropped files of any type and clears the highlight", async () => {
    const { env, state } = setup({ upload_media_asset: storeUploads, list_media_assets: () => [] });
    state().handleAssetDragOver(dragEvent(["Files"]));
    const drop = dragEvent(["Files"], [file("a.png"), file("notes.txt", "text/plain")]);
    state().handleAssetDrop(drop);
    expect(drop.preventDefault).toHaveBeenCalled();
    expect(state().isAssetDragActive).toBe(false);
    await vi.waitFor(() => expect(state().assetNotice).toBe("2 assets uploaded."));
    expect(env.callsOf("upload_media_asset").map((args) => args.fileName)).toEqual(["a.png", "notes.txt"]);
  });
});

describe("deleting an asset", () => {
  it("asks first and does nothing on cancel", async () => {
    const clear = vi.fn();
    const { env, group, state } = setup({ delete_media_asset: () => [] }, { clearSelectedButtonMediaForAsset: clear });
    group.setState({ mediaAssets: [asset("photos/beach.png")] });
    env.confirmAnswer = false;
    await state().removeMediaAsset("photos/beach.png");
    expect(env.confirmMessages).toEqual(['Delete asset "beach.png"? This cannot be undone.']);
    expect(env.calls).toEqual([]);
    expect(clear).not.toHaveBeenCalled();
  });

  it("replaces the list with the remaining assets and clears the asset from the selected key", async () => {
    const answer = deferred<unknown>();
    const clear = vi.fn();
    const { env, group, state } = setup({ delete_media_asset: () => answer.promise }, { clearSelectedButtonMediaForAsset: clear });
    const beach = asset("photos/beach.png");
    group.setState({ mediaAssets: [beach, asset("clip.mp4")], assetError: "Could not load assets." });
    const removal = state().removeMediaAsset(beach.id);
    expect(state()).toMatchObject({ deletingAssetId: beach.id, assetError: "", assetNotice: "" });
    answer.resolve([asset("clip.mp4")]);
    await removal;
    expect(env.callsOf("delete_media_asset")).toEqual([{ assetId: beach.id }]);
    expect(state().mediaAssets.map((item) => item.id)).toEqual(["clip.mp4"]);
    expect(state()).toMatchObject({ assetNotice: "Asset deleted.", deletingAssetId: "" });
    expect(clear).toHaveBeenCalledTimes(1);
    expect(clear).toHaveBeenCalledWith(beach);
  });

  it("takes over the layouts the program stripped of the asset, after the selected key was cleared", async () => {
    const order: string[] = [];
    const { state } = setup(
      { delete_media_asset: () => [] },
      {
        clearSelectedButtonMediaForAsset: () => void order.push("clear"),
        reloadGridLayouts: async () => void order.push("reload"),
      },
    );
    await state().removeMediaAsset("a.png");
    expect(order).toEqual(["clear", "reload"]);
    expect(state()).toMatchObject({ assetNotice: "Asset deleted.", assetError: "" });
  });

  it("reports the delete as done when only the reload of the layouts fails", async () => {
    const { state } = setup({ delete_media_asset: () => [] }, { reloadGridLayouts: () => Promise.reject("busy") });
    await state().removeMediaAsset("a.png");
    expect(state()).toMatchObject({ assetNotice: "Asset deleted.", assetError: "", deletingAssetId: "" });
  });

  it("names an unlisted asset by its id and still clears its media path", async () => {
    const clear = vi.fn();
    const { env, state } = setup({ delete_media_asset: () => [] }, { clearSelectedButtonMediaForAsset: clear });
    await state().removeMediaAsset("gone/x.png");
    expect(env.confirmMessages).toEqual(['Delete asset "gone/x.png"? This cannot be undone.']);
    expect(clear).toHaveBeenCalledWith(expect.objectContaining({ id: "gone/x.png", urlPath: "/media/gone/x.png" }));
  });

  it("keeps the list, the selected key and the layouts on failure", async () => {
    const clear = vi.fn();
    const reload = vi.fn(async () => undefined);
    const { group, state } = setup(
      { delete_media_asset: () => Promise.reject("Asset not found.") },
      { clearSelectedButtonMediaForAsset: clear, reloadGridLayouts: reload },
    );
    group.setState({ mediaAssets: [asset("a.png")], assetNotice: "1 asset uploaded." });
    await state().removeMediaAsset("a.png");
    expect(state()).toMatchObject({ assetError: "Could not delete asset.", assetNotice: "", deletingAssetId: "" });
    expect(state().mediaAssets.map((item) => item.id)).toEqual(["a.png"]);
    expect(clear).not.toHaveBeenCalled();
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("the asset-URL dialog", () => {
  function openPicker(handlers: FakeEnv["handlers"] = {}, links: Partial<ModelLinks> = {}) {
    const context = setup(handlers, links);
    const onSelect = vi.fn();
    context.group.setState({ mediaAssets: [asset("a.png"), asset("b.mp4", "video/mp4")], assetError: "Could not delete asset." });
    context.state().setAssetUrlPickerSearch("old search");
    context.state().openAssetUrlPicker({ title: "Button Background Media", currentValue: "https://example.com/bg.png", onSelect });
    return { ...context, onSelect };
  }
  const isClosed = (state: ReturnType<typeof setup>["state"]) =>
    expect(state()).toMatchObject({ assetUrlPickerTarget: null, assetUrlPickerValue: "", assetUrlPickerSearch: "" });

  it("opens with the field's value, an empty search and no asset error", () => {
    const { state } = openPicker();
    expect(state()).toMatchObject({
      assetUrlPickerValue: "https://example.com/bg.png",
      assetUrlPickerSearch: "",
      assetError: "",
    });
    expect(state().assetUrlPickerTarget?.title).toBe("Button Background Media");
  });

  it("cuts the direct URL to 2048", () => {
    const { state } = openPicker();
    state().setAssetUrlPickerValue("x".repeat(3000));
    expect(state().assetUrlPickerValue).toHaveLength(2048);
  });

  it("hands the trimmed direct URL to the field once and closes", () => {
    const { state, onSelect } = openPicker();
    state().setAssetUrlPickerValue("  https://example.com/new.png  ");
    state().confirmAssetUrlPickerValue();
    expect(onSelect.mock.calls).toEqual([["https://example.com/new.png"]]);
    isClosed(state);
  });

  it("ignores an empty direct URL", () => {
    const { state, onSelect } = openPicker();
    state().setAssetUrlPickerValue("   ");
    state().confirmAssetUrlPickerValue();
    expect(onSelect).not.toHaveBeenCalled();
    expect(state().assetUrlPickerTarget).not.toBeNull();
  });

  it("hands a chosen asset's urlPath to the field once and closes", () => {
    const { state, onSelect } = openPicker();
    state().selectAssetFromPicker(state().mediaAssets[1]);
    expect(onSelect.mock.calls).toEqual([["/media/b.mp4"]]);
    isClosed(state);
  });

  it("uploads from the dialog: after the reload the stored asset goes to the field and the dialog closes", async () => {
    const order: string[] = [];
    const { env, state, onSelect } = openPicker({
      upload_media_asset: (args) => asset(`uploads-${String(args.fileName)}`),
      list_media_assets: () => {
        order.push("reload");
        return [asset("uploads-new.png"), asset("a.png")];
      },
    });
    onSelect.mockImplementation(() => order.push("select"));
    await state().uploadAssetFromPicker([file("new.png")]);
    expect(order).toEqual(["reload", "select"]);
    expect(onSelect.mock.calls).toEqual([["/media/uploads-new.png"]]);
    expect(env.callsOf("upload_media_asset")).toHaveLength(1);
    expect(state()).toMatchObject({ assetNotice: "1 asset uploaded.", isUploadingAssets: false });
    isClosed(state);
  });

  it("writes nothing when the dialog was closed while its upload ran, and keeps the asset", async () => {
    const held = deferred<unknown>();
    const { env, state, onSelect } = openPicker({ upload_media_asset: () => held.promise, list_media_assets: () => [asset("new.png")] });
    const upload = state().uploadAssetFromPicker([file("new.png")]);
    await vi.waitFor(() => expect(env.callsOf("upload_media_asset")).toHaveLength(1));
    state().closeAssetUrlPicker();
    // Opened again for the same field: a dialog of its own, which the earlier upload does not fill.
    const reopened = vi.fn();
    state().openAssetUrlPicker({ title: "Button Background Media", currentValue: "", onSelect: reopened });
    held.resolve(asset("new.png"));
    await upload;
    expect(onSelect).not.toHaveBeenCalled();
    expect(reopened).not.toHaveBeenCalled();
    expect(state().assetUrlPickerTarget?.onSelect).toBe(reopened);
    expect(state()).toMatchObject({ mediaAssets: [asset("new.png")], assetNotice: "1 asset uploaded.", isUploadingAssets: false });
  });

  it("stays open with the asset error when the upload from the dialog fails", async () => {
    const { state, onSelect } = openPicker({ upload_media_asset: () => Promise.reject("too large") });
    await state().uploadAssetFromPicker([file("huge.mp4", "video/mp4")]);
    expect(onSelect).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ assetError: "Could not upload selected assets.", assetNotice: "", isUploadingAssets: false });
    expect(state().assetUrlPickerTarget).not.toBeNull();
  });

  it("closes and empties its fields", () => {
    const { state, onSelect } = openPicker();
    state().setAssetUrlPickerSearch("b");
    state().closeAssetUrlPicker();
    isClosed(state);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("closes before it opens the Assets view", async () => {
    const seen: unknown[] = [];
    const context = openPicker({}, {
      requestViewChange: async (view) => {
        seen.push([view, context.state().assetUrlPickerTarget]);
      },
    });
    await context.state().requestAssetsView();
    expect(seen).toEqual([["assets", null]]);
  });
});
