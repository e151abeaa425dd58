// QR dialog group: the connect URL of a server address with the token, drawn as a PNG by the
// QR generator, which loads on first use.
import { createStore, type StoreApi } from "zustand/vanilla";
import { buildConnectUrl } from "../../lib/token";
import { failureText, type ModelEnv, type QrOptions } from "../shared/env";

export interface QrTarget {
  label: string;
  connectUrl: string;
}

export interface QrGroupState {
  target: QrTarget | null;
  isCreatingQr: boolean;
  qrImageDataUrl: string;
  qrError: string;
  openQr(label: string, url: string): Promise<void>;
  closeQr(): void;
}

export type QrGroup = StoreApi<QrGroupState>;

export const QR_OPTIONS: QrOptions = {
  width: 320,
  margin: 2,
  color: { dark: "#162334", light: "#ffffff" },
  errorCorrectionLevel: "M",
};

export function createQrGroup(env: ModelEnv, qrToken: () => string): QrGroup {
  return createStore<QrGroupState>()((set, get) => ({
    target: null,
    isCreatingQr: false,
    qrImageDataUrl: "",
    qrError: "",

    openQr: async (label, url) => {
      let target: QrTarget;
      try {
        target = { label, connectUrl: buildConnectUrl(url, qrToken()) };
      } catch (error) {
        set({ target: { label, connectUrl: url }, isCreatingQr: false, qrImageDataUrl: "", qrError: failureText(error, "Could not generate QR code.") });
        return;
      }
      set({ target, isCreatingQr: true, qrError: "", qrImageDataUrl: "" });
      // A dialog closed or opened for another address meanwhile keeps its own state.
      const current = () => get().target === target;
      try {
        const image = await env.qrToDataUrl(target.connectUrl, QR_OPTIONS);
        if (current()) set({ qrImageDataUrl: image });
      } catch (error) {
        if (current()) set({ qrError: failureText(error, "Could not generate QR code.") });
      } finally {
        if (current()) set({ isCreatingQr: false });
      }
    },

    closeQr: () => set({ target: null, qrImageDataUrl: "", qrError: "", isCreatingQr: false }),
  }));
}
