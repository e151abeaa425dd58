// The desktop shell's updater: look for a release, then download, verify and install it.
import bridgeNames from "../../shell-bridge.json";
import { invoke } from "../core";

export interface Update {
  version: string;
  rid: number;
}

interface ShellInternals {
  createChannel(onMessage: (message: unknown) => void): number;
  removeChannel(id: number): void;
}

export const check = (): Promise<Update | null> => invoke<Update | null>("plugin:updater|check", {});

// Progress reaches the page through a channel of the shell; the page ignores its events.
export async function downloadAndInstall(update: Update): Promise<void> {
  const internals = (window as unknown as Record<string, ShellInternals | undefined>)[bridgeNames.internalsObject];
  const channel = internals && typeof internals.createChannel === "function" ? internals.createChannel(() => undefined) : null;
  try {
    await invoke<void>("plugin:updater|download_and_install", channel === null ? { rid: update.rid } : { rid: update.rid, onEvent: channel });
  } finally {
    if (channel !== null) internals?.removeChannel(channel);
  }
}
