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

// Calls a command with its argument JSON text as it is; resolves with the answer's JSON text.
export async function invokeCommandText(name: string, argsText: string): Promise<string> {
  const { invokeText } = await import("../shell/core");
  return invokeText(name, argsText);
}
