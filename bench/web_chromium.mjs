// web_chromium.mjs — palune-web-programme in headless Chromium: the programme's and each scene's
// time as the page's WebAssembly runs them, printed as the programme prints them.
//
// node web_chromium.mjs PROGRAMME_JS CHROMIUM
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, serve } from '../tests/web/cdp.mjs';

const [programme, chromium] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'palune-bench-'));
fs.copyFileSync(programme, path.join(dir, 'programme.js'));
fs.writeFileSync(path.join(dir, 'index.html'),
  '<!doctype html><meta charset="utf-8"><script src="programme.js"></script>');
const server = await serve(dir);
const b = await launch(chromium);
try {
  const done = new Promise((resolve) => b.on('Runtime.consoleAPICalled', (p) => {
    const line = p.args.map((a) => a.value).join(' ');
    console.log(line);
    if (line.startsWith('wave')) resolve();
  }));
  await b.send('Runtime.enable');
  await b.send('Page.navigate', { url: `${server.origin}/` });
  let timer;
  await Promise.race([done, new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error('no timings within 120 s')), 120000);
  })]);
  clearTimeout(timer);
} finally {
  await b.close();
  await server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
