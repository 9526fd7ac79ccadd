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
//   controls      the panel (name, line, controls) below the picture in portrait, beside it in
//                 landscape, close to it, never over it, every label on one line, for a table of
//                 phones, laptops and screens; else over its foot, gone after a few idle
//                 seconds, back on a move or a key; a refused fps said on the page, wrapped
//                 inside a phone's width, gone after a while
//   pixels        the picture read back from screenshots: k x k device pixels each, k the
//                 largest whole number that fits, at device scales 1 to 3 (2.625, 1.25 ...),
//                 and again when the scale alone changes
//   end           a show played to its end, the panel faded over the picture or not: the focus
//                 on Play again, the end said, a still of the show (not its black last frame)
//                 and the page's words on what it is
//   reduced       prefers-reduced-motion: a still (frame 420) and Play, nothing moves until Play
//   hidden        a tab hidden behind another holds the picture, whatever animation frames it
//                 still gets (Firefox: one a second), and goes on from there at the same pace
//   programme     (Chromium) unpaced (?fps=0): a key stops the show where it is; the next show
//                 is every frame of the programme in order, each equal to the lock, then the offer
//   page          (Chromium) title, description, icon and preview, colours, the canvas's name,
//                 the controls' edges and focus ring at 3:1, full screen black around the
//                 picture with the panel fading, a refused fps named, nothing fetched from
//                 elsewhere
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { serve } from './cdp.mjs';
import { decode } from './png.mjs';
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
  // The last key or pointer the page was given: when, and how many frames had been put by then.
  window.__given = null;
  for (const type of ['keydown', 'pointerdown'])
    addEventListener(type, () => { __given = { at: performance.now(), puts: __puts }; }, { capture: true });
  // When the tab last came to the front.
  window.__front = 0;
  document.addEventListener('visibilitychange', () => { if (!document.hidden) __front = performance.now(); });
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

// Waits for `holds()` to come true, or fails after `ms`: patience for a browser on a loaded
// machine, never a bound on how soon the page reacts.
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

// Frames a second between readings of the canvas `ms` apart, over a few such spans: the one
// nearest `want` is taken. A browser starved for a quarter second (a loaded machine, its
// collector) has the show go on from where it is rather than race, so a span holding such a
// stall reads low; a page that lost its pacing reads wrong in every span.
async function rate(t, ms, want = 60, spans = 3) {
  const at = [await shown(t)];
  for (let i = 0; i < spans; i++) {
    await sleep(ms);
    at.push(await shown(t));
  }
  const each = at.slice(1).map((z, i) => (z.frame - at[i].frame) / ((z.t - at[i].t) / 1000));
  const fps = each.reduce((a, b) => (Math.abs(b - want) < Math.abs(a - want) ? b : a));
  console.log(`frames ${at[0].frame} to ${at[spans].frame}, spans of ${ms / 1000} s: ` +
    `${each.map((f) => f.toFixed(2)).join(', ')} frames a second`);
  return { fps, first: at[0].frame, firstAt: at[0].t, last: at[spans].frame, lastAt: at[spans].t };
}

// The furthest a show paced at `fps` can have come between two page times (ms): its clock, a
// frame or two aside. A loaded browser only falls behind it.
const reach = (from, to, fps) => Math.ceil(((to - from) * fps) / 1000) + 2;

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

// The times of the refreshes the page is offered over `ms` (ms, as requestAnimationFrame has them).
const refreshes = (t, ms) => evaluate(t, `new Promise((done) => {
  const at = [];
  const tick = (now) => (at.push(now), now - at[0] < ${ms} ? requestAnimationFrame(tick) : done(at));
  requestAnimationFrame(tick);
})`);

// Whether the page is offered the display of `hz`. A loaded machine misses refreshes as a real
// display's viewer would, so their number says little; their times say which display it is:
// every gap a whole number of periods, and some of one period.
async function offersDisplay(t, hz) {
  const at = await refreshes(t, 1000);
  const gaps = at.slice(1).map((z, i) => ((z - at[i]) * hz) / 1000);
  const periods = gaps.map(Math.round);
  console.log(`${at.length} refreshes in 1 s, ${periods.filter((p) => p > 1).length} gaps of more than one`);
  if (!hz) return;
  const off = gaps.filter((g, i) => periods[i] < 1 || Math.abs(g - periods[i]) > 0.01);
  assert.deepEqual(off, [], `refreshes on the grid of ${hz} Hz`);
  assert.ok(periods.includes(1), `the display runs at ${hz} Hz: gaps of ${[...new Set(periods)]} periods`);
}

const near = (fps, want) => assert.ok(Math.abs(fps - want) <= want / 20,
  `${fps} frames a second, not ${want} (±5 %)`);

async function paced(hz, query = '', want = 60) {
  const { t, server, foreign } = await open({ query, hz });
  await offersDisplay(t, hz);
  await sleep(500);
  const first = await rate(t, 2000, want);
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
  await until(t, offered, 10000, 'a key ends the show');
  const stopped = await shown(t);
  // No further than the show's clock had come when the page had the key, a frame or two aside.
  const key = await evaluate(t, '__given');
  const due = first.last + reach(first.lastAt, key.at, want);
  assert.ok(stopped.frame >= first.last && stopped.frame <= due, `stopped at ${stopped.frame}, by ${due}`);
  await sleep(1000);
  assert.equal((await shown(t)).frame, stopped.frame, 'the picture stands after a key');
  assert.ok(await evaluate(t, offered), 'the page offers to play again');

  await press(t);  // while the offer stands: not for the next show
  await click(t, 'again');
  assert.ok(!(await evaluate(t, offered)), 'the offer goes once taken');
  await sleep(1000);
  const again = await rate(t, 2000, want);
  const play = await evaluate(t, '__given.at');  // the click on Play again
  assert.ok(again.first <= reach(play, again.firstAt, want),
    `the new show starts from frame 0: at ${again.first} ${Math.round(again.firstAt - play)} ms after the click`);
  near(again.fps, want);
}

// Whether `act()` ends the show: told once the page shows its end, or has put frames after
// having the event. An ended show is started again.
async function ends(t, act) {
  assert.ok(await evaluate(t, playing), 'the show plays');
  const puts = await evaluate(t, '__given = null, __puts');
  await act();
  const told = `${offered} || (__given !== null && __puts >= __given.puts + 3)`;
  // A key the browser keeps for itself never comes to the page: the show must go on past it.
  const end = Date.now() + 10000;
  while (Date.now() < end && !(await evaluate(t, told))) await sleep(20);
  if (!(await evaluate(t, offered))) {
    assert.ok(await evaluate(t, `__puts > ${puts} + 2`), 'the show goes on');
    return false;
  }
  await click(t, 'again');
  await until(t, playing, 10000, 'the show again');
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
    await until(t, offered, 10000, 'Stop by the keyboard ends the show');
    await click(t, 'again');
    await until(t, playing, 10000, 'the show again');
  }
  await click(t, 'stop');
  await until(t, offered, 10000, 'a click on Stop ends the show');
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
    await until(t, playing, 10000, 'the show again');
    await click(t, 'full');
    await until(t, 'document.fullscreenElement === document.documentElement', 10000, 'full screen');
    await press(t, 'Escape');
    await until(t, 'document.fullscreenElement === null', 10000, 'Esc leaves full screen');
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

// Windows the page meets: CSS width, height, device pixels per CSS pixel, where the panel goes.
const windows = [
  [390, 844, 3, 'below'], [360, 740, 2, 'below'], [412, 915, 2.625, 'below'],
  [320, 568, 2, 'below'], [844, 390, 3, 'beside'], [740, 360, 2, 'beside'],
  [1366, 768, 1.25, 'beside'], [1280, 720, 1, 'beside'], [1920, 1080, 1, 'beside'],
  [1024, 768, 1, 'over'], [800, 600, 1, 'over'],
];

// How the panel sits: its class, its box and the picture's, and each shown button's label
// with the number of lines it takes.
const layout = (t) => evaluate(t, `(() => {
  const panel = document.getElementById('panel');
  const lines = (b) => {
    const range = document.createRange();
    range.selectNodeContents(b);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  };
  return { where: panel.className, panel: panel.getBoundingClientRect().toJSON(),
    picture: document.getElementById('screen').getBoundingClientRect().toJSON(),
    labels: [...panel.querySelectorAll('button')].filter((b) => !b.hidden)
      .map((b) => [b.textContent, lines(b)]) };
})()`);

// Whether the page has fitted the picture to a window of width x height CSS px at `ratio`
// device pixels each: its box in CSS px k times the picture's, over the device pixel ratio.
// at its place, centred; the panel is placed in the same step.
const fitted = (width, height, ratio) => {
  const k = Math.max(1, Math.floor(Math.min(width * ratio / 400, height * ratio / 300)));
  const left = Math.floor((Math.round(width * ratio) - 400 * k) / 2) / ratio;
  return `((r) => Math.abs(r.width - ${400 * k / ratio}) < 0.01 && Math.abs(r.left - ${left}) < 0.01)
    (document.getElementById('screen').getBoundingClientRect())`;
};

async function controls() {
  const { t } = await open({ query: '?fps=2.5' });
  // The refused fps, said on a phone's width: all of it, wrapped inside the window.
  await t.viewport(320, 568, 2);
  const note = await evaluate(t, `(() => {
    const p = document.getElementById('note'), r = p.getBoundingClientRect();
    return { shown: !p.hidden, text: p.textContent, left: r.left, right: r.right,
      cut: p.scrollWidth > p.clientWidth };
  })()`);
  assert.ok(note.shown && note.text.includes('fps="2.5" is not') && note.text.includes('playing at 60'),
    `a refused fps on the page: "${note.text}"`);
  assert.ok(note.left >= 0 && note.right <= 320 && !note.cut, 'the note inside a phone\'s width');

  for (const [width, height, ratio, where] of windows) {
    const name = `${width} x ${height} at ${ratio}`;
    await t.viewport(width, height, ratio);
    await until(t, `${fitted(width, height, ratio)} &&
      document.getElementById('panel').className === '${where}'`, 10000, `${name}: the panel ${where} the picture`);
    const l = await layout(t);
    for (const [label, lines] of l.labels) assert.equal(lines, 1, `${name}: "${label}" on one line`);
    const { panel: p, picture: q } = l;
    assert.ok(p.left >= 0 && p.top >= 0 && p.right <= width && p.bottom <= height,
      `${name}: the panel inside the window: ${JSON.stringify(p)}`);
    if (where === 'over') continue;
    assert.ok(!covers(p, q), `${name}: the panel clears the picture`);
    // Close to it: at its edge, the panel's own margin of 8 CSS px inside.
    const apart = where === 'below' ? p.top - q.bottom : p.left - q.right;
    assert.ok(apart >= 0 && apart <= 2, `${name}: the panel ${apart} px from the picture`);
  }
  const visibility = `getComputedStyle(document.getElementById('panel')).visibility`;
  await until(t, `${visibility} === 'hidden'`, 10000, 'the panel over the picture goes when idle');
  await t.move(400, 300);
  await until(t, `${visibility} === 'visible'`, 10000, 'the panel back on a move');
  await until(t, `${visibility} === 'hidden'`, 10000, 'the panel goes again');
  await press(t, 'Shift');
  await until(t, `${visibility} === 'visible'`, 10000, 'the panel back on a key');
  await until(t, `document.getElementById('note').classList.contains('gone')`, 10000, 'the note goes');
}

// FNV-1a 64 over 0x00RRGGBB words as bytes B, G, R, 0: the lock's checksum of a picture.
function fnv(words) {
  let x = 0xcbf29ce484222325n;
  const bytes = new Uint8Array(new Uint32Array(words).buffer);
  for (const byte of bytes) x = ((x ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return x.toString(16).padStart(16, '0');
}

// The picture in a screenshot, where the page puts it: k x k uniform device pixels each, centred
// (a window of a fractional number of device pixels may put it one pixel either way). Returns
// the frame, or why it is none.
function picture(png, k) {
  const shot = decode(png);
  const x = Math.floor((shot.width - 400 * k) / 2), y = Math.floor((shot.height - 300 * k) / 2);
  const tries = [[x, y], [x + 1, y], [x, y + 1], [x + 1, y + 1]].map(([left, top]) =>
    picture_at(shot, k, left, top));
  return tries.find((f) => typeof f === 'number') ?? tries[0];
}

function picture_at({ width, height, rgba }, k, left, top) {
  if (left < 0 || top < 0 || left + 400 * k > width || top + 300 * k > height)
    return `the picture at ${k}x does not fit ${width} x ${height}`;
  const at = (x, y) => rgba.readUInt32BE((y * width + x) * 4) >>> 8;  // 0xRRGGBB
  const words = new Array(400 * 300);
  for (let y = 0; y < 300 * k; y++)
    for (let x = 0; x < 400 * k; x++) {
      const corner = at(left + x - (x % k), top + y - (y % k));
      if (at(left + x, top + y) !== corner) return `not a uniform block at ${x}, ${y}`;
      words[(y / k | 0) * 400 + (x / k | 0)] = corner;
    }
  // Just outside, the page's dark ground on all four sides.
  const ground = at(0, 0);
  for (const [x, y] of [[left - 1, top + 1], [left + 400 * k, top + 1], [left + 1, top - 1],
    [left + 1, top + 300 * k]])
    if (x >= 0 && y >= 0 && x < width && y < height && at(x, y) !== ground)
      return `not the page's ground beside the picture at ${x}, ${y}`;
  const frames = framesWith.get(fnv(words));
  return frames ? frames[0] : 'blocks that are no frame of the programme';
}

// The picture from a screenshot, tried again while a shot falls on a frame being put.
async function crisp(t, k, what) {
  let why;
  for (let tries = 0; tries < 10; tries++) {
    why = picture(await t.shot(), k);
    if (typeof why === 'number') return why;
    await sleep(50);
  }
  assert.fail(`${what}: ${why}`);
}

async function pixels() {
  const { t } = await open();
  // The panel may lie over the picture's foot; these looks are at the picture alone.
  await evaluate(t, `document.getElementById('panel').style.visibility = 'hidden'`);
  // CSS width, height, device pixels per CSS pixel -> device pixels per picture pixel.
  const scales = [[390, 844, 3, 2], [412, 915, 2.625, 2], [360, 740, 2, 1], [1366, 768, 1.25, 3],
    [1280, 720, 1.5, 3], [800, 600, 1, 2], [1920, 1080, 1, 3], [799, 1000, 1, 1]];
  for (const [width, height, ratio, k] of scales) {
    await t.viewport(width, height, ratio);
    await until(t, fitted(width, height, ratio), 10000, `${width} x ${height} at ${ratio}: fitted`);
    await crisp(t, k, `${width} x ${height} at ${ratio}`);
  }
  // The device pixel ratio alone changes, as on a move to a denser screen.
  await t.viewport(800, 600, 1);
  await until(t, fitted(800, 600, 1), 10000, '800 x 600 at 1: fitted');
  await t.viewport(800, 600, 2);
  await until(t, fitted(800, 600, 2), 10000, '800 x 600, the scale from 1 to 2: fitted');
  await crisp(t, 4, '800 x 600, the scale from 1 to 2');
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
  await until(t, `__puts > ${puts} + 10`, 10000, 'the show after Play');
  const first = await shown(t), play = await evaluate(t, '__given.at');
  assert.ok(first.frame <= reach(play, first.t, 60), `the show starts from frame 0, not ${first.frame}`);
}

async function hidden() {
  const { t } = await open();
  await sleep(1000);
  await t.hide(true);
  await until(t, 'document.hidden', 10000, 'the tab hidden behind another');
  const put = await evaluate(t, '__puts');
  const at = await shown(t);
  await sleep(3000);
  assert.equal(await evaluate(t, '__puts'), put, 'no frame put while hidden');
  await t.hide(false);
  await until(t, '!document.hidden', 10000, 'the tab in front again');
  await sleep(300);
  const back = await rate(t, 2000);
  const front = await evaluate(t, '__front');
  assert.ok(back.first >= at.frame && back.first <= at.frame + reach(front, back.firstAt, 60),
    `the show goes on from frame ${at.frame}, not ${back.first}`);
  near(back.fps, 60);
}

// A show left to play to its end, in a window where the panel lies over the picture (faded by
// then, the viewer idle) and in one where it lies beside it: the end is the same in both.
async function end() {
  const { t } = await open({ query: '?fps=200' });  // the programme in 18 s
  const hidden = `getComputedStyle(document.getElementById('panel')).visibility === 'hidden'`;
  for (const [width, height, faded] of [[800, 600, true], [1280, 720, false]]) {
    const name = `${width} x ${height}`;
    await t.viewport(width, height);
    if (faded) await until(t, hidden, 10000, `${name}: the panel fades over the picture`);
    else assert.ok(!(await evaluate(t, hidden)), `${name}: the panel stays beside the picture`);
    await until(t, offered, 40000, `${name}: the end of the show`);
    assert.equal(await evaluate(t, 'document.activeElement.id'), 'again', `${name}: the focus on Play again`);
    assert.match(await evaluate(t, `document.querySelector('[aria-live]').textContent`), /ended/,
      `${name}: the end said`);
    assert.equal((await shown(t)).frame, 420, `${name}: the still after the end`);
    const words = await evaluate(t, `(() => {
      const about = document.getElementById('about'), r = about.getBoundingClientRect();
      return { text: about.innerText, seen: r.width > 0 && getComputedStyle(about).visibility === 'visible' };
    })()`);
    assert.ok(words.seen, `${name}: the page's words shown after the end`);
    assert.match(words.text, /^PALUNE\s/, `${name}: the name`);
    assert.match(words.text, /one-minute/, `${name}: what it is`);
    assert.match(words.text, /key or a tap/, `${name}: how to end it`);
    await click(t, 'again');
    await until(t, playing, 10000, `${name}: the show again`);
  }
}

async function programme() {
  const flags = ['--disable-frame-rate-limit', '--disable-gpu-vsync'];
  const { t } = await open({ flags, query: '?fps=0' });
  await until(t, '__puts >= 1800', 60000, 'the rotozoom scene');
  await press(t);
  await until(t, offered, 10000, 'the offer after a key');
  const puts = await evaluate(t, '__puts');
  await sleep(300);
  assert.equal(await evaluate(t, '__puts'), puts, 'no frame is put after a key');
  // Every frame was put, in order: the last one put is frame puts - 1.
  assert.equal((await shown(t)).frame, puts - 1, 'the canvas keeps the last frame put');

  await evaluate(t, '__sums = [], 0');
  await click(t, 'again');
  await until(t, offered, 120000, 'the end of the programme');
  // Every frame of the programme, then the still that stands after the end.
  const sums = await evaluate(t, '__sums');
  const still = sums.pop();
  const wrong = sums.map((sum, f) => (sum === lock[f] ? -1 : f)).filter((f) => f >= 0);
  console.log(`${sums.length} frames put, ${wrong.length} differ from the lock`);
  assert.equal(sums.length, lock.length, 'every frame of the programme');
  assert.deepEqual(wrong.slice(0, 5), [], 'frames differ from the lock');
  assert.equal(still, lock[420], 'the still after the end');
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

  // What the page says of itself, to the tab, to search and to a link shared elsewhere; the
  // icon and the preview from its own folder.
  const head = await evaluate(t, `(() => {
    const meta = (key) => document.querySelector(\`meta[name="\${key}"], meta[property="\${key}"]\`)?.content;
    return { description: meta('description'), title: meta('og:title'), said: meta('og:description'),
      image: meta('og:image'), icon: document.querySelector('link[rel="icon"]')?.href };
  })()`);
  assert.match(head.description ?? '', /one-minute demo/, 'the description');
  assert.equal(head.title, 'PALUNE', 'og:title');
  assert.match(head.said ?? '', /one-minute demo/, 'og:description');
  for (const [what, address] of [['icon', head.icon], ['preview', head.image]]) {
    const got = await evaluate(t, `fetch(new URL('${address}', location.href)).then(async (r) =>
      [r.url, r.status, new Uint8Array(await r.arrayBuffer()).slice(1, 4)])`);
    assert.ok(got[0].startsWith(origin + '/'), `the ${what} from the page's folder: ${got[0]}`);
    assert.equal(got[1], 200, `the ${what} is there`);
    assert.equal(String.fromCharCode(...Object.values(got[2])), 'PNG', `the ${what} is a PNG`);
  }

  // Each control's edge and its focus ring against the panel's ground: 3:1 at least (WCAG 2.2,
  // 1.4.11). The panel's ground is opaque, so it is what lies behind them, over the picture too.
  await t.viewport(800, 600);
  await until(t, `document.getElementById('panel').className === 'over'`, 10000, 'the panel over the picture');
  for (let tabs = 0; tabs < 4 && (await evaluate(t, 'document.activeElement.id')) !== 'stop'; tabs++)
    await press(t, 'Tab');
  const colours = await evaluate(t, `(() => {
    const style = (id) => getComputedStyle(document.getElementById(id));
    return { ground: style('panel').backgroundColor, edge: style('full').borderTopColor,
      ring: style('stop').outlineColor, ringStyle: style('stop').outlineStyle,
      focused: document.activeElement.id };
  })()`);
  assert.equal(colours.focused, 'stop', 'Tab reaches Stop');
  assert.notEqual(colours.ringStyle, 'none', 'a focus ring on Stop');
  const rgb = (css) => css.match(/[\d.]+/g).map(Number);
  assert.ok(rgb(colours.ground).length === 3 || rgb(colours.ground)[3] === 1, `the panel's ground ${colours.ground} is opaque`);
  const luminance = (css) => {
    const [r, g, b] = rgb(css).slice(0, 3).map((c) => c / 255)
      .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  for (const [what, colour] of [['edge', colours.edge], ['focus ring', colours.ring]])
    assert.ok(contrast(colour, colours.ground) >= 3,
      `a control's ${what} ${colour} on ${colours.ground}: ${contrast(colour, colours.ground).toFixed(2)}:1`);
  await evaluate(t, 'document.activeElement.blur()');

  // The picture follows the window: in full screen too, once the page has its new size, with
  // black around it and the panel gone while the viewer is idle, back on a move.
  const fits = `(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    const k = Math.max(1, Math.floor(Math.min(innerWidth / 400, innerHeight / 300)));
    return Math.abs(r.width - 400 * k) < 0.01 && Math.abs(r.height - 300 * k) < 0.01;
  })()`;
  await b.send('Emulation.clearDeviceMetricsOverride');
  await until(t, fits, 10000, 'the picture fitted to the window');
  await click(t, 'full');
  await until(t, 'document.fullscreenElement === document.documentElement', 10000, 'full screen');
  await until(t, fits, 10000, 'the picture fitted to the screen');
  const screen = await evaluate(t, `({ control: getComputedStyle(document.getElementById('full')).display,
    ground: getComputedStyle(document.body).backgroundColor })`);
  assert.equal(screen.control, 'none', 'no full screen control in full screen');
  assert.equal(screen.ground, 'rgb(0, 0, 0)', 'black around the picture in full screen');
  assert.equal(await evaluate(t, 'document.activeElement.id'), '', 'the control lets go of the focus');
  const visibility = `getComputedStyle(document.getElementById('panel')).visibility`;
  await until(t, `${visibility} === 'hidden'`, 10000, 'the panel goes in full screen when idle');
  await t.move(10, 10);
  await until(t, `${visibility} === 'visible'`, 10000, 'the panel back on a move');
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
  await until(t, `document.getElementById('fault')?.hidden === false`, 10000, 'a line on the fault');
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
  pixels,
  end,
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
