// A minimal WebSocket client over node:net (RFC 6455): the opening handshake with its accept
// check, masked text frames out, unmasked text frames in (fragments joined), pings answered,
// the server's close frame kept (code and reason).
// Enough for a test to talk the remote protocol to the LAN server on this machine.
import { createHash, randomBytes } from "node:crypto";
import { connect } from "node:net";

const GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

function frame(opcode, payload) {
  const mask = randomBytes(4);
  const length = payload.length;
  const head = length < 126 ? Buffer.alloc(2) : length < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  head[0] = 0x80 | opcode;
  if (length < 126) head[1] = 0x80 | length;
  else if (length < 65536) {
    head[1] = 0x80 | 126;
    head.writeUInt16BE(length, 2);
  } else {
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i += 1) body[i] ^= mask[i % 4];
  return Buffer.concat([head, mask, body]);
}

// Opens ws://host:port/path; resolves once the server has accepted the upgrade.
export function openWebSocket(url, timeoutMs = 10000) {
  const { hostname, port, pathname } = new URL(url);
  const key = randomBytes(16).toString("base64");
  const expectedAccept = createHash("sha1").update(key + GUID).digest("base64");
  const socket = connect({ host: hostname, port: Number(port) });
  const messages = [];
  const waiters = [];
  let buffer = Buffer.alloc(0);
  let fragments = [];
  let upgraded = false;
  let closed = false;
  let closeFrame = null;

  const deliver = (text) => {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      message = text;
    }
    messages.push(message);
    for (const waiter of [...waiters]) waiter.check();
  };

  const readFrames = () => {
    for (;;) {
      if (buffer.length < 2) return;
      const fin = (buffer[0] & 0x80) !== 0;
      const opcode = buffer[0] & 0x0f;
      const masked = (buffer[1] & 0x80) !== 0;
      let length = buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (buffer.length < 4) return;
        length = buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (buffer.length < 10) return;
        length = Number(buffer.readBigUInt64BE(2));
        offset = 10;
      }
      const maskOffset = offset;
      if (masked) offset += 4;
      if (buffer.length < offset + length) return;
      const payload = Buffer.from(buffer.subarray(offset, offset + length));
      if (masked) for (let i = 0; i < payload.length; i += 1) payload[i] ^= buffer[maskOffset + (i % 4)];
      buffer = buffer.subarray(offset + length);
      if (opcode === 0x9) socket.write(frame(0xa, payload));
      else if (opcode === 0x8) {
        closeFrame = { code: payload.length >= 2 ? payload.readUInt16BE(0) : null, reason: payload.subarray(2).toString("utf8") };
        closed = true;
        socket.end();
      } else if (opcode === 0x1 || opcode === 0x0) {
        fragments.push(payload);
        if (fin) {
          const text = Buffer.concat(fragments).toString("utf8");
          fragments = [];
          deliver(text);
        }
      }
    }
  };

  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no WebSocket upgrade from ${url}`));
    }, timeoutMs);
    socket.on("error", (error) => {
      clearTimeout(timer);
      closed = true;
      reject(error);
    });
    socket.on("close", () => {
      closed = true;
      for (const waiter of [...waiters]) waiter.check();
    });
    socket.on("connect", () => {
      socket.write(
        `GET ${pathname} HTTP/1.1\r\nHost: ${hostname}:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
      );
    });
    socket.on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!upgraded) {
        const end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString("latin1");
        buffer = buffer.subarray(end + 4);
        clearTimeout(timer);
        const accept = /^sec-websocket-accept:\s*(\S+)/im.exec(head)?.[1];
        if (!/^HTTP\/1\.1 101 /.test(head) || accept !== expectedAccept) {
          socket.destroy();
          reject(new Error(`WebSocket upgrade refused: ${head.split("\r\n")[0]}`));
          return;
        }
        upgraded = true;
        resolve(client);
      }
      readFrames();
    });

    const client = {
      messages,
      // The server's close frame ({code, reason}) once one came, else null.
      get closeFrame() {
        return closeFrame;
      },
      // Whether the connection has ended (a close frame, the socket closed).
      get closed() {
        return closed;
      },
      send(value) {
        socket.write(frame(0x1, Buffer.from(typeof value === "string" ? value : JSON.stringify(value), "utf8")));
      },
      // The first received message (parsed JSON) for which `match` holds, waiting for it.
      next(match, waitMs = 10000) {
        return new Promise((done, fail) => {
          const waiter = {
            check: () => {
              const found = messages.find(match);
              if (found !== undefined) {
                finish();
                done(found);
              } else if (closed) {
                finish();
                fail(new Error("the WebSocket closed before the expected message"));
              }
            },
          };
          const expire = setTimeout(() => {
            finish();
            fail(new Error(`no matching WebSocket message within ${waitMs} ms; got ${JSON.stringify(messages)}`));
          }, waitMs);
          const finish = () => {
            clearTimeout(expire);
            waiters.splice(waiters.indexOf(waiter), 1);
          };
          waiters.push(waiter);
          waiter.check();
        });
      },
      close() {
        if (!closed) socket.write(frame(0x8, Buffer.from([0x03, 0xe8])));
        socket.end();
      },
    };
  });
}
