#!/usr/bin/env node
// The real desktop program's window under an X server of its own, driven from outside through
// WebKitWebDriver: the native window and its title, the web app loaded from the assets built
// into the program, a command bridge call answering get_server_info, descriptors that no web
// engine process inherits, the page reloaded when its web process is killed, the reloads ended
// by a crash loop, and a restart on the same port right after the program ends.
//
//   node tests/e2e/desktop_window.mjs <path of vontre_desktop>
//
// Needs web/dist (embedded at build time). Writes test-artifacts/desktop-window.png.
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { openWebSocket } from "./editor/wsClient.mjs";
import {
  DesktopWindow,
  PORT_TAKEN,
  artifacts,
  check,
  descendantsOf,
  makeTempHome,
  openDescriptors,
  prepareDeleteWindow,
  processName,
  requireInputs,
  runSteps,
  socketInodesOfPort,
  startHeadlessOn,
  startXvfb,
  stopProcess,
  topLevelWindows,
  waitFor,
  WAIT_MS,
  webDist,
} from "./harness.mjs";

// A 1 x 1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const binary = requireInputs("node tests/e2e/desktop_window.mjs <path of vontre_desktop>");
const home = makeTempHome("vontre-window-");
let xvfb = null;
let desktop = null;

await runSteps(
  async (step) => {
    xvfb = await startXvfb();
    desktop = await DesktopWindow.start({ binary, display: xvfb.display, home });
    const port = desktop.port;

    await step("the window opens with its title", async () => {
      const window = await waitFor("the window titled Vontre", async () =>
        (await topLevelWindows(xvfb.display)).find((w) => w.title === "Vontre"),
      );
      if (window.width !== 1120 || window.height !== 820) throw new Error(`window size ${window.width}x${window.height}`);
    });

    await step("the page is the web app, loaded from the embedded assets", async () => {
      await waitFor("the page to load", async () => (await desktop.script("return document.readyState")) === "complete");
      const url = await desktop.get("/url");
      if (url !== "vontre://localhost/index.html") throw new Error(`page URL ${url}`);
      const title = await desktop.get("/title");
      if (title !== "Vontre") throw new Error(`page title ${title}`);
      // The module script named by the built index.html, as the embedded copy serves it.
      const built = /<script type="module"[^>]*src="([^"]+)"/.exec(readFileSync(join(webDist, "index.html"), "utf8"));
      if (!built) throw new Error("web/dist/index.html names no module script");
      const served = await desktop.script(
        "const s = document.querySelector('script[type=module]'); return s ? s.src : null",
      );
      if (served !== `vontre://localhost${built[1]}`) throw new Error(`module script ${served}, built ${built[1]}`);
      // The script ran: React rendered the desktop role into #root.
      await waitFor("the desktop role to render", () =>
        desktop.script("const r = document.getElementById('root'); return r !== null && r.childElementCount > 0"),
      );
      const bridge = await desktop.script("return typeof window.__VONTRE_SHELL__?.invoke");
      if (bridge !== "function") throw new Error(`bridge invoke is ${bridge}`);
    });

    await step("a bridge call answers get_server_info", async () => {
      const reply = await desktop.invoke("get_server_info");
      if (!reply.ok) throw new Error(`get_server_info failed: ${reply.error}`);
      const info = reply.value;
      const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8");
      const expected = { port, token, localUrl: `http://127.0.0.1:${port}` };
      for (const [key, value] of Object.entries(expected)) {
        if (info[key] !== value) throw new Error(`${key}: ${JSON.stringify(info[key])}, expected ${JSON.stringify(value)}`);
      }
      if (!/^[A-Z0-9]{6}$/.test(token)) throw new Error(`lan-token.txt holds ${JSON.stringify(token)}`);
      if (info.networkUrl !== null && !/^http:\/\/\S+:\d+$/.test(info.networkUrl)) {
        throw new Error(`networkUrl ${info.networkUrl}`);
      }
      const keys = Object.keys(info).sort().join(",");
      if (keys !== "localUrl,networkUrl,port,token") throw new Error(`keys ${keys}`);
    });

    await step("the window's screenshot is kept", async () => {
      await desktop.screenshot(join(artifacts, "desktop-window.png"));
    });

    await step("no web engine process holds a LAN server socket; the program's descriptors are close-on-exec", async () => {
      const token = readFileSync(join(home.appDir, "lan-token.txt"), "utf8").trim();
      const ws = await openWebSocket(`ws://127.0.0.1:${port}/ws`);
      try {
        ws.send({ type: "auth", token });
        await ws.next((message) => message?.type === "grid/layout");
        ws.send({ type: "grid/press", payload: { index: 0, trigger: "tap" } });
        await ws.next((message) => message?.type === "grid/action_result");
        const upload = await desktop.invoke("upload_media_asset", {
          fileName: "dot.png",
          dataUrl: `data:image/png;base64,${PNG}`,
        });
        check(upload.ok, `upload_media_asset failed: ${upload.error}`);

        const program = desktop.programPid();
        check(program !== null, "no vontre_desktop process below the driver");
        const helpers = descendantsOf(program).map((p) => p.pid);
        const names = helpers.map((pid) => `${processName(pid)} (${pid})`);
        check(helpers.some((pid) => processName(pid).startsWith("WebKit")), `no WebKit process below the program: ${names}`);
        const lanSockets = socketInodesOfPort(port);
        check(lanSockets.size >= 2, `LAN server sockets ${[...lanSockets]}: the listener and this connection`);
        for (const pid of helpers) {
          const held = openDescriptors(pid).filter((d) => lanSockets.has(/^socket:\[(\d+)\]$/.exec(d.target)?.[1]));
          check(held.length === 0, `${processName(pid)} (${pid}) holds LAN server sockets: ${held.map((d) => d.target)}`);
        }
        // The web engine in the window's process opens a few files itself without the flag:
        // /dev/urandom (JavaScriptCore, GLib) and, under memory pressure, the memory figures of
        // /proc and the cgroup files that its memory monitor reads. Launched programs do not get
        // these either: every spawn closes the descriptors from 3 up.
        const engineFile = /^(\/dev\/urandom|\/proc\/(meminfo|zoneinfo|\d+\/cgroup)|\/sys\/fs\/cgroup\/.*)$/;
        const inheritable = openDescriptors(program).filter((d) => !d.closeOnExec && !engineFile.test(d.target));
        check(
          inheritable.length === 0,
          `descriptors of the program without close-on-exec: ${inheritable.map((d) => `${d.fd} -> ${d.target}`).join(", ")}`,
        );
      } finally {
        ws.close();
      }
    });

    const ended = "the window's web process ended: crashed\n";
    const endings = () => desktop.stderr().split(ended).length - 1;
    // Kills the web process with SIGKILL; resolves once the window has noted its end.
    const killWebProcess = async () => {
      const web = await waitFor("a web process", () => desktop.webProcesses()[0]);
      const before = endings();
      process.kill(web, "SIGKILL");
      await waitFor("the line on standard error", () => endings() === before + 1);
      return web;
    };
    // A new web process, and the editor rendered in it (WebKitWebDriver ended the session with
    // the old one; a new session attaches to the program).
    const recovered = async (killed) => {
      await waitFor("a new web process", () => desktop.webProcesses().some((pid) => pid !== killed));
      await desktop.reattach();
      await waitFor("the desktop role to render again", () =>
        desktop.script("const r = document.getElementById('root'); return r !== null && r.querySelector('.desktop-sidebar') !== null"),
      );
    };

    await step("a killed web process is replaced and the editor answers again", async () => {
      await recovered(await killWebProcess());
      const reply = await desktop.invoke("get_server_info");
      check(reply.ok && reply.value.port === port, `get_server_info after the reload: ${JSON.stringify(reply)}`);
      await desktop.screenshot(join(artifacts, "desktop-window-reloaded.png"));
    });

    await step("three ends within 30 s stop the reloads and say so", async () => {
      await recovered(await killWebProcess());
      await killWebProcess();
      await waitFor("the crash-loop line", () =>
        desktop.stderr().includes("the window's web process ended 3 times within 30 s: the page is not loaded again\n"),
      );
      check(desktop.webProcesses().length === 0, `web processes ${desktop.webProcesses()}`);
    });

    // A connection open until the program ends: the program's side of it closes first and then
    // waits on the port (TIME_WAIT), which keeps other processes' connections and port-0 binds
    // off the port until the restart below, and which the restart has to bind over.
    let held = null;
    await step("without its page the window still closes, and the program ends", async () => {
      held = await new Promise((done, fail) => {
        const socket = connect({ host: "127.0.0.1", port }, () => done(socket));
        socket.once("error", fail);
      });
      const window = (await topLevelWindows(xvfb.display)).find((w) => w.title === "Vontre");
      await (await prepareDeleteWindow(xvfb.display, window.id))();
      await waitFor("the program to end", () => desktop.programPid() === null);
    });

    await step("a restart right after the program ends binds its port", async () => {
      await desktop.close();
      await waitFor("the held connection to be closed by the program", () => held.readyState === "closed");
      const restarted = await startHeadlessOn(port, binary, home);
      check(restarted !== PORT_TAKEN, "the restart could not bind the port the program had");
      try {
        const answer = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(WAIT_MS) });
        check(answer.status === 200, `the restarted LAN server answered ${answer.status}`);
      } finally {
        await stopProcess(restarted.process);
      }
    });
  },
  async (failed) => {
    if (failed && desktop) console.log(`--- desktop program standard error ---\n${desktop.stderr()}`);
    await desktop?.close();
    await stopProcess(xvfb?.process);
    home.remove();
  },
);
