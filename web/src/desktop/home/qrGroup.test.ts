import { describe, expect, it } from "vitest";
import type { ModelEnv, QrOptions } from "../shared/env";
import { createQrGroup } from "./qrGroup";

// A QR generator whose answers the test settles one by one.
function fakeGenerator() {
  const requests: { text: string; options: QrOptions; resolve(image: string): void; reject(error: unknown): void }[] = [];
  const env = {
    qrToDataUrl: (text: string, options: QrOptions) =>
      new Promise<string>((resolve, reject) => requests.push({ text, options, resolve, reject })),
  } as unknown as ModelEnv;
  return { env, requests };
}

describe("QR dialog", () => {
  it("opens at once in its generating state, then shows the image of the tokenized URL", async () => {
    const { env, requests } = fakeGenerator();
    const qr = createQrGroup(env, () => "ABC123");
    qr.setState({ qrError: "old", qrImageDataUrl: "data:image/png;base64,old" });
    const opening = qr.getState().openQr("Local", "http://127.0.0.1:3875");
    expect(qr.getState()).toMatchObject({
      target: { label: "Local", connectUrl: "http://127.0.0.1:3875/?token=ABC123" },
      isCreatingQr: true,
      qrImageDataUrl: "",
      qrError: "",
    });
    expect(requests).toHaveLength(1);
    expect(requests[0].text).toBe("http://127.0.0.1:3875/?token=ABC123");
    expect(requests[0].options).toEqual({
      width: 320,
      margin: 2,
      color: { dark: "#162334", light: "#ffffff" },
      errorCorrectionLevel: "M",
    });
    requests[0].resolve("data:image/png;base64,QR");
    await opening;
    expect(qr.getState()).toMatchObject({ isCreatingQr: false, qrImageDataUrl: "data:image/png;base64,QR", qrError: "" });
  });

  it.each([
    ["a failure of the generator", "too long", "Could not generate QR code."],
    ["an error raised in the page", new Error("QR module failed to load."), "QR module failed to load."],
  ])("shows %s in the dialog", async (_name, error, text) => {
    const { env, requests } = fakeGenerator();
    const qr = createQrGroup(env, () => "ABC123");
    const opening = qr.getState().openQr("LAN", "http://192.168.1.20:3875");
    requests[0].reject(error);
    await opening;
    expect(qr.getState()).toMatchObject({
      target: { label: "LAN", connectUrl: "http://192.168.1.20:3875/?token=ABC123" },
      isCreatingQr: false,
      qrImageDataUrl: "",
      qrError: text,
    });
  });

  it("stays closed when it was closed while generating", async () => {
    const { env, requests } = fakeGenerator();
    const qr = createQrGroup(env, () => "ABC123");
    const opening = qr.getState().openQr("Local", "http://127.0.0.1:3875");
    qr.getState().closeQr();
    requests[0].resolve("data:image/png;base64,QR");
    await opening;
    expect(qr.getState()).toMatchObject({ target: null, isCreatingQr: false, qrImageDataUrl: "", qrError: "" });
  });

  it("does not show a late image of the address it was opened for before", async () => {
    const { env, requests } = fakeGenerator();
    const qr = createQrGroup(env, () => "ABC123");
    const local = qr.getState().openQr("Local", "http://127.0.0.1:3875");
    qr.getState().closeQr();
    const lan = qr.getState().openQr("LAN", "http://192.168.1.20:3875");
    requests[0].resolve("data:image/png;base64,LOCAL");
    await local;
    expect(qr.getState()).toMatchObject({ isCreatingQr: true, qrImageDataUrl: "" });
    requests[1].resolve("data:image/png;base64,LAN");
    await lan;
    expect(qr.getState()).toMatchObject({ target: { label: "LAN" }, isCreatingQr: false, qrImageDataUrl: "data:image/png;base64,LAN" });
  });

  it("uses the token at the moment it opens", () => {
    const { env, requests } = fakeGenerator();
    let token = "ABC123";
    const qr = createQrGroup(env, () => token);
    void qr.getState().openQr("Local", "http://127.0.0.1:3875");
    token = "ZX98QW";
    void qr.getState().openQr("Local", "http://127.0.0.1:3875");
    expect(requests.map((request) => request.text)).toEqual([
      "http://127.0.0.1:3875/?token=ABC123",
      "http://127.0.0.1:3875/?token=ZX98QW",
    ]);
  });

  it("closing clears the target, the image, the error and the flag", async () => {
    const { env, requests } = fakeGenerator();
    const qr = createQrGroup(env, () => "ABC123");
    const opening = qr.getState().openQr("Local", "http://127.0.0.1:3875");
    requests[0].resolve("data:image/png;base64,QR");
    await opening;
    qr.setState({ qrError: "x" });
    qr.getState().closeQr();
    expect(qr.getState()).toMatchObject({ target: null, isCreatingQr: false, qrImageDataUrl: "", qrError: "" });
  });
});
