// Assets group: the media library, its search, filter and order, uploads (by file input or
// drop), deletion, and the asset-URL dialog that the layout editor opens for a URL field.
import type { DragEvent, RefObject } from "react";
import { createRef } from "react";
import { createStore, type StoreApi } from "zustand/vanilla";
import { cutText } from "../../lib/text";
import { failureText, type ModelEnv } from "../shared/env";
import type { ModelLinks } from "../shared/links";
import type { AssetSortOrder, AssetTypeFilter } from "./assetRules";
import type { AssetUrlPickerTarget, MediaAsset } from "../shared/types";

export interface AssetsGroupState {
  mediaAssets: MediaAsset[];
  isLoadingAssets: boolean;
  isUploadingAssets: boolean;
  deletingAssetId: string;
  assetSearchQuery: string;
  assetTypeFilter: AssetTypeFilter;
  assetSortOrder: AssetSortOrder;
  isAssetDragActive: boolean;
  assetNotice: string;
  assetError: string;
  assetUrlPickerTarget: AssetUrlPickerTarget | null;
  assetUrlPickerValue: string;
  assetUrlPickerSearch: string;
  pickerUploadRef: RefObject<HTMLInputElement | null>;
  loadMediaAssets(): Promise<void>;
  setAssetSearchQuery(text: string): void;
  setAssetTypeFilter(filter: AssetTypeFilter): void;
  setAssetSortOrder(order: AssetSortOrder): void;
  uploadMediaFiles(files: File[]): Promise<MediaAsset[]>;
  handleAssetFilesSelected(files: FileList | File[] | null): Promise<void>;
  handleAssetDragOver(event: DragEvent): void;
  handleAssetDragLeave(event: DragEvent): void;
  handleAssetDrop(event: DragEvent): void;
  removeMediaAsset(id: string): Promise<void>;
  uploadAssetsThen(files: FileList | File[] | null, apply: (asset: MediaAsset) => void): Promise<boolean>;
  openAssetUrlPicker(target: AssetUrlPickerTarget): void;
  setAssetUrlPickerValue(text: string): void;
  setAssetUrlPickerSearch(text: string): void;
  confirmAssetUrlPickerValue(): void;
  selectAssetFromPicker(asset: MediaAsset): void;
  uploadAssetFromPicker(files: FileList | File[] | null): Promise<void>;
  closeAssetUrlPicker(): void;
  requestAssetsView(): Promise<void>;
}

export type AssetsGroup = StoreApi<AssetsGroupState>;

// The asset-URL dialog's field keeps at most this many characters.
export const ASSET_URL_MAX_LENGTH = 2048;

function readCount(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

function readAsset(value: unknown): MediaAsset {
  const item = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    id: String(item.id ?? ""),
    fileName: String(item.fileName ?? ""),
    folderPath: String(item.folderPath ?? ""),
    urlPath: String(item.urlPath ?? ""),
    mimeType: String(item.mimeType ?? ""),
    sizeBytes: readCount(item.sizeBytes),
    modifiedMs: readCount(item.modifiedMs),
  };
}

function readAssets(value: unknown): MediaAsset[] {
  if (!Array.isArray(value)) return [];
  return value.filter((item) => typeof item === "object" && item !== null).map(readAsset);
}

// The record of a deleted asset that the list did not hold: its urlPath is "/media/" and its id.
function assetForId(id: string): MediaAsset {
  return readAsset({ id, fileName: id.split("/").pop(), urlPath: `/media/${id}` });
}

function fileList(files: FileList | File[] | null): File[] {
  return files ? Array.from(files) : [];
}

function uploadedNotice(count: number): string {
  return count === 1 ? "1 asset uploaded." : `${count} assets uploaded.`;
}

function hasFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types;
  return types ? Array.from(types).includes("Files") : false;
}

export function createAssetsGroup(env: ModelEnv, links: ModelLinks): AssetsGroup {
  // Uploads queued or running, and the last of them, which the next one waits for; the assets
  // stored since the run of queued uploads began, which the notice counts.
  let uploadsQueued = 0;
  let lastUpload: Promise<unknown> = Promise.resolve();
  let storedInRun = 0;

  return createStore<AssetsGroupState>()((set, get) => {
    const uploadBatch = async (files: File[], apply: (asset: MediaAsset) => void): Promise<boolean> => {
      // The failure of an upload queued before this one, which the reload must not wipe.
      const earlierError = get().assetError;
      try {
        const stored = await get().uploadMediaFiles(files);
        storedInRun += stored.length;
        await get().loadMediaAssets();
        if (stored[0]) apply(stored[0]);
        set({ assetNotice: uploadedNotice(storedInRun), assetError: earlierError || get().assetError });
        return true;
      } catch (error) {
        set({ assetError: failureText(error, "Could not upload selected assets."), assetNotice: "" });
        return false;
      }
    };

    return {
      mediaAssets: [],
      isLoadingAssets: false,
      isUploadingAssets: false,
      deletingAssetId: "",
      assetSearchQuery: "",
      assetTypeFilter: "all",
      assetSortOrder: "newest",
      isAssetDragActive: false,
      assetNotice: "",
      assetError: "",
      assetUrlPickerTarget: null,
      assetUrlPickerValue: "",
      assetUrlPickerSearch: "",
      pickerUploadRef: createRef<HTMLInputElement>(),

      loadMediaAssets: async () => {
        set({ isLoadingAssets: true });
        try {
          set({ mediaAssets: readAssets(await env.invoke("list_media_assets")), assetError: "" });
        } catch (error) {
          set({ assetError: failureText(error, "Could not load assets.") });
        } finally {
          set({ isLoadingAssets: false });
        }
      },

      setAssetSearchQuery: (text) => set({ assetSearchQuery: text }),
      setAssetTypeFilter: (filter) => set({ assetTypeFilter: filter }),
      setAssetSortOrder: (order) => set({ assetSortOrder: order }),

      // One file after another; the first failure ends the run and what was stored stays.
      uploadMediaFiles: async (files) => {
        const stored: MediaAsset[] = [];
        for (const file of files) {
          const dataUrl = await env.readFile(file);
          stored.push(readAsset(await env.invoke("upload_media_asset", { fileName: file.name, dataUrl, folderPath: null })));
        }
        return stored;
      },

      // Uploads the files, reloads the list and hands the first stored asset to apply. The
      // notice and error are the Assets view's. Files that arrive while an upload runs (a drop,
      // an Upload of another field) wait for it and are uploaded next, so uploads never overlap
      // and none is refused. A run of queued uploads clears the lines only when it begins, so
      // a failure stays shown while the uploads queued behind it go on, and its notice counts
      // every asset the run stored.
      uploadAssetsThen: (files, apply) => {
        const chosen = fileList(files);
        if (chosen.length === 0) return Promise.resolve(false);
        if (uploadsQueued === 0) {
          storedInRun = 0;
          set({ isUploadingAssets: true, assetError: "", assetNotice: "" });
        }
        uploadsQueued += 1;
        const run = lastUpload
          .then(() => uploadBatch(chosen, apply))
          .finally(() => {
            uploadsQueued -= 1;
            if (uploadsQueued === 0) set({ isUploadingAssets: false });
          });
        lastUpload = run;
        return run;
      },

      handleAssetFilesSelected: async (files) => {
        await get().uploadAssetsThen(files, () => undefined);
      },

      handleAssetDragOver: (event) => {
        event.preventDefault();
        event.stopPropagation();
        if (hasFiles(event) && !get().isAssetDragActive) set({ isAssetDragActive: true });
      },

      handleAssetDragLeave: (event) => {
        event.preventDefault();
        event.stopPropagation();
        set({ isAssetDragActive: false });
      },

      handleAssetDrop: (event) => {
        event.preventDefault();
        event.stopPropagation();
        set({ isAssetDragActive: false });
        void get().handleAssetFilesSelected(event.dataTransfer ? Array.from(event.dataTransfer.files) : []);
      },

      removeMediaAsset: async (id) => {
        const listed = get().mediaAssets.find((asset) => asset.id === id);
        if (!env.confirm(`Delete asset "${listed?.fileName ?? id}"? This cannot be undone.`)) return;
        set({ deletingAssetId: id, assetError: "", assetNotice: "" });
        try {
          const remaining = readAssets(await env.invoke("delete_media_asset", { assetId: id }));
          set({ mediaAssets: remaining, assetNotice: "Asset deleted." });
          links.clearSelectedButtonMediaForAsset(listed ?? assetForId(id));
          // The program removed the asset's references from the stored layouts; the working copy
          // takes them over (keeping unsaved edits), so that its next save does not bring them
          // back. The delete itself has succeeded whatever this load gives.
          await links.reloadGridLayouts().catch(() => undefined);
        } catch (error) {
          set({ assetError: failureText(error, "Could not delete asset.") });
        } finally {
          set({ deletingAssetId: "" });
        }
      },

      openAssetUrlPicker: (target) =>
        set({
          assetUrlPickerTarget: target,
          assetUrlPickerValue: cutText(String(target.currentValue ?? ""), ASSET_URL_MAX_LENGTH),
          assetUrlPickerSearch: "",
          assetError: "",
        }),

      setAssetUrlPickerValue: (text) => set({ assetUrlPickerValue: cutText(text, ASSET_URL_MAX_LENGTH) }),
      setAssetUrlPickerSearch: (text) => set({ assetUrlPickerSearch: text }),

      confirmAssetUrlPickerValue: () => {
        const { assetUrlPickerTarget: target, assetUrlPickerValue } = get();
        const value = assetUrlPickerValue.trim();
        if (!target || value === "") return;
        get().closeAssetUrlPicker();
        target.onSelect(value);
      },

      selectAssetFromPicker: (asset) => {
        const target = get().assetUrlPickerTarget;
        if (!target) return;
        get().closeAssetUrlPicker();
        target.onSelect(asset.urlPath);
      },

      // The stored asset goes to the field only while the dialog that started the upload is still
      // open; a dialog closed meanwhile (Escape, backdrop, Close) writes nothing, and the asset
      // stays in the library.
      uploadAssetFromPicker: async (files) => {
        const target = get().assetUrlPickerTarget;
        if (!target) return;
        await get().uploadAssetsThen(files, (asset) => {
          if (get().assetUrlPickerTarget !== target) return;
          get().closeAssetUrlPicker();
          target.onSelect(asset.urlPath);
        });
      },

      closeAssetUrlPicker: () => set({ assetUrlPickerTarget: null, assetUrlPickerValue: "", assetUrlPickerSearch: "" }),

      requestAssetsView: async () => {
        get().closeAssetUrlPicker();
        await links.requestViewChange("assets");
      },
    };
  });
}
