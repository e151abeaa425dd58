// The Assets view's record and the asset-URL dialog's record, made from the assets group and
// the server's address.
import type { ServerInfoPayload } from "../shared/types";
import { assetPickerCandidates, filterAssets } from "./assetRules";
import type { AssetsGroupState } from "./assetsGroup";

export interface AssetsRecordInputs {
  assets: AssetsGroupState;
  // Of the server group: the address that the previews load the media from.
  server: { serverInfo: ServerInfoPayload | null };
}

export function assetsRecord({ assets, server }: AssetsRecordInputs) {
  return {
    isLoadingAssets: assets.isLoadingAssets,
    isUploadingAssets: assets.isUploadingAssets,
    refreshAssets: assets.loadMediaAssets,
    assetSearchQuery: assets.assetSearchQuery,
    setAssetSearchQuery: assets.setAssetSearchQuery,
    assetTypeFilter: assets.assetTypeFilter,
    setAssetTypeFilter: assets.setAssetTypeFilter,
    assetSortOrder: assets.assetSortOrder,
    setAssetSortOrder: assets.setAssetSortOrder,
    isAssetDragActive: assets.isAssetDragActive,
    handleAssetDragOver: assets.handleAssetDragOver,
    handleAssetDragLeave: assets.handleAssetDragLeave,
    handleAssetDrop: assets.handleAssetDrop,
    handleAssetFilesSelected: assets.handleAssetFilesSelected,
    filteredAssets: filterAssets(assets.mediaAssets, assets.assetSearchQuery, assets.assetTypeFilter, assets.assetSortOrder),
    mediaAssets: assets.mediaAssets,
    localServerBase: server.serverInfo?.localUrl ?? "",
    removeMediaAsset: assets.removeMediaAsset,
    deletingAssetId: assets.deletingAssetId,
    assetNotice: assets.assetNotice,
    assetError: assets.assetError,
  };
}
export type AssetsViewProps = ReturnType<typeof assetsRecord>;

export function assetUrlPickerRecord({ assets, server }: AssetsRecordInputs, requestAssetsView: () => Promise<void>) {
  return {
    target: assets.assetUrlPickerTarget,
    assetUrlPickerValue: assets.assetUrlPickerValue,
    setAssetUrlPickerValue: assets.setAssetUrlPickerValue,
    confirmAssetUrlPickerValue: assets.confirmAssetUrlPickerValue,
    assetUrlPickerSearch: assets.assetUrlPickerSearch,
    setAssetUrlPickerSearch: assets.setAssetUrlPickerSearch,
    pickerUploadRef: assets.pickerUploadRef,
    isUploadingAssets: assets.isUploadingAssets,
    closeAssetUrlPicker: assets.closeAssetUrlPicker,
    requestAssetsView,
    uploadAssetFromPicker: assets.uploadAssetFromPicker,
    assetUrlPickerCandidates: assetPickerCandidates(assets.mediaAssets, assets.assetUrlPickerSearch),
    mediaAssets: assets.mediaAssets,
    localServerBase: server.serverInfo?.localUrl ?? "",
    selectAssetFromPicker: assets.selectAssetFromPicker,
  };
}
export type AssetUrlPickerModalProps = ReturnType<typeof assetUrlPickerRecord>;
