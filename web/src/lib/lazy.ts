// Modules of the page that load on first use, each in a chunk of its own.
export const loadShellApp = () => import("../shell/app");
export const loadShellAutostart = () => import("../shell/autostart");
export const loadShellUpdater = () => import("../shell/updater");
export const loadQrCode = () => import("qrcode");
