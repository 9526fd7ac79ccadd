// tabs.mjs — one tab of headless Chromium (DevTools protocol) or Firefox (WebDriver BiDi) behind
// the same few calls, so that each page test runs in both as it is.
//
// open(browser, exe, { flags, init, reduced })  starts `exe` ('chromium' or 'firefox' says which
//          protocol) with its extra flags (Chromium), `init` run in every page before its own
//          scripts, and prefers-reduced-motion: reduce if `reduced`. Returns a tab:
//   evaluate(expression)   its value in the page, awaited if a promise; a throw fails the test
//   navigate(url)          loads url
//   pointer(x, y, type)    a press and release at x, y (CSS px) by 'mouse' or 'touch'
//   move(x, y)             the mouse moved to x, y
//   key(key, modifiers)    a key by its DOM name ('x', 'Shift', 'Tab', 'F2', ' '), held with the
//                          named modifiers ('Control', 'Alt', 'Meta', 'Shift')
//   viewport(width, height, ratio)  the window's CSS size and device pixels per CSS pixel
//   hide(on)               another tab opened in front of this one (on), or closed again
//   shot()                 what the viewport shows, a PNG of its device pixels (a Buffer)
//   close()                ends the browser and removes its profile
//   cdp                    Chromium's protocol itself, for what only it can do; null in Firefox
import * as bidi from './bidi.mjs';
import * as cdp from './cdp.mjs';

// DOM key -> Windows key code and DOM code, as Chromium's input wants them.
const chromium_keys = {
  Shift: [16, 'ShiftLeft'], Control: [17, 'ControlLeft'], Alt: [18, 'AltLeft'],
  Meta: [91, 'MetaLeft'], Tab: [9, 'Tab'], Enter: [13, 'Enter'], Escape: [27, 'Escape'],
  ArrowLeft: [37, 'ArrowLeft'], F2: [113, 'F2'], F11: [122, 'F11'], ' ': [32, 'Space'],
  CapsLock: [20, 'CapsLock'], '+': [187, 'Equal'],
};
const chromium_modifiers = { Alt: 1, Control: 2, Meta: 4, Shift: 8 };

// DOM key -> WebDriver's key value (its private-use code points for keys without a character).
const webdriver_keys = {
  Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Meta: '\uE03D', Tab: '\uE004',
  Enter: '\uE007', Escape: '\uE00C', ArrowLeft: '\uE012', F2: '\uE032', F11: '\uE03B',
};

async function chromium(exe, { flags = [], init = '', reduced = false }) {
  const b = await cdp.launch(exe, flags);
  for (const domain of ['Network', 'Runtime', 'Page']) await b.send(`${domain}.enable`);
  if (init) await b.send('Page.addScriptToEvaluateOnNewDocument', { source: init });
  if (reduced) {
    await b.send('Emulation.setEmulatedMedia',
      { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
  }
  let front;  // the tab that hides this one
  const mouse = (type, x, y) => b.send('Input.dispatchMouseEvent',
    { type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', clickCount: 1 });
  return {
    cdp: b,
    evaluate: async (expression) => {
      const r = await b.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
      if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description}`);
      return r.result.value;
    },
    navigate: (url) => b.send('Page.navigate', { url }),
    pointer: async (x, y, type = 'mouse') => {
      if (type === 'touch') {
        await b.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
        await b.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        return;
      }
      await mouse('mousePressed', x, y);
      await mouse('mouseReleased', x, y);
    },
    move: (x, y) => mouse('mouseMoved', x, y),
    key: async (key, modifiers = []) => {
      const upper = key.toUpperCase();
      const [code, name] = chromium_keys[key] ||
        [upper.charCodeAt(0), (/^\d$/.test(key) ? 'Digit' : 'Key') + upper];
      const bits = modifiers.reduce((sum, m) => sum | chromium_modifiers[m], 0);
      const text = bits & 7 ? undefined : key === 'Enter' ? '\r' : key.length === 1 ? key : undefined;
      const event = { key, code: name, windowsVirtualKeyCode: code, modifiers: bits };
      await b.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', text, ...event });
      await b.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
    },
    viewport: (width, height, ratio = 1) => b.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: ratio, mobile: false }),
    hide: async (on) => {
      if (on) {
        ({ targetId: front } = await b.send('Target.createTarget', { url: 'about:blank' }));
        return;
      }
      await b.send('Target.closeTarget', { targetId: front });
      const { targetInfo } = await b.send('Target.getTargetInfo');
      await b.send('Target.activateTarget', { targetId: targetInfo.targetId });
    },
    shot: async () => Buffer.from((await b.send('Page.captureScreenshot', { format: 'png' })).data, 'base64'),
    close: () => b.close(),
  };
}

async function firefox(exe, { init = '', reduced = false }) {
  const b = await bidi.launch(exe, reduced ? { 'ui.prefersReducedMotion': 1 } : {});
  const context = b.context;
  if (init) await b.send('script.addPreloadScript', { functionDeclaration: `() => {\n${init}\n}` });
  let front;  // the tab that hides this one
  const act = (actions) => b.send('input.performActions', { context, actions });
  const at = (x, y) => ({ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' });
  return {
    cdp: null,
    evaluate: async (expression) => {
      const r = await b.send('script.evaluate',
        { expression, target: { context }, awaitPromise: true, resultOwnership: 'none' });
      if (r.type === 'exception') throw new Error(`${expression}: ${r.exceptionDetails.text}`);
      return bidi.value(r.result);
    },
    navigate: (url) => b.send('browsingContext.navigate', { context, url, wait: 'complete' }),
    pointer: (x, y, type = 'mouse') => act([{
      type: 'pointer', id: type, parameters: { pointerType: type },
      actions: [at(x, y), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    }]),
    move: (x, y) => act([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [at(x, y)],
    }]),
    key: (key, modifiers = []) => {
      const down = [...modifiers, key].map((k) => webdriver_keys[k] || k);
      return act([{ type: 'key', id: 'keyboard', actions: [
        ...down.map((value) => ({ type: 'keyDown', value })),
        ...down.reverse().map((value) => ({ type: 'keyUp', value }))] }]);
    },
    viewport: (width, height, ratio = 1) => b.send('browsingContext.setViewport',
      { context, viewport: { width, height }, devicePixelRatio: ratio }),
    hide: async (on) => {
      if (on) ({ context: front } = await b.send('browsingContext.create', { type: 'tab' }));
      else await b.send('browsingContext.close', { context: front });
      await b.send('browsingContext.activate', { context: on ? front : context });
    },
    shot: async () => Buffer.from((await b.send('browsingContext.captureScreenshot', { context })).data, 'base64'),
    close: () => b.close(),
  };
}

export function open(browser, exe, options = {}) {
  return browser === 'firefox' ? firefox(exe, options) : chromium(exe, options);
}
