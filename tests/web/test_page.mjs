// test_page.mjs — the page served on loopback, in headless Chromium: its canvas read back against
// the recorded frame checksums, its pace, keys, play again, and its layout.
//
// node test_page.mjs CASE SITE LOCK CHROMIUM, CASE one of
//   rate          on a 60 Hz display: 60 frames a second, frames of the lock; offline from then
//                 on, a key stops the show, play again starts from frame 0 at the same pace
//   144hz         the same on a 144 Hz display: animation frames every 1/144 s
//   programme     unpaced (?fps=0): a key stops the show where it is; the next show is every
//                 frame of the programme in order, each equal to the lock, then the offer again
//   page          title, colours, the whole-factor scale for a table of windows, full screen,
//                 a refused fps named, nothing fetched from elsewhere
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launch, serve } from './cdp.mjs';

const [which, site, lockFile, chromium] = process.argv.slice(2);
const lock = fs.readFileSync(lockFile, 'utf8').trim().split('\n').map((l) => l.split(' ')[1]);
assert.equal(lock.length, 3601, 'the lock holds every frame');
const framesWith = new Map();  // checksum -> the frames that have it
lock.forEach((sum, f) => framesWith.set(sum, [...(framesWith.get(sum) || []), f]));

// Put into the page before its own scripts. __read() takes the canvas and its time; every frame
// put is counted, and its checksum kept while __sums is an array.
const instruments = `
  // FNV-1a 64 over the canvas as the demo's pixel words (bytes B, G, R, 0): the lock's checksum.
  // In two 32-bit halves; x * 0x100000001b3 = x * 0x1b3 + (x << 40).
  window.__fnv = (rgba) => {
    let hi = 0xcbf29ce4, lo = 0x84222325;
    for (let k = 0; k < rgba.length; k += 4) {
      for (let i = 2; i >= -1; i--) {
        lo = (lo ^ (i >= 0 ? rgba[k + i] : 0)) >>> 0;
        const low = lo * 0x1b3;
        hi = (Math.imul(hi, 0x1b3) + ((low / 4294967296) | 0) + (lo << 8)) >>> 0;
        lo = low >>> 0;
      }
    }
    return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
  };
  const pixels = (context) => context.getImageData(0, 0, 400, 300).data;
  window.__read = () => {
    const t = performance.now();
    return { t, sum: __fnv(pixels(document.getElementById('screen').getContext('2d'))) };
  };
  window.__puts = 0;
  window.__sums = null;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    __puts++;
    if (__sums) __sums.push(__fnv(pixels(this)));
  };
`;

// A display of `hz` refreshes a second as the page sees one: requestAnimationFrame calls back on
// each refresh with its time.
const display = (hz) => `
  const start = performance.now(), period = 1000 / ${hz};
  let waiting = [], last = 0;  // callbacks for the next refresh; the last refresh's number
  const refresh = () => {
    const n = last = Math.max(last + 1, Math.ceil((performance.now() - start) / period));
    setTimeout(() => {
      const callbacks = waiting;
      waiting = [];
      for (const f of callbacks) f(start + n * period);
    }, start + n * period - performance.now());
  };
  window.requestAnimationFrame = (f) => {
    if (waiting.push(f) === 1) refresh();
    return waiting.length;
  };
`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function evaluate(b, expression) {
  const r = await b.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
  if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description}`);
  return r.result.value;
}

// Waits for `holds()` to come true, or fails after `ms`.
async function soon(holds, ms, what) {
  const end = Date.now() + ms;
  while (!(await holds())) {
    if (Date.now() > end) throw new Error(`not within ${ms / 1000} s: ${what}`);
    await sleep(20);
  }
}

const until = (b, expression, ms, what) => soon(() => evaluate(b, expression), ms, what);

// The frame the canvas shows now, and when it was read (ms).
async function shown(b) {
  const { t, sum } = await evaluate(b, '__read()');
  const frames = framesWith.get(sum);
  assert.ok(frames, `the canvas (checksum ${sum}) is no frame of the programme`);
  assert.equal(frames.length, 1, `the canvas could be any of frames ${frames}`);
  return { t, frame: frames[0] };
}

// Frames a second between two readings of the canvas, `ms` apart.
async function rate(b, ms) {
  const a = await shown(b);
  await sleep(ms);
  const z = await shown(b);
  const fps = (z.frame - a.frame) / ((z.t - a.t) / 1000);
  console.log(`frames ${a.frame} to ${z.frame} in ${((z.t - a.t) / 1000).toFixed(3)} s: ` +
    `${fps.toFixed(2)} frames a second`);
  return { fps, first: a.frame, last: z.frame };
}

// A real click in the middle of the element. Just after the window changes size the browser
// may still place the pointer by the old layout, so the click is made again until it lands.
async function click(b, id) {
  const at = `(() => {
    const r = document.getElementById('${id}').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  })()`;
  for (let tries = 0; tries < 10; tries++) {
    const { x, y } = await evaluate(b, at);
    await evaluate(b, `window.__clicked = null; addEventListener('click',
      (e) => { window.__clicked = e.target.id; }, { once: true, capture: true }), 0`);
    for (const type of ['mousePressed', 'mouseReleased'])
      await b.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
    if (await evaluate(b, `window.__clicked === '${id}'`)) return;
    await sleep(100);
  }
  throw new Error(`no click lands on #${id}`);
}

async function press(b, key = 'x') {
  const code = 'Key' + key.toUpperCase();
  const keyCode = key.toUpperCase().charCodeAt(0);
  await b.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key, windowsVirtualKeyCode: keyCode });
  await b.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
}

const offered = `!document.getElementById('again').hidden`;

const opened = [];  // browsers and servers, closed however the case ends

async function open(flags, query = '', hz = 0) {
  const server = await serve(site);
  const b = await launch(chromium, flags);
  opened.push(server, b);
  const requests = [], said = [];
  b.on('Network.requestWillBeSent', (p) => requests.push(p.request.url));
  // Anything but the page's own files and what they carry inside (the wasm, as a data: address).
  const foreign = () => requests.filter((u) => !u.startsWith(server.origin + '/') && !u.startsWith('data:'));
  b.on('Runtime.consoleAPICalled', (p) => said.push(p.args.map((a) => a.value).join(' ')));
  await b.send('Network.enable');
  await b.send('Runtime.enable');
  await b.send('Page.enable');
  await b.send('Page.addScriptToEvaluateOnNewDocument', { source: instruments + (hz ? display(hz) : '') });
  await b.send('Page.navigate', { url: `${server.origin}/${query}` });
  await until(b, 'window.__puts > 0', 10000, 'the show starts');
  return { b, server, foreign, said };
}

async function paced(hz) {
  const { b, server, foreign } = await open([], '', hz);
  // Is the display really as fast as it says: animation frames in half a second.
  const ticks = await evaluate(b, `new Promise((done) => {
    let n = 0;
    const end = performance.now() + 500;
    const tick = (t) => (t < end ? (n++, requestAnimationFrame(tick)) : done(n * 2));
    requestAnimationFrame(tick);
  })`);
  console.log(`${ticks} animation frames a second`);
  if (hz) assert.ok(Math.abs(ticks - hz) <= hz / 10, `the display runs at ${hz} Hz`);
  await sleep(500);
  const first = await rate(b, 3000);
  assert.ok(Math.abs(first.fps - 60) <= 3, `${first.fps} frames a second, not 60 (±5 %)`);

  // Offline from here: whatever the page does next needs nothing more from the server.
  assert.deepEqual(foreign(), [], 'nothing is fetched from elsewhere');
  await server.close();
  opened.splice(opened.indexOf(server), 1);
  await b.send('Network.emulateNetworkConditions',
    { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });

  await press(b);
  await sleep(200);
  const stopped = await shown(b);
  assert.ok(stopped.frame >= first.last && stopped.frame < first.last + 60, `stopped at ${stopped.frame}`);
  await sleep(1000);
  assert.equal((await shown(b)).frame, stopped.frame, 'the picture stands after a key');
  assert.ok(await evaluate(b, offered), 'the page offers to play again');

  await press(b);  // while the offer stands: not for the next show
  await click(b, 'again');
  assert.ok(!(await evaluate(b, offered)), 'the offer goes once taken');
  await sleep(1000);
  const again = await rate(b, 2000);
  assert.ok(again.first < 100, `the new show starts from frame 0, at ${again.first} after 1 s`);
  assert.ok(Math.abs(again.fps - 60) <= 3, `${again.fps} frames a second, not 60 (±5 %)`);
}

async function programme() {
  const { b } = await open(['--disable-frame-rate-limit', '--disable-gpu-vsync'], '?fps=0');
  await until(b, '__puts >= 1800', 60000, 'the rotozoom scene');
  await press(b);
  await until(b, offered, 5000, 'the offer after a key');
  const puts = await evaluate(b, '__puts');
  await sleep(300);
  assert.equal(await evaluate(b, '__puts'), puts, 'no frame is put after a key');
  // Every frame was put, in order: the last one put is frame puts - 1.
  assert.equal((await shown(b)).frame, puts - 1, 'the canvas keeps the last frame put');

  await evaluate(b, '__sums = [], 0');
  await click(b, 'again');
  await until(b, offered, 120000, 'the end of the programme');
  const sums = await evaluate(b, '__sums');
  const wrong = sums.map((s, f) => (s === lock[f] ? -1 : f)).filter((f) => f >= 0);
  console.log(`${sums.length} frames put, ${wrong.length} differ from the lock`);
  assert.equal(sums.length, 3601, 'the programme is 3601 frames');
  assert.deepEqual(wrong.slice(0, 5), [], 'frames differ from the lock');
}

async function page() {
  const { b, server: { origin }, foreign, said } = await open([], '?fps=2.5');
  assert.equal(await evaluate(b, 'document.title'), 'PALUNE');
  await soon(() => said.some((s) => s.includes('fps="2.5" is not') && s.includes('playing at 60')),
    2000, 'a refused fps named');
  const looks = await evaluate(b, `[getComputedStyle(document.getElementById('screen')).imageRendering,
    getComputedStyle(document.body).backgroundColor]`);
  assert.equal(looks[0], 'pixelated');
  const dark = looks[1].match(/\d+/g).slice(0, 3).map(Number);
  assert.ok(dark.every((c) => c < 48), `the background ${looks[1]} is dark`);

  // Window width, height and device pixels per CSS pixel -> picture pixels per device pixel.
  const windows = [[400, 300, 1, 1], [1280, 720, 1, 2], [1920, 1080, 1, 3], [1600, 1200, 1, 4],
    [799, 1000, 1, 1], [320, 200, 1, 1], [1280, 720, 2, 4], [1366, 768, 1.5, 3]];
  for (const [width, height, ratio, k] of windows) {
    await b.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile: false });
    const want = { width: 400 * k / ratio, height: 300 * k / ratio };
    await until(b, `document.getElementById('screen').getBoundingClientRect().width === ${want.width}`,
      2000, `${width} x ${height} at ${ratio}: ${k} device pixels a picture pixel`);
    const r = await evaluate(b, `document.getElementById('screen').getBoundingClientRect().toJSON()`);
    assert.equal(r.height, want.height);
    assert.ok(Math.abs(r.x - (width - r.width) / 2) <= 0.5 && Math.abs(r.y - (height - r.height) / 2) <= 0.5,
      `${width} x ${height}: the picture at ${r.x}, ${r.y} is centred`);
  }
  // The picture follows the window: in full screen too, once the page has its new size.
  const fits = `(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    const k = Math.max(1, Math.floor(Math.min(innerWidth / 400, innerHeight / 300)));
    return r.width === 400 * k && r.height === 300 * k;
  })()`;
  await b.send('Emulation.clearDeviceMetricsOverride');
  await until(b, fits, 2000, 'the picture fitted to the window');
  await click(b, 'full');
  await until(b, 'document.fullscreenElement === document.documentElement', 3000, 'full screen');
  await until(b, fits, 2000, 'the picture fitted to the screen');
  const fitted = await evaluate(b, `({ control: getComputedStyle(document.getElementById('full')).display })`);
  assert.equal(fitted.control, 'none', 'nothing but the picture in full screen');
  assert.equal(await evaluate(b, 'document.activeElement.id'), '', 'the control lets go of the focus');

  assert.deepEqual(foreign(), [], 'nothing is fetched from elsewhere');

  // A value too long to hold is refused too, even where its start would pass.
  said.length = 0;
  await b.send('Page.navigate', { url: `${origin}/?fps=${'0'.repeat(40)}60` });
  await soon(() => said.some((s) => s.includes('is not') && s.includes('playing at 60')), 10000,
    'a long fps refused');

  // A browser that cannot run the wasm says so on the page.
  await b.send('Page.addScriptToEvaluateOnNewDocument', { source: `
    WebAssembly.instantiate = () => Promise.reject(new Error('no wasm here'));
    WebAssembly.instantiateStreaming = undefined;` });
  await b.send('Page.reload');
  await until(b, `!document.getElementById('fault').hidden`, 5000, 'a line on the fault');
  const line = await evaluate(b, `document.getElementById('fault').textContent`);
  assert.ok(line.includes('cannot run in this browser') && line.includes('no wasm here'), line);
}

const cases = {
  rate: () => paced(0),
  '144hz': () => paced(144),
  programme,
  page,
};
assert.ok(cases[which], `no case ${which}`);
try {
  await cases[which]();
} catch (e) {
  console.error(e.message);
  process.exitCode = 1;
} finally {
  for (const o of opened.reverse()) await o.close();
}
