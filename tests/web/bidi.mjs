// bidi.mjs — headless Firefox on WebDriver BiDi, Firefox's own remote protocol, over a WebSocket
// client of a few lines (RFC 6455: masked text frames out, text frames in); node 20 has none
// built in without a flag, Debian's node 18 none at all.
//
// launch(firefox, prefs)  starts Firefox headless on a fresh profile whose user.js sets `prefs`
//                  (name -> value), opens a session and returns { send(method, params), on(event,
//                  fn), context, log(), close() }: send resolves with the command's result or
//                  rejects with its error; context is the id of the one tab.
// value(remote)    a BiDi RemoteValue (primitives, arrays, plain objects) as a JavaScript value.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

// A WebSocket on `url` (ws://host:port/path): { send(text), onText(fn), close() }.
function connect(url) {
  const u = new URL(url);
  const req = http.request({ host: u.hostname, port: u.port, path: u.pathname, headers: {
    Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'),
  } });
  req.end();
  return new Promise((resolve, reject) => {
    req.on('error', reject);
    req.on('response', (res) => reject(new Error(`${url}: no WebSocket, HTTP ${res.statusCode}`)));
    req.on('upgrade', (res, socket, head) => {
      let pending = head, message = [], onText = () => {};
      const frame = (opcode, payload) => {
        const mask = crypto.randomBytes(4), n = payload.length;
        const size = n < 126 ? Buffer.from([0x80 | n])
          : n < 65536 ? Buffer.from([0x80 | 126, n >> 8, n & 255])
            : Buffer.concat([Buffer.from([0x80 | 127]), (() => {
              const b = Buffer.alloc(8);
              b.writeBigUInt64BE(BigInt(n));
              return b;
            })()]);
        const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i & 3]));
        socket.write(Buffer.concat([Buffer.from([0x80 | opcode]), size, mask, masked]));
      };
      socket.on('data', (d) => {
        pending = Buffer.concat([pending, d]);
        for (;;) {
          if (pending.length < 2) return;
          let n = pending[1] & 127, at = 2;
          if (n === 126) n = pending.length >= 4 ? pending.readUInt16BE(2) : -1, at = 4;
          else if (n === 127) n = pending.length >= 10 ? Number(pending.readBigUInt64BE(2)) : -1, at = 10;
          if (n < 0 || pending.length < at + n) return;
          const fin = pending[0] & 0x80, opcode = pending[0] & 15, payload = pending.subarray(at, at + n);
          pending = pending.subarray(at + n);
          if (opcode === 9) frame(10, payload);  // a ping wants its pong
          if (opcode === 8) socket.end();
          if (opcode !== 0 && opcode !== 1) continue;
          message.push(Buffer.from(payload));
          if (fin) {
            const text = Buffer.concat(message).toString('utf8');
            message = [];
            onText(text);
          }
        }
      });
      resolve({
        send: (text) => frame(1, Buffer.from(text, 'utf8')),
        onText: (fn) => { onText = fn; },
        close: () => socket.destroy(),
      });
    });
  });
}

export function value(r) {
  switch (r.type) {
    case 'undefined': return undefined;
    case 'null': return null;
    case 'string': case 'boolean': return r.value;
    case 'number': return typeof r.value === 'string' ? Number(r.value) : r.value;  // NaN, -0
    case 'array': return r.value.map(value);
    case 'object': return Object.fromEntries(r.value.map(([k, v]) => [k, value(v)]));
    default: throw new Error(`a ${r.type} from the page`);
  }
}

export async function launch(firefox, prefs = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'palune-firefox-'));
  fs.writeFileSync(path.join(profile, 'user.js'), Object.entries(prefs)
    .map(([name, v]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(v)});\n`).join(''));
  const child = spawn(firefox, ['--headless', '--remote-debugging-port=0', '--profile', profile,
    'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const address = await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      stderr += d;
      const m = stderr.match(/WebDriver BiDi listening on (ws:\/\/\S+)/);
      if (m) resolve(m[1]);
    });
    exited.then(() => reject(new Error(`Firefox exited: ${stderr}`)));
  });
  const ws = await connect(`${address}/session`);

  let next = 0;
  const waiting = new Map(), handlers = [];
  ws.onText((text) => {
    const m = JSON.parse(text);
    if (m.type === 'event') {
      for (const h of handlers) if (h.event === m.method) h.fn(m.params);
    } else if (waiting.has(m.id)) {
      const { resolve, reject, method } = waiting.get(m.id);
      waiting.delete(m.id);
      if (m.type === 'error') reject(new Error(`${method}: ${m.error}: ${m.message}`));
      else resolve(m.result);
    }
  });
  exited.then(() => {
    for (const { reject, method } of waiting.values()) reject(new Error(`${method}: Firefox exited`));
  });
  const send = (method, params = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject, method });
    ws.send(JSON.stringify({ id, method, params }));
  });

  await send('session.new', { capabilities: {} });
  const { contexts } = await send('browsingContext.getTree', {});
  return {
    send,
    on: (event, fn) => handlers.push({ event, fn }),
    context: contexts[0].context,
    log: () => stderr,
    close: async () => {
      const killer = setTimeout(() => child.kill(), 5000);
      send('browser.close').catch(() => child.kill());
      await exited;
      clearTimeout(killer);
      ws.close();
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}
