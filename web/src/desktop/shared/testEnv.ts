// A fake ModelEnv for testing the model's groups as plain stores: desktop commands answered by
// a handler table with a log of every call, shell services with a log, and fakes for the QR
// generator, clipboard, confirmation dialog, window close, file reading, clock and UI store.
import { create } from "zustand";
import type { FoundUpdate, ModelEnv, QrOptions, ShellServices } from "./env";
import type { UiState, UiStoreApi } from "./uiStore";

// Answers one desktop command. A throw (or a rejected promise) is the command's failure;
// desktop commands fail with plain text, so throw a string to play one.
export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface CommandCall {
  name: string;
  args: Record<string, unknown>;
}

export interface FakeEnv extends ModelEnv {
  // Mutable: tests add, replace or remove handlers at any time.
  handlers: Record<string, CommandHandler>;
  calls: CommandCall[];
  // The arguments of every call of one command, in call order.
  callsOf(name: string): Record<string, unknown>[];
  // The answer of the next confirmation dialogs; a function sees the message.
  confirmAnswer: boolean | ((message: string) => boolean);
  confirmMessages: string[];
  // How often the page asked to close the window.
  windowCloses: number;
  clipboardWrites: string[];
  clipboardFails: boolean;
  // What readFile answers for a file; by default a data URL of the file's type and name.
  readFileAs: (file: Blob) => Promise<string>;
  shellCalls: string[];
  autostartEnabled: boolean;
  qrRequests: { text: string; options: QrOptions }[];
  // The clock that now() reads; tests move it by hand.
  clock: number;
}

export interface FakeEnvOptions {
  handlers?: Record<string, CommandHandler>;
  shell?: Partial<ShellServices>;
  clock?: number;
}

// Copies a value as the command bridge's JSON transport would, so a group never shares
// objects with a test's fixtures.
function overTheBridge(value: unknown): unknown {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function defaultReadFile(file: Blob): Promise<string> {
  const name = "name" in file ? String((file as File).name) : "blob";
  return Promise.resolve(`data:${file.type || "application/octet-stream"};base64,${btoa(encodeURIComponent(name))}`);
}

export function createFakeUiStore(): UiStoreApi {
  return create<UiState>()((set) => ({
    activeView: "home",
    themeMode: "light",
    setActiveView: (view) => set({ activeView: view }),
    toggleThemeMode: () => set((state) => ({ themeMode: state.themeMode === "dark" ? "light" : "dark" })),
  }));
}

export function createFakeEnv(options: FakeEnvOptions = {}): FakeEnv {
  const fake: FakeEnv = {
    handlers: { ...options.handlers },
    calls: [],
    callsOf: (name) => fake.calls.filter((call) => call.name === name).map((call) => call.args),
    confirmAnswer: true,
    confirmMessages: [],
    windowCloses: 0,
    clipboardWrites: [],
    clipboardFails: false,
    readFileAs: defaultReadFile,
    shellCalls: [],
    autostartEnabled: false,
    qrRequests: [],
    clock: options.clock ?? 1_700_000_000_000,

    invoke: <T>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
      fake.calls.push({ name, args: overTheBridge(args) as Record<string, unknown> });
      const handler = fake.handlers[name];
      if (!handler) return Promise.reject(`Unknown command ${name}.`);
      try {
        return Promise.resolve(handler(args)).then((value) => overTheBridge(value) as T);
      } catch (error) {
        return Promise.reject(error);
      }
    },

    // The same handlers, with the arguments and the answer as the bridge's JSON texts.
    invokeText: (name, argsText) =>
      fake.invoke(name, JSON.parse(argsText) as Record<string, unknown>).then((value) => JSON.stringify(value ?? null)),

    shell: {
      autostartIsEnabled: async () => {
        fake.shellCalls.push("autostart.isEnabled");
        return fake.autostartEnabled;
      },
      autostartEnable: async () => {
        fake.shellCalls.push("autostart.enable");
        fake.autostartEnabled = true;
      },
      autostartDisable: async () => {
        fake.shellCalls.push("autostart.disable");
        fake.autostartEnabled = false;
      },
      appVersion: async () => {
        fake.shellCalls.push("app.version");
        return "0.0.0-test";
      },
      updaterCheck: async (): Promise<FoundUpdate | null> => {
        fake.shellCalls.push("updater.check");
        return null;
      },
      updaterDownloadAndInstall: async () => {
        fake.shellCalls.push("updater.downloadAndInstall");
      },
      ...options.shell,
    },

    qrToDataUrl: async (text, qrOptions) => {
      fake.qrRequests.push({ text, options: qrOptions });
      return `data:image/png;base64,${btoa(encodeURIComponent(text))}`;
    },

    writeClipboard: async (text) => {
      if (fake.clipboardFails) throw "refused";
      fake.clipboardWrites.push(text);
    },

    confirm: (message) => {
      fake.confirmMessages.push(message);
      return typeof fake.confirmAnswer === "function" ? fake.confirmAnswer(message) : fake.confirmAnswer;
    },

    closeWindow: () => {
      fake.windowCloses += 1;
    },

    readFile: (file) => fake.readFileAs(file),
    now: () => fake.clock,
    ui: createFakeUiStore(),
  };
  return fake;
}

// A promise with its settle functions, to hold a command's answer while a test looks at the
// state in between.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}
