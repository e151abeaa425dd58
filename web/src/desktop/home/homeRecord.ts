// The Home view's record and the QR dialog's record, made from the server and QR groups.
import { formatSyncTime } from "../shared/time";
import type { QrGroupState } from "./qrGroup";
import { tokenView, type ServerGroupState } from "./serverGroup";

export interface HomeRecordInputs {
  server: ServerGroupState;
  qr: QrGroupState;
}

export function homeRecord({ server, qr }: HomeRecordInputs) {
  const token = tokenView(server.serverInfo, server.customToken, server.isTokenBusy);
  return {
    apiBase: server.serverInfo?.localUrl ?? "",
    serverInfo: server.serverInfo,
    lastSyncedAt: formatSyncTime(server.lastSyncMs),
    homeNotice: server.homeNotice,
    homeError: server.homeError,
    customToken: server.customToken,
    setCustomToken: server.setCustomToken,
    handleTokenAction: server.handleTokenAction,
    tokenActionDisabled: token.tokenActionDisabled,
    tokenActionLabel: token.tokenActionLabel,
    tokenNotice: server.tokenNotice,
    tokenError: server.tokenError,
    openQr: qr.openQr,
    copyToClipboard: server.copyToClipboard,
  };
}
export type HomeViewProps = ReturnType<typeof homeRecord>;

export function qrRecord({ qr }: Pick<HomeRecordInputs, "qr">) {
  return {
    target: qr.target,
    isCreatingQr: qr.isCreatingQr,
    qrImageDataUrl: qr.qrImageDataUrl,
    qrError: qr.qrError,
    closeQr: qr.closeQr,
  };
}
export type QrModalProps = ReturnType<typeof qrRecord>;
