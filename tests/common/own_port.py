"""Servers started as child processes on a port of their own. A port the kernel
had free when asked can be taken by any other process before the server binds
it, so a start refused for its port is made again on another one, and a start
counts only once the server proves to be the test's own."""
import base64
import errno
import json
import os
import socket
import time

# What a start returns when its server could not bind its port: another process had it.
PORT_TAKEN = object()


def unbound_port():
    """A TCP port no socket had bound when asked (while every port is in use, the
    next one that comes free). Only start_on_own_port relies on it."""
    deadline = time.monotonic() + 20
    while True:
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", 0))
                return s.getsockname()[1]
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
        time.sleep(0.01)


def start_on_own_port(start, attempts=50):
    """Calls start(port) on a new unbound port while it returns PORT_TAKEN (having
    ended what it started), at most `attempts` times; returns what the last call gave."""
    for _ in range(attempts):
        started = start(unbound_port())
        if started is not PORT_TAKEN:
            return started
    raise RuntimeError(f"{attempts} ports in a row were taken by other processes")


def answers_to_token(port, token, timeout=10):
    """Whether the Vontre LAN server on `port` takes `token` on its WebSocket (it
    answers the authentication with the layout): the server is the one whose data
    directory holds that token. False too while nothing listens on the port."""
    received = bytearray()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:

            def fill():
                chunk = s.recv(65536)
                if not chunk:
                    raise ConnectionError("the server closed the connection")
                received.extend(chunk)

            def take(count):
                while len(received) < count:
                    fill()
                taken = bytes(received[:count])
                del received[:count]
                return taken

            key = base64.b64encode(os.urandom(16)).decode()
            s.sendall(f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
            while b"\r\n\r\n" not in received:
                fill()
            if not take(received.index(b"\r\n\r\n") + 4).startswith(b"HTTP/1.1 101 "):
                return False
            payload = json.dumps({"type": "auth", "token": token}).encode()
            mask = os.urandom(4)
            s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
            opcode, length = take(2)
            length &= 0x7F
            if length >= 126:
                length = int.from_bytes(take(2 if length == 126 else 8), "big")
            frame = take(length)
    except OSError:
        return False
    return opcode & 0x0F == 0x1 and json.loads(frame).get("type") == "grid/layout"
