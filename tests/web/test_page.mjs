// test_page.mjs — the page served on loopback, in headless Chromium or Firefox: its canvas read
// back against the recorded frame checksums, its pace, what ends the show, its controls, its
// layout and what it says.
//
// node test_page.mjs CASE SITE LOCK BROWSER EXE, BROWSER chromium or firefox, CASE one of
//   rate          on a 60 Hz display: 60 frames a second, frames of the lock; (Chromium: offline
//                 from then on) a key stops the show, play again starts from frame 0 at the same pace
//   144hz, 50hz, 30hz  the same on such a display: animation frames every 1/144, 1/50 or 1/30 s;
//                 below 60 Hz frames are drawn and passed over, so the show keeps its minute
//   fps30         ?fps=30 on a 60 Hz display: 30 frames a second
//   ending        a tap and a click on the picture end the show, Stop does, and the key table:
//                 which keys end it and which are the browser's or the page's; after the end the
//                 focus is on Play again and the end is said in the live region; Stop and Play
//                 again are buttons of at least 44 x 44 CSS px in the keyboard order; (Chromium)
//                 Esc in full screen leaves it and the show plays on
//   controls      below or beside the picture where there is room, never over it; else over its
//                 foot, gone after a few idle seconds, back on a move or a key; a refused fps
//                 said on the page in one line that goes after a while
//   reduced       prefers-reduced-motion: a still (frame 420) and Play, nothing moves until Play
//   hidden        a tab hidden behind another holds the picture, whatever animation frames it
//                 still gets (Firefox: one a second), and goes on from there at the same pace
//   programme     (Chromium) unpaced (?fps=0): a key stops the show where it is; the next show
//                 is every frame of the programme in order, each equal to the lock, then the offer
//   page          (Chromium) title, colours, the canvas's name, the whole-factor scale for a table
//                 of windows, full screen, a refused fps named, nothing fetched from elsewhere
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { serve } from './cdp.mjs';
import { open as openTab } from './tabs.mjs';

const [which, site, lockFile, browser, exe] = process.argv.slice(2);
const lock = fs.readFileSync(lockFile, 'utf8').trim().split('\n').map((l) => l.split(' ')[1]);
assert.ok(lock.length > 1 && lock.every((sum) => /^[0-9a-f]{16}$/.test(sum)), 'the lock reads');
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
const evaluate = (t, expression) => t.evaluate(expression);

// Waits for `holds()` to come true, or fails after `ms`.
async function soon(holds, ms, what) {
  const end = Date.now() + ms;
  while (!(await holds())) {
    if (Date.now() > end) throw new Error(`not within ${ms / 1000} s: ${what}`);
    await sleep(20);
  }
}

const until = (t, expression, ms, what) => soon(() => evaluate(t, expression), ms, what);

// The frame the canvas shows now, and when it was read (ms).
async function shown(t) {
  const { t: at, sum } = await evaluate(t, '__read()');
  const frames = framesWith.get(sum);
  assert.ok(frames, `the canvas (checksum ${sum}) is no frame of the programme`);
  assert.equal(frames.length, 1, `the canvas could be any of frames ${frames}`);
  return { t: at, frame: frames[0] };
}

// Frames a second between two readings of the canvas, `ms` apart.
async function rate(t, ms) {
  const a = await shown(t);
  await sleep(ms);
  const z = await shown(t);
  const fps = (z.frame - a.frame) / ((z.t - a.t) / 1000);
  console.log(`frames ${a.frame} to ${z.frame} in ${((z.t - a.t) / 1000).toFixed(3)} s: ` +
    `${fps.toFixed(2)} frames a second`);
  return { fps, first: a.frame, last: z.frame };
}

const box = (t, id) => evaluate(t, `document.getElementById('${id}').getBoundingClientRect().toJSON()`);

// A real click (or tap) in the middle of the element. Just after the window changes size the
// browser may still place the pointer by the old layout, so it is made again until it lands. A
// control faded over the picture comes back on a move; pressed before that, the press would land
// on the picture beneath and end the show, so it waits for the control to be there.
async function click(t, id, type = 'mouse') {
  for (let tries = 0; tries < 10; tries++) {
    const r = await box(t, id);
    const x = r.x + r.width / 2, y = r.y + r.height / 2;
    await t.move(x, y);
    if (await evaluate(t, `document.elementFromPoint(${x}, ${y})?.id === '${id}'`)) {
      await evaluate(t, `window.__clicked = null, addEventListener('pointerdown',
        (e) => { window.__clicked = e.target.id; }, { once: true, capture: true }), 0`);
      await t.pointer(x, y, type);
      if (await evaluate(t, `window.__clicked === '${id}'`)) return;
    }
    await sleep(100);
  }
  throw new Error(`no ${type} lands on #${id}`);
}

const press = (t, key = 'x', modifiers = []) => t.key(key, modifiers);

const offered = `!document.getElementById('again').hidden`;
const playing = `document.body.classList.contains('playing')`;

const opened = [];  // browsers and servers, closed however the case ends

async function open({ flags = [], query = '', hz = 0, reduced = false } = {}) {
  const server = await serve(site);
  opened.push(server);
  const t = await openTab(browser, exe, { flags, reduced, init: instruments + (hz ? display(hz) : '') });
  opened.push(t);
  const requests = [], said = [];
  // Anything but the page's own files and what they carry inside (the wasm, as a data: address).
  const foreign = () => requests.filter((u) => !u.startsWith(server.origin + '/') && !u.startsWith('data:'));
  if (t.cdp) {
    t.cdp.on('Network.requestWillBeSent', (p) => requests.push(p.request.url));
    t.cdp.on('Runtime.consoleAPICalled', (p) => said.push(p.args.map((a) => a.value).join(' ')));
  }
  await t.navigate(`${server.origin}/${query}`);
  // Chromium's navigate returns before the page replaces about:blank.
  await until(t, `!!document.getElementById('screen')`, 10000, 'the page loads');
  if (!reduced) await until(t, 'window.__puts > 0', 10000, 'the show starts');
  return { t, server, foreign, said };
}

// Animation frames a second, counted over half a second.
const ticks = (t) => evaluate(t, `new Promise((done) => {
  let n = 0;
  const end = performance.now() + 500;
  const tick = (at) => (at < end ? (n++, requestAnimationFrame(tick)) : done(n * 2));
  requestAnimationFrame(tick);
})`);

const near = (fps, want) => assert.ok(Math.abs(fps - want) <= want / 20,
  `${fps} frames a second, not ${want} (±5 %)`);

async function paced(hz, query = '', want = 60) {
  const { t, server, foreign } = await open({ query, hz });
  const n = await ticks(t);
  console.log(`${n} animation frames a second`);
  if (hz) assert.ok(Math.abs(n - hz) <= hz / 10, `the display runs at ${hz} Hz`);
  await sleep(500);
  const first = await rate(t, 3000);
  near(first.fps, want);

  // Chromium: offline from here; whatever the page does next needs nothing more from the server.
  if (t.cdp) {
    assert.deepEqual(foreign(), [], 'nothing is fetched from elsewhere');
    await server.close();
    opened.splice(opened.indexOf(server), 1);
    await t.cdp.send('Network.emulateNetworkConditions',
      { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  }

  await press(t);
  await sleep(200);
  const stopped = await shown(t);
  assert.ok(stopped.frame >= first.last && stopped.frame < first.last + 60, `stopped at ${stopped.frame}`);
  await sleep(1000);
  assert.equal((await shown(t)).frame, stopped.frame, 'the picture stands after a key');
  assert.ok(await evaluate(t, offered), 'the page offers to play again');

  await press(t);  // while the offer stands: not for the next show
  await click(t, 'again');
  assert.ok(!(await evaluate(t, offered)), 'the offer goes once taken');
  await sleep(1000);
  const again = await rate(t, 2000);
  assert.ok(again.first < 100, `the new show starts from frame 0, at ${again.first} after 1 s`);
  near(again.fps, want);
}

// Whether the show ends within a moment of `act()`; an ended show is started again.
async function ends(t, act) {
  assert.ok(await evaluate(t, playing), 'the show plays');
  const puts = await evaluate(t, '__puts');
  await act();
  const end = Date.now() + 500;
  while (Date.now() < end && !(await evaluate(t, offered))) await sleep(20);
  if (!(await evaluate(t, offered))) {
    assert.ok(await evaluate(t, `__puts > ${puts}`), 'the show goes on');
    return false;
  }
  await click(t, 'again');
  await until(t, playing, 2000, 'the show again');
  await evaluate(t, 'document.activeElement.blur()');
  return true;
}

// A control as the viewer meets it: a button of at least 44 x 44 CSS px, named by its text.
async function target(t, id, name) {
  const c = await evaluate(t, `(() => {
    const b = document.getElementById('${id}'), r = b.getBoundingClientRect();
    return { tag: b.tagName, name: b.textContent, width: r.width, height: r.height };
  })()`);
  assert.deepEqual({ tag: c.tag, name: c.name }, { tag: 'BUTTON', name }, `#${id}`);
  assert.ok(c.width >= 44 && c.height >= 44, `${name} is ${c.width} x ${c.height} CSS px`);
}

async function ending() {
  const { t } = await open();
  const picture = await box(t, 'screen');
  for (const type of ['touch', 'mouse']) {
    assert.ok(await ends(t, () => t.pointer(picture.x + 100, picture.y + 100, type)),
      `a ${type} on the picture ends the show`);
  }
  // Key, modifiers held, whether it ends the show.
  const keys = [['x', [], true], [' ', [], true], ['Enter', [], true], ['ArrowLeft', [], true],
    ['1', [], true], ['Escape', [], true], ['Shift', [], false], ['Control', [], false],
    ['Alt', [], false], ['Meta', [], false], ['+', ['Control'], false], ['x', ['Alt'], false],
    ['x', ['Meta'], false], ['F2', [], false], ['F11', [], false], ['Tab', [], false]];
  for (const [key, modifiers, end] of keys) {
    const what = [...modifiers, key === ' ' ? 'Space' : key].join('+');
    assert.equal(await ends(t, () => press(t, key, modifiers)), end,
      `${what} ${end ? 'ends' : 'does not end'} the show`);
    await evaluate(t, 'document.activeElement.blur()');
  }
  // Stop is in the keyboard order: Tab comes to it; Enter presses it. Headless Firefox never
  // gives its tab the system's focus (document.hasFocus() is false), and there a focused button
  // takes no Enter from WebDriver's keys: that step is Chromium's alone.
  for (let tabs = 0; tabs < 4 && (await evaluate(t, 'document.activeElement.id')) !== 'stop'; tabs++)
    await press(t, 'Tab');
  assert.equal(await evaluate(t, 'document.activeElement.id'), 'stop', 'Tab reaches Stop');
  await target(t, 'stop', 'Stop');
  if (t.cdp) {
    await press(t, 'Enter');
    await until(t, offered, 1000, 'Stop by the keyboard ends the show');
    await click(t, 'again');
    await until(t, playing, 2000, 'the show again');
  }
  await click(t, 'stop');
  await until(t, offered, 1000, 'a click on Stop ends the show');
  assert.equal(await evaluate(t, 'document.activeElement.id'), 'again', 'the focus is on Play again');
  await target(t, 'again', 'Play again');
  const live = await evaluate(t, `(() => {
    const p = document.querySelector('[aria-live]');
    return { politeness: p.getAttribute('aria-live'), text: p.textContent };
  })()`);
  assert.equal(live.politeness, 'polite');
  assert.match(live.text, /ended/, 'the end is said');
  // Esc in full screen leaves it, and is not for the show. Headless Firefox refuses full
  // screen (a fullscreenerror), so this is Chromium's alone.
  if (t.cdp) {
    await click(t, 'again');
    await until(t, playing, 2000, 'the show again');
    await click(t, 'full');
    await until(t, 'document.fullscreenElement === document.documentElement', 3000, 'full screen');
    await press(t, 'Escape');
    await until(t, 'document.fullscreenElement === null', 3000, 'Esc leaves full screen');
    await sleep(300);
    assert.ok(await evaluate(t, playing), 'Esc in full screen does not end the show');
  }
  const canvas = await evaluate(t, `[document.getElementById('screen').getAttribute('role'),
    document.getElementById('screen').getAttribute('aria-label')]`);
  assert.equal(canvas[0], 'img');
  assert.match(canvas[1], /^PALUNE, a one-minute animation/);
}

// Whether the control bar and the picture overlap anywhere.
const covers = (a, b) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

async function controls() {
  const { t } = await open({ query: '?fps=2.5' });
  const note = await evaluate(t, `(() => {
    const p = document.getElementById('note'), style = getComputedStyle(p);
    return { shown: !p.hidden, text: p.textContent, height: p.getBoundingClientRect().height,
      line: parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.4 };
  })()`);
  assert.ok(note.shown && note.text.includes('fps="2.5" is not') && note.text.includes('playing at 60'),
    `a refused fps on the page: "${note.text}"`);
  assert.ok(note.height < 2 * note.line, `in one line: ${note.height} px high`);

  // Window, where the controls go: below or beside the picture, or over it.
  const windows = [[1280, 720, 'below'], [1200, 600, 'beside'], [800, 600, 'over']];
  for (const [width, height, where] of windows) {
    await t.viewport(width, height);
    await until(t, `document.getElementById('controls').classList.contains('${where}')`, 2000,
      `${width} x ${height}: the controls ${where} the picture`);
    const [bar, picture] = [await box(t, 'controls'), await box(t, 'screen')];
    if (where !== 'over')
      assert.ok(!covers(bar, picture), `${width} x ${height}: the controls clear the picture`);
  }
  const visibility = `getComputedStyle(document.getElementById('controls')).visibility`;
  await until(t, `${visibility} === 'hidden'`, 5000, 'the controls over the picture go when idle');
  await t.move(400, 300);
  await until(t, `${visibility} === 'visible'`, 1000, 'the controls back on a move');
  await until(t, `${visibility} === 'hidden'`, 5000, 'the controls go again');
  await press(t, 'Shift');
  await until(t, `${visibility} === 'visible'`, 1000, 'the controls back on a key');
  await until(t, `document.getElementById('note').classList.contains('gone')`, 10000, 'the note goes');
}

async function reduced() {
  const { t } = await open({ reduced: true });
  await until(t, `!document.getElementById('play').hidden`, 10000, 'Play offered');
  const still = await shown(t);
  assert.equal(still.frame, 420, 'the still is frame 420');
  const puts = await evaluate(t, '__puts');
  await sleep(1000);
  assert.equal(await evaluate(t, '__puts'), puts, 'nothing moves before Play');
  await target(t, 'play', 'Play');
  await click(t, 'play');
  await until(t, `__puts > ${puts} + 10`, 2000, 'the show after Play');
  assert.ok((await shown(t)).frame < 100, 'the show starts from frame 0');
}

async function hidden() {
  const { t } = await open();
  await sleep(1000);
  await t.hide(true);
  await until(t, 'document.hidden', 2000, 'the tab hidden behind another');
  const put = await evaluate(t, '__puts');
  const at = await shown(t);
  await sleep(3000);
  assert.equal(await evaluate(t, '__puts'), put, 'no frame put while hidden');
  await t.hide(false);
  await until(t, '!document.hidden', 2000, 'the tab in front again');
  await sleep(300);
  const back = await rate(t, 2000);
  assert.ok(back.first >= at.frame && back.first < at.frame + 40,
    `the show goes on from frame ${at.frame}, not ${back.first}`);
  near(back.fps, 60);
}

async function programme() {
  const flags = ['--disable-frame-rate-limit', '--disable-gpu-vsync'];
  const { t } = await open({ flags, query: '?fps=0' });
  await until(t, '__puts >= 1800', 60000, 'the rotozoom scene');
  await press(t);
  await until(t, offered, 5000, 'the offer after a key');
  const puts = await evaluate(t, '__puts');
  await sleep(300);
  assert.equal(await evaluate(t, '__puts'), puts, 'no frame is put after a key');
  // Every frame was put, in order: the last one put is frame puts - 1.
  assert.equal((await shown(t)).frame, puts - 1, 'the canvas keeps the last frame put');

  await evaluate(t, '__sums = [], 0');
  await click(t, 'again');
  await until(t, offered, 120000, 'the end of the programme');
  const sums = await evaluate(t, '__sums');
  const wrong = sums.map((sum, f) => (sum === lock[f] ? -1 : f)).filter((f) => f >= 0);
  console.log(`${sums.length} frames put, ${wrong.length} differ from the lock`);
  assert.equal(sums.length, lock.length, 'every frame of the programme');
  assert.deepEqual(wrong.slice(0, 5), [], 'frames differ from the lock');
}

async function page() {
  const { t, server: { origin }, foreign, said } = await open({ query: '?fps=2.5' });
  const b = t.cdp;
  assert.equal(await evaluate(t, 'document.title'), 'PALUNE');
  await soon(() => said.some((s) => s.includes('fps="2.5" is not') && s.includes('playing at 60')),
    2000, 'a refused fps named');
  const looks = await evaluate(t, `[getComputedStyle(document.getElementById('screen')).imageRendering,
    getComputedStyle(document.body).backgroundColor]`);
  assert.equal(looks[0], 'pixelated');
  const dark = looks[1].match(/\d+/g).slice(0, 3).map(Number);
  assert.ok(dark.every((c) => c < 48), `the background ${looks[1]} is dark`);
  // The name a screen reader gets, from Chromium's own accessibility tree.
  const { nodes } = await b.send('Accessibility.getFullAXTree');
  const named = (n) => n.role?.value === 'image' && /^PALUNE, a one-minute animation/.test(n.name?.value);
  assert.ok(nodes.some(named), 'the canvas is an image with a name');

  // Window width, height and device pixels per CSS pixel -> picture pixels per device pixel.
  const windows = [[400, 300, 1, 1], [1280, 720, 1, 2], [1920, 1080, 1, 3], [1600, 1200, 1, 4],
    [799, 1000, 1, 1], [320, 200, 1, 1], [1280, 720, 2, 4], [1366, 768, 1.5, 3]];
  for (const [width, height, ratio, k] of windows) {
    await t.viewport(width, height, ratio);
    const want = { width: 400 * k / ratio, height: 300 * k / ratio };
    await until(t, `document.getElementById('screen').getBoundingClientRect().width === ${want.width}`,
      2000, `${width} x ${height} at ${ratio}: ${k} device pixels a picture pixel`);
    const r = await box(t, 'screen');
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
  await until(t, fits, 2000, 'the picture fitted to the window');
  await click(t, 'full');
  await until(t, 'document.fullscreenElement === document.documentElement', 3000, 'full screen');
  await until(t, fits, 2000, 'the picture fitted to the screen');
  const fitted = await evaluate(t, `({ control: getComputedStyle(document.getElementById('full')).display })`);
  assert.equal(fitted.control, 'none', 'nothing but the picture in full screen');
  assert.equal(await evaluate(t, 'document.activeElement.id'), '', 'the control lets go of the focus');
  assert.deepEqual(foreign(), [], 'nothing is fetched from elsewhere');

  // A value too long to hold is refused too, even where its start would pass.
  said.length = 0;
  await t.navigate(`${origin}/?fps=${'0'.repeat(40)}60`);
  await soon(() => said.some((s) => s.includes('is not') && s.includes('playing at 60')), 10000,
    'a long fps refused');

  // A browser that cannot run the wasm says so on the page.
  await b.send('Page.addScriptToEvaluateOnNewDocument', { source: `
    WebAssembly.instantiate = () => Promise.reject(new Error('no wasm here'));
    WebAssembly.instantiateStreaming = undefined;` });
  await b.send('Page.reload');
  await until(t, `document.getElementById('fault')?.hidden === false`, 5000, 'a line on the fault');
  const line = await evaluate(t, `document.getElementById('fault').textContent`);
  assert.ok(line.includes('cannot run in this browser') && line.includes('no wasm here'), line);
}

const cases = {
  rate: () => paced(0),
  '144hz': () => paced(144),
  '50hz': () => paced(50),
  '30hz': () => paced(30),
  fps30: () => paced(0, '?fps=30', 30),
  ending,
  controls,
  reduced,
  hidden,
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
