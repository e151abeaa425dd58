// Shared pieces of the end-to-end tests: condition waits, servers on ports of their own, an X
// server of the test's own, the real desktop window driven through WebKitWebDriver, the program
// headless, and the step runner.
import { execFile, spawn } from "node:child_process";
import { createRequire } from "node:module";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// VONTRE_E2E_WEB_DIST points the LAN server at another web build (the window always shows
// the build embedded in the binary).
export const webDist = process.env.VONTRE_E2E_WEB_DIST ? resolve(process.env.VONTRE_E2E_WEB_DIST) : join(root, "web/dist");
export const artifacts = join(root, "test-artifacts");

// Generous: on a busy 2-core machine WebKit and Chromium start slowly.
export const WAIT_MS = 20000;

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The user variables in the data directory's variables.json, name to value ({} before the
// program has written the file).
export function readUserVariables(home) {
  try {
    const entries = JSON.parse(readFileSync(join(home.appDir, "variables.json"), "utf8")).userVariables ?? [];
    return Object.fromEntries(entries.map((entry) => [entry.name, entry.value]));
  } catch {
    return {};
  }
}

export async function waitFor(what, check, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

// A TCP port no socket had bound when asked (while every port is in use, the next one that comes
// free). Any other process can take it before a server binds it: only startOnOwnPort uses it.
function unboundPort() {
  return waitFor("an unbound port", () =>
    new Promise((done, fail) => {
      const server = createServer();
      server.once("error", (error) => (error.code === "EADDRINUSE" ? done(null) : fail(error)));
      server.listen(0, "127.0.0.1", () => {
        const { port } = server.address();
        server.close(() => done(port));
      });
    }),
  );
}

// What a start resolves with when its server could not bind its port: another process had it.
export const PORT_TAKEN = Symbol("port taken");

// Calls `start(port)` on a new unbound port while it resolves with PORT_TAKEN (having ended what
// it started), at most `attempts` times; resolves with what the last call gave.
export async function startOnOwnPort(start, attempts = 50) {
  for (let attempt = 1; ; attempt += 1) {
    const started = await start(await unboundPort());
    if (started !== PORT_TAKEN) return started;
    if (attempt === attempts) throw new Error(`${attempts} ports in a row were taken by other processes`);
  }
}

// Whether process `pid` holds a socket listening on TCP `port`. Once it does, no other process
// can listen on the port or take connections to it.
function holdsListener(pid, port) {
  const listeners = socketInodesOfPort(port, LISTEN);
  return pid !== null && listeners.size > 0 && openDescriptors(pid).some((d) => listeners.has(/^socket:\[(\d+)\]$/.exec(d.target)?.[1]));
}

// Resolves once process `pid()` holds the listener on `port`, or with PORT_TAKEN when
// `refused()` gives it; `refused()` gives null while the start goes on, or the text of any
// other failure, which is thrown.
async function listening(what, pid, port, refused) {
  const outcome = await waitFor(what, () => refused() ?? (holdsListener(pid(), port) ? "listening" : null));
  if (outcome !== "listening" && outcome !== PORT_TAKEN) throw new Error(outcome);
  return outcome;
}

// From the program's standard error: PORT_TAKEN when its LAN server could not bind its port, the
// line when the server failed otherwise, else null (also while the line is not whole yet).
function lanServerRefusal(stderr) {
  const reason = /^vontre LAN server failed: (.*)\n/m.exec(stderr)?.[1];
  if (reason === undefined) return null;
  return reason === "Address already in use" ? PORT_TAKEN : `vontre LAN server failed: ${reason}`;
}

// The same for the web engine's inspector server (a GLib warning).
function inspectorRefusal(stderr) {
  const line = /Failed to start remote inspector server on .*(?=\n)/.exec(stderr)?.[0];
  if (!line) return null;
  return line.endsWith(": Address already in use") ? PORT_TAKEN : line;
}

export function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

// The binary argument and the web build every test needs; ends the run with status 2 otherwise.
export function requireInputs(usage) {
  const binary = process.argv[2] ? resolve(process.argv[2]) : "";
  if (!binary || !existsSync(binary)) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  if (!existsSync(join(webDist, "index.html"))) {
    console.error(`web build missing: ${webDist}/index.html (run npm --prefix web run build)`);
    process.exit(2);
  }
  mkdirSync(artifacts, { recursive: true });
  return binary;
}

// An X server on a display it picks itself, so parallel runs never share a screen.
export function startXvfb() {
  return new Promise((done, fail) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1400x1000x24"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    xvfb.once("error", fail);
    xvfb.once("exit", (code) => fail(new Error(`Xvfb ended with ${code}`)));
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done({ process: xvfb, display: `:${text.trim()}` });
    });
  });
}

// The top-level windows of a display as {id, title, width, height}, read with xwininfo.
export function topLevelWindows(display) {
  return new Promise((done, fail) => {
    execFile("xwininfo", ["-display", display, "-root", "-children"], (error, stdout) => {
      if (error) return fail(error);
      const windows = [];
      for (const line of stdout.split("\n")) {
        const match = /^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]/.exec(line);
        if (match) windows.push({ id: match[1], title: match[2], width: Number(match[3]), height: Number(match[4]) });
      }
      done(windows);
    });
  });
}

// Prepares the close of window `id` on `display` as a window manager's close button does it:
// a WM_DELETE_WINDOW client message (GTK's delete-event), sent through Xlib from python3.
// Resolves, once python3 is ready, with the function that sends it (at once, so a test can
// close the window within a short time of its last step).
export function prepareDeleteWindow(display, id) {
  const script = `
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(sys.argv[1].encode())
if not d: sys.exit("cannot open display " + sys.argv[1])
event = ClientMessage()
event.type = 33  # ClientMessage
event.window = int(sys.argv[2], 16)
event.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
event.format = 32
event.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
print("ready", flush=True)
sys.stdin.readline()
x.XSendEvent(d, event.window, 0, 0, ctypes.byref(event))
x.XFlush(d)
x.XCloseDisplay(d)
`;
  const child = spawn("python3", ["-c", script, display, id], { stdio: ["pipe", "pipe", "pipe"] });
  let errors = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    errors += chunk;
  });
  const exited = new Promise((done, fail) =>
    child.once("exit", (code) => (code === 0 ? done() : fail(new Error(`the delete event's sender ended with ${code}: ${errors}`)))),
  );
  return new Promise((done, fail) => {
    exited.catch(fail);
    child.stdout.once("data", () =>
      done(() => {
        child.stdin.end("\n");
        return exited;
      }),
    );
  });
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The ids of the processes whose parent is `pid`, read from /proc.
function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // pid (comm) state ppid ...; comm may hold spaces and parentheses.
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) children.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return children;
}

// A process's name (comm, cut to 15 bytes by the kernel); empty once it ended.
export function processName(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
  } catch {
    return "";
  }
}

// The open descriptors of a process beyond the standard streams as {fd, target, closeOnExec}
// (target as /proc shows it: a path, "socket:[inode]", "pipe:[inode]", ...).
export function openDescriptors(pid) {
  const found = [];
  let entries = [];
  try {
    entries = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return found;
  }
  for (const entry of entries) {
    const fd = Number(entry);
    if (fd < 3) continue;
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${entry}`);
      const flags = /^flags:\s*([0-7]+)/m.exec(readFileSync(`/proc/${pid}/fdinfo/${entry}`, "utf8"))[1];
      found.push({ fd, target, closeOnExec: (parseInt(flags, 8) & 0o2000000) !== 0 });
    } catch {
      // Closed while we looked.
    }
  }
  return found;
}

// The processes below `pid` as {pid, name}.
export function descendantsOf(pid) {
  const found = [];
  for (let parents = [pid]; parents.length > 0; ) {
    const children = parents.flatMap(childrenOf);
    found.push(...children.map((child) => ({ pid: child, name: processName(child) })));
    parents = children;
  }
  return found;
}

const LISTEN = "0A";

// The inodes of the TCP sockets whose local port is `port` (a listener and the connections it
// accepted), from /proc/net/tcp and tcp6; with `state`, those in that state only (as the tables
// write it: "0A" listening).
export function socketInodesOfPort(port, state = null) {
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let lines = [];
    try {
      lines = readFileSync(table, "utf8").trim().split("\n").slice(1);
    } catch {
      continue;
    }
    for (const line of lines) {
      const fields = line.trim().split(/\s+/);
      if (parseInt(fields[1].split(":")[1], 16) === port && (state === null || fields[3] === state)) inodes.add(fields[9]);
    }
  }
  return inodes;
}

// A phone: headless Debian Chromium through playwright-core, phone-sized, with touch, its
// profile in `profileDir` (a persistent context, so its service worker and caches persist).
export function launchPhone(profileDir) {
  const { chromium } = createRequire(join(root, "web/package.json"))("playwright-core");
  return chromium.launchPersistentContext(profileDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Without the background-networking switches Chromium keeps calling out of this closed network.
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
  });
}

// Runs in the page (Playwright's page.evaluate, or DesktopWindow.labelWrapFaults): the faults
// of the key labels matching `selector` against the phone's wrapping rule. A label uses its
// key's width less the border and a small inset, breaks between words (inside a word only
// when the word alone is wider than the label), keeps its own line breaks and stays inside
// its key.
export function labelWrapFaults(selector) {
  const found = [];
  for (const label of document.querySelectorAll(selector)) {
    const key = label.closest("button").getBoundingClientRect();
    const box = label.getBoundingClientRect();
    if (box.width < key.width - 12) found.push(`${label.textContent}: label ${box.width} of key ${key.width}`);
    const text = label.firstChild;
    const lineTops = new Set();
    for (const match of text.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(text, match.index);
      range.setEnd(text, match.index + match[0].length);
      const rects = [...range.getClientRects()].filter((rect) => rect.width > 0);
      const width = rects.reduce((sum, rect) => sum + rect.width, 0);
      rects.forEach((rect) => lineTops.add(Math.round(rect.top)));
      if (rects.length > 1 && width <= box.width) found.push(`${match[0]} broken although it fits (${width} <= ${box.width})`);
      if (rects.some((rect) => rect.left < key.left || rect.right > key.right)) found.push(`${match[0]} leaves its key`);
    }
    if (text.data.includes("\n") && lineTops.size < 2) found.push(`${JSON.stringify(text.data)} lost its line break`);
  }
  return found;
}

// Runs in the page: for each word of the first label matching `selector`, the number of lines
// it is drawn on (1 for a word kept whole).
export function labelWordLines(selector) {
  const text = document.querySelector(selector).firstChild;
  return [...text.data.matchAll(/\S+/g)].map((match) => {
    const range = document.createRange();
    range.setStart(text, match.index);
    range.setEnd(text, match.index + match[0].length);
    const tops = new Set([...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
    return [match[0], tops.size];
  });
}

// A temporary home for one run of the desktop program: data, config and cache directories.
export function makeTempHome(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const home = {
    dir,
    data: join(dir, "data"),
    config: join(dir, "config"),
    cache: join(dir, "cache"),
    appDir: join(dir, "data", "com.vontre.desktop"),
    // Retried: a web engine process of a program that just ended may still write its cache.
    remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }),
  };
  for (const path of [home.data, home.config, home.cache]) mkdirSync(path, { recursive: true });
  return home;
}

// The program's environment: this process's, with the home's XDG directories and the port.
export function programEnv(home, port) {
  return {
    ...process.env,
    XDG_DATA_HOME: home.data,
    XDG_CONFIG_HOME: home.config,
    XDG_CACHE_HOME: home.cache,
    VONTRE_PORT: String(port),
  };
}

// The program headless (no window) over `home`, with `env` added, its LAN server listening on a
// port of its own; resolves with {process, port, stderr()}.
export function startHeadless(binary, home, env = {}) {
  return startOnOwnPort((port) => startHeadlessOn(port, binary, home, env));
}

// startHeadless on `port`: resolves with PORT_TAKEN (the program ended) when another process has
// the port.
export async function startHeadlessOn(port, binary, home, env = {}) {
  const child = spawn(binary, [], {
    env: { ...programEnv(home, port), VONTRE_HEADLESS: "1", ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let output = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    output += chunk;
  });
  const program = { process: child, port, stderr: () => output };
  try {
    const ended = () => (child.exitCode !== null || child.signalCode !== null ? `the program ended:\n${output}` : null);
    if ((await listening("the LAN server to listen", () => child.pid, port, () => lanServerRefusal(output) ?? ended())) === PORT_TAKEN) {
      await stopProcess(child);
      return PORT_TAKEN;
    }
  } catch (error) {
    await stopProcess(child);
    throw new Error(`${error.message}\n--- program standard error ---\n${output}`);
  }
  return program;
}

// The real desktop program with its GTK window on `display`, started by WebKitWebDriver so the
// test can run scripts in the window, call the command bridge and take screenshots. The driver
// and the program's LAN server listen on ports of their own (`port`).
// The program's standard error (the driver's children inherit it) is kept in `stderr()`.
export class DesktopWindow {
  // With `recordExit` the driver starts the program through a small shell script that writes
  // its exit status to a file of the home directory (see exitStatus()); with `ownProcessGroup`
  // as well, the program runs in a session and process group of its own (setsid), as a
  // terminal's foreground job does, so that a signal to the group reaches it and its web
  // engine processes only.
  static start(options) {
    return startOnOwnPort((port) => DesktopWindow.startOn(port, options));
  }

  // start with the program's LAN server on `port`: resolves with PORT_TAKEN (the program and
  // the driver ended) when another process has the port.
  static async startOn(port, { binary, display, home, recordExit = false, ownProcessGroup = false }) {
    const statusFile = join(home.dir, "exit-status");
    rmSync(statusFile, { force: true });
    if (recordExit) {
      const wrapper = join(home.dir, "record-exit");
      const run = ownProcessGroup ? `setsid -w "${binary}"` : `"${binary}"`;
      writeFileSync(wrapper, `#!/bin/sh\n${run} "$@"\necho $? > "${statusFile}"\n`);
      chmodSync(wrapper, 0o755);
      binary = wrapper;
    }
    const env = {
      ...programEnv(home, port),
      DISPLAY: display,
      VONTRE_WEB_DIST: webDist,
      VONTRE_ALLOW_AUTOMATION: "1",
      // Xvfb has no GPU: WebKit's GPU painting then runs on Mesa's software rasteriser, whose
      // painting threads now and then crash the web process (segfaults in swrast_dri.so);
      // Skia paints on the CPU instead.
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1",
    };
    delete env.WAYLAND_DISPLAY;
    delete env.VONTRE_HEADLESS;
    const window = await startOnOwnPort((driverPort) => DesktopWindow.startDriver(driverPort, env));
    window.port = port;
    window.statusFile = recordExit ? statusFile : null;
    try {
      if ((await window.startProgram(binary)) === PORT_TAKEN) {
        await window.close();
        return PORT_TAKEN;
      }
    } catch (error) {
      await window.close();
      throw new Error(`${error.message}\n--- desktop program standard error ---\n${window.stderr()}`);
    }
    return window;
  }

  // The session, in which the driver starts the program; resolves once the program holds the
  // listeners of its inspector server and of its LAN server, or with PORT_TAKEN (the program
  // stopped) when either port was taken. The driver gives the inspector server a port it found
  // free the same way, and waits for ever for a program whose inspector server could not bind it.
  async startProgram(binary) {
    let settled = false;
    const inspectorRefused = (async () => {
      for (; !settled; await sleep(50)) {
        const refusal = inspectorRefusal(this.stderr());
        if (refusal) return refusal;
      }
      return null;
    })();
    const session = await Promise.race([
      this.request("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } } }),
      inspectorRefused,
    ]).finally(() => {
      settled = true;
    });
    this.programs = childrenOf(this.driver.pid);
    if (typeof session === "string") throw new Error(session);
    if (session !== PORT_TAKEN) {
      this.session = `/session/${session.sessionId}`;
      const inspectorPort = Number(this.inspectorAddress().split(":").at(-1));
      const servers = [
        ["the inspector server", inspectorPort, inspectorRefusal],
        ["the LAN server", this.port, lanServerRefusal],
      ];
      let outcome = null;
      for (const [what, port, refusal] of servers) {
        outcome = await listening(`${what} to listen`, () => this.programPid(), port, () => refusal(this.stderr()));
        if (outcome === PORT_TAKEN) break;
      }
      if (outcome !== PORT_TAKEN) return this;
    }
    const program = this.programPid();
    if (program !== null) process.kill(program, "SIGTERM");
    return PORT_TAKEN;
  }

  // The address of the program's inspector server, which the driver gave it.
  inspectorAddress() {
    const environment = readFileSync(`/proc/${this.programPid()}/environ`, "utf8").split("\0");
    const address = environment.find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="))?.split("=")[1];
    if (!address) throw new Error("the program has no inspector server address");
    return address;
  }

  // WebKitWebDriver on `port`, with the program's environment. The driver ends at once, saying
  // "Unable to listen", when it cannot listen on its port: then PORT_TAKEN.
  static async startDriver(port, env) {
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    const window = new DesktopWindow(driver, `http://127.0.0.1:${port}`);
    let closed = false;
    driver.once("close", () => {
      closed = true;
    });
    const ended = () => {
      if (!closed) return null;
      return window.stderr().includes("Unable to listen") ? PORT_TAKEN : `WebKitWebDriver ended with ${driver.exitCode}: ${window.stderr()}`;
    };
    try {
      return (await listening("WebKitWebDriver to listen", () => driver.pid, port, ended)) === PORT_TAKEN ? PORT_TAKEN : window;
    } catch (error) {
      await stopProcess(driver);
      throw error;
    }
  }

  constructor(driver, base) {
    this.driver = driver;
    this.base = base;
    this.port = null;
    this.session = null;
    this.programs = [];
    this.output = "";
    for (const stream of [driver.stdout, driver.stderr]) {
      stream.setEncoding("utf8");
      stream.on("data", (chunk) => {
        this.output += chunk;
      });
    }
  }

  stderr() {
    return this.output;
  }

  // The program's exit status once it ended (start with recordExit), else null.
  exitStatus() {
    if (!this.statusFile || !existsSync(this.statusFile)) return null;
    const text = readFileSync(this.statusFile, "utf8");
    return text.endsWith("\n") ? Number(text) : null;
  }

  // The process id of the running program, or null.
  programPid() {
    const processes = this.programs.flatMap((pid) => [{ pid, name: processName(pid) }, ...descendantsOf(pid)]);
    return processes.find((p) => p.name === "vontre_desktop")?.pid ?? null;
  }

  // The ids of the program's WebKit web processes.
  webProcesses() {
    const program = this.programPid();
    return program === null ? [] : descendantsOf(program).filter((p) => p.name.startsWith("WebKitWebProces")).map((p) => p.pid);
  }

  // When the page's web process ends, WebKitWebDriver ends the session. This attaches a new
  // one to the running program through its inspector server (the address the driver gave it).
  async reattach() {
    const address = this.inspectorAddress();
    if (this.session) {
      // The driver drops the session on its next command; then it takes a new one.
      await this.get("/url").catch(() => undefined);
      await this.request("DELETE", this.session).catch(() => undefined);
    }
    const session = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { targetAddress: address } } },
    });
    this.session = `/session/${session.sessionId}`;
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(reply.value ?? reply)}`);
    return reply.value;
  }

  get(path) {
    return this.request("GET", `${this.session}${path}`);
  }

  script(body, ...args) {
    return this.request("POST", `${this.session}/execute/sync`, { script: body, args });
  }

  // `body` ends by calling `done(value)`.
  scriptAsync(body, ...args) {
    return this.request("POST", `${this.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];\n${body}`,
      args,
    });
  }

  // A desktop command through the window's own bridge: {ok: true, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.scriptAsync(
      `window.__VONTRE_SHELL__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      command,
      args,
    );
  }

  // WebDriver's reference to the first element matching `css`, or null.
  async find(css) {
    const found = await this.request("POST", `${this.session}/elements`, { using: "css selector", value: css });
    return found.length > 0 ? Object.values(found[0])[0] : null;
  }

  async element(css) {
    return waitFor(`an element ${css}`, () => this.find(css));
  }

  // A real pointer click (a user gesture for the page) on the first match of `css`.
  async click(css) {
    const id = await this.element(css);
    await this.request("POST", `${this.session}/element/${id}/click`, {});
  }

  // Moves the real pointer onto the first match of `css` (pointer events, no press).
  async hover(css) {
    const id = await this.element(css);
    const origin = { "element-6066-11e4-a52e-4f735466cecf": id };
    await this.request("POST", `${this.session}/actions`, {
      actions: [
        { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, origin, x: 0, y: 0 }] },
      ],
    });
  }

  // Clicks the first button (or role=tab, menu item) whose text is exactly `text`, once one is
  // shown and enabled; `within` narrows the search to a container.
  async clickButton(text, within = "body") {
    const id = await waitFor(`an enabled button "${text}"`, async () => {
      const found = await this.request("POST", `${this.session}/execute/sync`, {
        script: `const [text, within] = arguments;
          const root = document.querySelector(within);
          if (!root) return null;
          const match = [...root.querySelectorAll('button, [role=tab], [role=menuitem], [role=switch]')]
            .find((b) => b.textContent.trim() === text && !b.disabled && b.getAttribute('aria-disabled') !== 'true');
          return match ?? null;`,
        args: [text, within],
      });
      return found ? Object.values(found)[0] : null;
    });
    await this.request("POST", `${this.session}/element/${id}/click`, {});
  }

  // Asks for a window of this size (WebDriver's window rect) and answers the size of the page
  // once the window has it: the window keeps to its minimum size, so a smaller request gets
  // the minimum.
  async setWindowSize(width, height) {
    await this.request("POST", `${this.session}/window/rect`, { width, height });
    const rect = await this.get("/window/rect");
    return waitFor(`the page at ${rect.width} x ${rect.height}`, async () => {
      const inner = await this.script("return [innerWidth, innerHeight]");
      return inner[0] === rect.width && inner[1] === rect.height ? { width: inner[0], height: inner[1] } : null;
    });
  }

  // Replaces the value of a text field by typing into it (real key events): the field's text
  // is selected and typed over, so it is never empty in between; an empty text clears it.
  async type(css, text) {
    const id = await this.element(css);
    if (text === "") {
      await this.request("POST", `${this.session}/element/${id}/clear`, {});
      return;
    }
    await this.script("const e = document.querySelector(arguments[0]); e.focus(); e.select();", css);
    await this.request("POST", `${this.session}/element/${id}/value`, { text });
  }

  // Replaces a field's text with one edit, as a paste does (the field's own length limit applies).
  async paste(css, text) {
    await this.element(css);
    await this.script(
      "const e = document.querySelector(arguments[0]); e.focus(); e.select(); document.execCommand('insertText', false, arguments[1]);",
      css,
      text,
    );
  }

  // Hands files to an <input type=file> as a user choosing them would.
  async chooseFiles(css, paths) {
    const id = await this.element(css);
    await this.request("POST", `${this.session}/element/${id}/value`, { text: paths.join("\n") });
  }

  // The text of the page's open confirmation dialog, then accepts or dismisses it.
  async answerPrompt(accept = true) {
    const text = await waitFor("a confirmation dialog", () => this.get("/alert/text").catch(() => null));
    await this.request("POST", `${this.session}/alert/${accept ? "accept" : "dismiss"}`, {});
    return text;
  }

  // labelWrapFaults (above) in the window.
  labelWrapFaults(selector) {
    return this.script(`return (${labelWrapFaults})(arguments[0]);`, selector);
  }

  // labelWordLines (above) in the window.
  labelWordLines(selector) {
    return this.script(`return (${labelWordLines})(arguments[0]);`, selector);
  }

  // The text of the first element matching `css`, or null.
  text(css) {
    return this.script("return document.querySelector(arguments[0])?.textContent ?? null", css);
  }

  // Waits until the page's text (or that of `within`) contains `text`.
  async waitForText(text, within = "body") {
    return waitFor(`the text "${text}"`, () =>
      this.script("const r = document.querySelector(arguments[1]); return !!r && r.textContent.includes(arguments[0]);", text, within),
    );
  }

  async screenshot(path) {
    // Two frames first, so the picture shows the page as it is now.
    await this.scriptAsync("requestAnimationFrame(() => requestAnimationFrame(() => done(0)));");
    const png = Buffer.from(await this.get("/screenshot"), "base64");
    if (png.subarray(1, 4).toString() !== "PNG") throw new Error("the screenshot is no PNG");
    writeFileSync(path, png);
  }

  // Ends the session (the driver closes the window, which ends the program), then the driver.
  // A program still running a few seconds later is terminated, so it never outlives the test.
  async close() {
    if (this.session) {
      const session = this.session;
      this.session = null;
      await this.request("DELETE", session).catch(() => undefined);
    }
    const running = () => this.programs.filter(isAlive);
    try {
      await waitFor("the desktop program to end", () => running().length === 0, 5000);
    } catch {
      console.log(`the desktop program outlived its session; terminating ${running().join(", ")}`);
      for (const pid of running()) process.kill(pid, "SIGTERM");
      await waitFor("the desktop program to end", () => running().length === 0, 5000).catch(() =>
        running().forEach((pid) => process.kill(pid, "SIGKILL")),
      );
    }
    this.programs = [];
    await stopProcess(this.driver);
  }
}

// Runs named steps in order, printing TAP-like lines and a closing "N passed, N failed" line;
// the first failing step ends the run. `cleanup` runs in every case.
export async function runSteps(body, cleanup) {
  let passed = 0;
  let failed = 0;
  const step = async (name, run) => {
    try {
      await run();
      passed += 1;
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split("\n").join("\n  ")}`);
      throw error;
    }
  };
  try {
    await body(step);
  } catch (error) {
    if (failed === 0) {
      failed = 1;
      console.log(`not ok - set-up\n  ${String(error?.stack ?? error).split("\n").join("\n  ")}`);
    }
  } finally {
    await cleanup(failed > 0).catch((error) => console.log(`cleanup failed: ${error?.message ?? error}`));
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed > 0 ? 1 : 0);
}
