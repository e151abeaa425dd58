// Page side of the desktop shell's command bridge: the objects that the shell injects into
// its own window under the names in shell-bridge.json.
import bridgeNames from "../shell-bridge.json";

interface ShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

interface ShellInternals {
  invokeText(cmd: string, argsText: string): Promise<string>;
  createChannel(onMessage: (message: unknown) => void): number;
  removeChannel(id: number): void;
}

const UNAVAILABLE = "Desktop command bridge is unavailable.";

function injected<T>(name: string): T | undefined {
  return (window as unknown as Record<string, T | undefined>)[name];
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = injected<ShellBridge>(bridgeNames.bridgeObject);
  if (!bridge || typeof bridge.invoke !== "function") return Promise.reject(new Error(UNAVAILABLE));
  return bridge.invoke(cmd, args) as Promise<T>;
}

// A command called with its argument text as it is; resolves with the answer's JSON text.
export function invokeText(cmd: string, argsText: string): Promise<string> {
  const internals = injected<ShellInternals>(bridgeNames.internalsObject);
  if (!internals || typeof internals.invokeText !== "function") return Promise.reject(new Error(UNAVAILABLE));
  return internals.invokeText(cmd, argsText);
}

export interface Channel {
  // The id a command takes as its channel argument.
  id: number;
  close(): void;
}

// A channel on which the shell sends a command's messages (an update's progress, say).
export function createChannel(onMessage: (message: unknown) => void): Channel {
  const internals = injected<ShellInternals>(bridgeNames.internalsObject);
  if (!internals || typeof internals.createChannel !== "function") throw new Error(UNAVAILABLE);
  const id = internals.createChannel(onMessage);
  return { id, close: () => internals.removeChannel(id) };
}
