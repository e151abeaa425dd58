// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import bridgeNames from "../../shell-bridge.json";
import { downloadAndInstall } from "./index";

const globals = window as unknown as Record<string, unknown>;

// The two objects the shell injects: calls are logged, channels kept by id.
function fakeShell(answer: () => Promise<unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const channels = new Map<number, (message: unknown) => void>();
  globals[bridgeNames.bridgeObject] = {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      return answer();
    },
  };
  globals[bridgeNames.internalsObject] = {
    createChannel: (onMessage: (message: unknown) => void) => {
      channels.set(41, onMessage);
      return 41;
    },
    removeChannel: (id: number) => channels.delete(id),
  };
  return { calls, channels };
}

afterEach(() => {
  delete globals[bridgeNames.bridgeObject];
  delete globals[bridgeNames.internalsObject];
});

describe("downloadAndInstall", () => {
  it("sends the update's handle with a progress channel, ignores the progress and closes the channel", async () => {
    const shell = fakeShell(async () => {
      shell.channels.get(41)?.({ event: "Progress", data: { chunkLength: 10 } });
      return null;
    });
    await downloadAndInstall({ version: "1.2.0", rid: 7 });
    expect(shell.calls).toEqual([["plugin:updater|download_and_install", { rid: 7, onEvent: 41 }]]);
    expect(shell.channels.size).toBe(0);
  });

  it("closes the channel when the shell refuses", async () => {
    const shell = fakeShell(() => Promise.reject("The update's signature is not valid"));
    await expect(downloadAndInstall({ version: "1.2.0", rid: 7 })).rejects.toBe("The update's signature is not valid");
    expect(shell.channels.size).toBe(0);
  });

  it("calls nothing without the shell's channels", async () => {
    const shell = fakeShell(async () => null);
    delete globals[bridgeNames.internalsObject];
    await expect(downloadAndInstall({ version: "1.2.0", rid: 7 })).rejects.toThrow("Desktop command bridge is unavailable.");
    expect(shell.calls).toEqual([]);
  });
});
