#!/usr/bin/env python3
"""vontre_desktop.exe under Wine: without being asked it runs headless (the
Windows build has no window backend), prints its server URL and serves the web
app at /, in a process Wine's preloader holds. Arguments: the command that runs a Windows program, then the program."""
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    *runner, program = sys.argv[1:]
    port = free_port()
    env = dict(os.environ, VONTRE_PORT=str(port))
    env.pop("VONTRE_HEADLESS", None)
    child = subprocess.Popen(runner + [program], stderr=subprocess.PIPE, env=env, text=True)
    try:
        local = f"http://127.0.0.1:{port} (local)"
        seen = []
        for line in child.stderr:
            seen.append(line)
            if local in line:
                break
        else:
            sys.exit("no server URL line; standard error was:\n" + "".join(seen))
        # The URL is printed as the server task starts: connect until it listens.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        deadline = time.monotonic() + 30
        while True:
            try:
                with opener.open(f"http://127.0.0.1:{port}/", timeout=10) as answer:
                    status, body = answer.status, answer.read()
                break
            except (ConnectionError, urllib.error.URLError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        if status != 200 or b"<!doctype html>" not in body.lower():
            sys.exit(f"GET / answered {status}: {body[:200]!r}")
        # Wine hands the process to its preloader, which keeps the addresses Windows
        # programs need fixed out of the randomised layout.
        loader = os.path.basename(os.readlink(f"/proc/{child.pid}/exe"))
        if not loader.startswith("wine64-preloader"):
            sys.exit(f"the program runs in {loader}, not in Wine's preloader")
        print(f"vontre_desktop.exe served / on port {port} under Wine's preloader")
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    main()
