// cdp.mjs — headless Chromium on its DevTools protocol, through a pipe (no network port, no
// package to fetch), and a static file server on loopback for the page.
//
// serve(dir)           serves dir's files on 127.0.0.1 at a free port: { origin, close() };
//                      close() ends every connection at once.
// launch(chromium, flags)  starts Chromium headless with the extra flags and attaches to its
//                      page: { send(method, params), on(event, fn), log(), close() }. send
//                      resolves with the result or rejects with the protocol's error; log() is
//                      what Chromium said on stderr, for a failure's message.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

export async function serve(dir) {
  const root = path.resolve(dir) + path.sep;
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://host').pathname);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, name);
    fs.readFile(file, (err, data) => {
      if (err || !file.startsWith(root)) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    // The browser keeps its connections open; the server ends them rather than wait.
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

export async function launch(chromium, flags = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'palune-chromium-'));
  const args = ['--headless', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    '--no-first-run', '--disable-extensions', ...flags, 'about:blank'];
  // Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const child = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));

  let next = 0, pending = '', session;
  const waiting = new Map(), handlers = [];
  child.stdio[4].on('data', (d) => {
    pending += d;
    for (let end; (end = pending.indexOf('\0')) >= 0;) {
      const m = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (m.id !== undefined && waiting.has(m.id)) {
        const { resolve, reject, method } = waiting.get(m.id);
        waiting.delete(m.id);
        if (m.error) reject(new Error(`${method}: ${m.error.message}`));
        else resolve(m.result);
      } else if (m.method) {
        for (const h of handlers) if (h.event === m.method) h.fn(m.params);
      }
    }
  });
  exited.then(() => {
    for (const { reject, method } of waiting.values()) reject(new Error(`${method}: Chromium exited`));
  });
  const call = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject, method });
    child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });

  const { targetInfos } = await call('Target.getTargets');
  const page = targetInfos.find((t) => t.type === 'page');
  ({ sessionId: session } = await call('Target.attachToTarget', { targetId: page.targetId, flatten: true }));
  return {
    send: (method, params) => call(method, params, session),
    on: (event, fn) => handlers.push({ event, fn }),
    log: () => stderr,
    close: async () => {
      const killer = setTimeout(() => child.kill(), 5000);
      call('Browser.close').catch(() => child.kill());
      await exited;
      clearTimeout(killer);
      // Its helper processes may still be writing the profile for a moment.
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}
