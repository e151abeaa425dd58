// Page side of the desktop shell's command bridge: the object that the shell injects into
// its own window under the name in shell-bridge.json.
import bridgeNames from "../shell-bridge.json";

interface ShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = (window as unknown as Record<string, ShellBridge | undefined>)[bridgeNames.bridgeObject];
  if (!bridge || typeof bridge.invoke !== "function") {
    return Promise.reject(new Error("Desktop command bridge is unavailable."));
  }
  return bridge.invoke(cmd, args) as Promise<T>;
}
