#!/usr/bin/env python3
"""vontre_desktop.exe under Wine: without being asked it runs headless (the
Windows build has no window backend), prints its server URL and serves the web
app at /, in a process Wine's preloader holds. Arguments: the command that runs a Windows program, then the program."""
import getpass
import os
import re
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from own_port import PORT_TAKEN, answers_to_token, start_on_own_port  # noqa: E402


def token_file(runner):
    """lan-token.txt in the program's data directory, the roaming AppData of the
    runner's Wine prefix."""
    prefix = next((arg.split("=", 1)[1] for arg in runner if arg.startswith("WINEPREFIX=")), None)
    prefix = prefix or os.environ.get("WINEPREFIX") or os.path.expanduser("~/.cache/vontre/wine-prefix")
    return os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData", "Roaming", "com.vontre.desktop",
                        "lan-token.txt")


class Program:
    """The program started on `port`, its standard error read as it comes."""

    def __init__(self, runner, program, port):
        env = dict(os.environ, VONTRE_PORT=str(port))
        env.pop("VONTRE_HEADLESS", None)
        self.port = port
        self.child = subprocess.Popen(runner + [program], stderr=subprocess.PIPE, env=env, text=True)
        self.lines = []
        threading.Thread(target=lambda: self.lines.extend(self.child.stderr), daemon=True).start()

    def stderr(self):
        return "".join(self.lines)

    def stop(self):
        self.child.kill()
        self.child.wait()


def start(runner, program, port):
    """The program on `port` once its LAN server is its own: the server there takes
    the token of the program's data directory. PORT_TAKEN (the program stopped)
    when the program says the port is in use (Windows' WSAEADDRINUSE, 10048)."""
    started = Program(runner, program, port)
    local = f"http://127.0.0.1:{port} (local)"
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        failure = re.search(r"^vontre LAN server failed: (.*)$", started.stderr(), re.M)
        if failure:
            started.stop()
            if "10048" in failure.group(1) or "in use" in failure.group(1):
                return PORT_TAKEN
            sys.exit(f"the LAN server failed; standard error was:\n{started.stderr()}")
        if local in started.stderr():
            try:
                with open(token_file(runner)) as f:
                    token = f.read()
            except FileNotFoundError:
                token = None
            if token and answers_to_token(port, token):
                return started
        time.sleep(0.05)
    started.stop()
    sys.exit(f"the LAN server did not take the program's token within 60 s; standard error was:\n{started.stderr()}")


def main():
    *runner, program = sys.argv[1:]
    started = start_on_own_port(lambda port: start(runner, program, port))
    try:
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(f"http://127.0.0.1:{started.port}/", timeout=10) as answer:
            status, body = answer.status, answer.read()
        if status != 200 or b"<!doctype html>" not in body.lower():
            sys.exit(f"GET / answered {status}: {body[:200]!r}")
        # Wine hands the process to its preloader, which keeps the addresses Windows
        # programs need fixed out of the randomised layout.
        loader = os.path.basename(os.readlink(f"/proc/{started.child.pid}/exe"))
        if not loader.startswith("wine64-preloader"):
            sys.exit(f"the program runs in {loader}, not in Wine's preloader")
        print(f"vontre_desktop.exe served / on port {started.port} under Wine's preloader")
    finally:
        started.stop()


if __name__ == "__main__":
    main()
