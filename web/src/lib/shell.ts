// Role detection and the desktop command path. The command bridge itself is a separate
// module, loaded on the first call.
import bridgeNames from "../shell-bridge.json";

export function isDesktopShell(): boolean {
  if (typeof window === "undefined") return false;
  return bridgeNames.bridgeObject in window || bridgeNames.internalsObject in window;
}

// Resolves with the command's JSON result; rejects with the command's error text.
export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invoke } = await import("../shell/core");
  return invoke<T>(name, args);
}

let loadedCore: typeof import("../shell/core") | null = null;

// Calls a command with its argument JSON text as it is; resolves with the answer's JSON text.
// Once the bridge module is loaded the call goes out at once, within this call.
export function invokeCommandText(name: string, argsText: string): Promise<string> {
  if (loadedCore) return loadedCore.invokeText(name, argsText);
  return import("../shell/core").then((core) => {
    loadedCore = core;
    return core.invokeText(name, argsText);
  });
}
