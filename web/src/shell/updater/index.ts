// The desktop shell's updater: look for a release, then download, verify and install it.
import { createChannel, invoke } from "../core";

export interface Update {
  version: string;
  rid: number;
}

export const check = (): Promise<Update | null> => invoke<Update | null>("plugin:updater|check", {});

// The update's handle and a progress channel; the page ignores the progress.
export async function downloadAndInstall(update: Update): Promise<void> {
  const progress = createChannel(() => undefined);
  try {
    await invoke<void>("plugin:updater|download_and_install", { rid: update.rid, onEvent: progress.id });
  } finally {
    progress.close();
  }
}
