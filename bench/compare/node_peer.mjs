// A Node `ws` server that speaks the same auth and press messages as Vontre:
// the auth frame with the token, then the layout and brightness frames; a
// press appends one line to a log file and is answered with its result. A
// byte on the control port broadcasts the layout frame to every
// authenticated client. For the comparison benchmark only.
//
// node node_peer.mjs <port> <control port> <layout frame file> <log file>
import fs from 'node:fs';
import net from 'node:net';
import { WebSocketServer } from 'ws';

const [port, controlPort, layoutFile, logFile] = process.argv.slice(2);
const token = 'BENCH1';
const layoutFrame = fs.readFileSync(layoutFile, 'utf8');
const stateFrame = '{"payload":{"display":"primary","value":40},"type":"brightness/state"}';
const log = fs.openSync(logFile, 'a');
let nextId = 1;
const authenticated = new Set();

const wss = new WebSocketServer({ port: Number(port), host: '127.0.0.1', perMessageDeflate: false });
wss.on('connection', (ws, request) => {
  request.socket.setNoDelay(true);
  let authed = false;
  ws.on('message', (data, isBinary) => {
    if (!authed) {
      let auth;
      try { auth = JSON.parse(data.toString()); } catch { auth = null; }
      if (isBinary || !auth || auth.type !== 'auth' || auth.token !== token) {
        ws.send('{"payload":{"code":"unauthorized","message":"Invalid token"},"type":"error"}');
        ws.close();
        return;
      }
      authed = true;
      authenticated.add(ws);
      ws.send(layoutFrame);
      ws.send(stateFrame);
      return;
    }
    let message;
    try { message = JSON.parse(data.toString()); } catch { message = null; }
    if (!message) return;
    if (message.type === 'grid/press') {
      const index = message.payload.index;
      const entry = { id: nextId++, timestampMs: Date.now(), layoutId: 'bench', layoutName: 'Bench Layout',
        buttonIndex: index, buttonLabel: 'Button ' + (index + 1), trigger: message.payload.trigger ?? 'tap',
        actionType: 'none', resultMessage: 'No action is assigned.', ok: true };
      fs.writeSync(log, JSON.stringify(entry) + '\n');
      ws.send(JSON.stringify({ payload: { index, message: 'No action is assigned.', ok: true }, type: 'grid/action_result' }));
    } else if (message.type === 'grid/get') {
      ws.send(layoutFrame);
    }
  });
  ws.on('close', () => authenticated.delete(ws));
});

net.createServer((socket) => {
  socket.setNoDelay(true);
  socket.on('data', (bytes) => {
    for (let i = 0; i < bytes.length; ++i) for (const ws of authenticated) ws.send(layoutFrame);
  });
}).listen(Number(controlPort), '127.0.0.1');

wss.on('listening', () => process.stdout.write('ready\n'));
