// The desktop shell's updater: look for a release, then download, verify and install it.
import { invoke } from "../core";

export interface Update {
  version: string;
  rid: number;
}

export const check = (): Promise<Update | null> => invoke<Update | null>("plugin:updater|check", {});

// Progress events are not used by the page; the shell may ignore the channel argument.
export const downloadAndInstall = (update: Update): Promise<void> =>
  invoke<void>("plugin:updater|download_and_install", { rid: update.rid });
