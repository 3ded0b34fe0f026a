// What the page tests share: where the builds are, the screens the memory host
// shows in each lamp state, the system's headless Chromium and Firefox driven by
// puppeteer-core (Chromium through its DevTools protocol, Firefox through
// WebDriver BiDi), and a page opened on the served build that records its
// console errors, failed requests and the canvas's accessible names as they
// change. What the two drivers do differently is kept here, so that each case is
// written once and runs in both.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { DecodePng } from './png.mjs';

const kRepository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const kWebBuild = path.resolve(process.env.TRAFFIC_SIGNAL_WEB_BUILD ?? path.join(kRepository, 'build-web'));
// The driver file the program reads, by the name it has in every build.
export const kDriverFile = 'EGAVGA.BGI';
export const kNativeBuild = path.resolve(process.env.TRAFFIC_SIGNAL_BUILD ?? path.join(kRepository, 'build'));

// The lamp states of one cycle in order, each with a time in the middle of its
// pass: the first tick comes at the start of the run, one more every 800 ms.
export const kCycle = [
  { lamp: 'yellow', at: 400 },
  { lamp: 'green', at: 1200 },
  { lamp: 'yellow', at: 2000 },
  { lamp: 'red', at: 2800 },
];

export const Label = (lamp) => (lamp ? `Traffic signal, the ${lamp} lamp lit` : 'Traffic signal, no lamp lit');

// The memory host's screen at each state of kCycle, as RGBA, from the snapshot tool.
export function ExpectedScreens() {
  const snapshot = path.join(kNativeBuild, 'snapshot');
  const folder = mkdtempSync(path.join(tmpdir(), 'traffic-signal-web-'));
  try {
    return kCycle.map(({ at }) => {
      const file = path.join(folder, `${at}.png`);
      execFileSync(snapshot, [file, String(at)]);
      return DecodePng(readFileSync(file));
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// What the desktop program does in a directory whose driver file is `driver`
// (bytes), or that has none when it is null, with no display or terminal to show
// anything on: its status and what it writes to standard error, which the page
// must show alike.
export function DesktopWithDriverFile(driver) {
  const folder = mkdtempSync(path.join(tmpdir(), 'traffic-signal-web-'));
  try {
    if (driver) writeFileSync(path.join(folder, kDriverFile), driver);
    const run = spawnSync(path.join(kNativeBuild, 'traffic-signal'), [], {
      cwd: folder,
      env: { PATH: process.env.PATH ?? '/usr/bin:/bin' },
      stdio: ['ignore', 'ignore', 'pipe'],
      encoding: 'utf8',
      timeout: 10000,
    });
    return { status: run.status, stderr: run.stderr };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The browsers every case runs in; TRAFFIC_SIGNAL_BROWSERS=chromium (or firefox)
// for one of them alone.
export const kBrowsers = (process.env.TRAFFIC_SIGNAL_BROWSERS ?? 'chromium,firefox').split(',').filter(Boolean);

// Where each browser is: CHROMIUM=... or FIREFOX=... for another than the system's.
function Executable(name) {
  const given = process.env[name.toUpperCase()];
  if (given) return given;
  const command = name === 'chromium' ? 'chromium' : 'firefox-esr';
  try {
    return execFileSync('sh', ['-c', `command -v ${command}`], { encoding: 'utf8' }).trim();
  } catch {
    return null;
  }
}

// Firefox's settings for a touch screen: its pointer coarse, touch events on.
const kTouchPrefs = {
  'ui.primaryPointerCapabilities': 1,
  'ui.allPointerCapabilities': 1,
  'dom.w3c_touch_events.enabled': 1,
};

// One browser, headless, or why it cannot start. `prefs` are Firefox's settings
// for what its driver cannot switch in a running browser (scripts, the pointer).
async function Launch(name, prefs = {}) {
  const executablePath = Executable(name);
  if (!executablePath) return { why: `there is no ${name} on PATH` };
  // A home of its own, where it keeps its crash reports and settings instead of
  // the user's; removed once the browser has gone.
  const home = mkdtempSync(path.join(tmpdir(), `traffic-signal-${name}-`));
  const RemoveHome = () => rmSync(home, { recursive: true, force: true });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  try {
    const browser = await puppeteer.launch(
      name === 'chromium'
        ? { browser: 'chrome', executablePath, env, headless: true, args: ['--no-sandbox'] }
        : { browser: 'firefox', executablePath, env, headless: true, extraPrefsFirefox: prefs }
    );
    browser.on('disconnected', RemoveHome);
    return { browser };
  } catch (error) {
    RemoveHome();
    return { why: `${name} (${executablePath}) cannot start: ${error.message.split('\n')[0]}` };
  }
}

// A browser by name for the cases of one test file: started once, with the
// variants Firefox needs started on first use (a touch screen, scripts off),
// which Chromium's driver emulates in any page instead.
export async function Browsers(name) {
  const main = await Launch(name);
  const variants = new Map();
  return {
    name,
    why: main.why,
    browser: main.browser,
    async Variant(kind) {
      if (name === 'chromium' || kind === 'plain') return main.browser;
      if (!variants.has(kind)) {
        variants.set(kind, Launch(name, kind === 'touch' ? kTouchPrefs : { 'javascript.enabled': false }));
      }
      const variant = await variants.get(kind);
      if (variant.why) throw new Error(variant.why);
      return variant.browser;
    },
    async close() {
      await main.browser?.close();
      for (const variant of variants.values()) await (await variant).browser?.close();
    },
  };
}

// Opens the page at `url` in a fresh context of `session` (from Browsers).
// `problems` collects what a person would see as a fault: console errors,
// uncaught exceptions, failed requests. `touch` gives the page a phone's touch
// screen, `scripts: false` turns scripts off; `prepare` is given the page before
// it loads (scripts of the test's own). `wait: false` goes to the page without
// waiting for it to load, for a page that never does.
export async function OpenPage(
  session,
  url,
  {
    deviceScaleFactor = 1,
    viewport = { width: 800, height: 700 },
    touch = false,
    scripts = true,
    prepare = null,
    wait = true,
  } = {}
) {
  const browser = await session.Variant(touch ? 'touch' : scripts ? 'plain' : 'scripts off');
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  kBrowserOf.set(page, session.name);
  await page.setViewport({ ...viewport, deviceScaleFactor, isMobile: touch, hasTouch: touch });
  if (!scripts && session.name === 'chromium') await page.setJavaScriptEnabled(false);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`);
  });
  await page.evaluateOnNewDocument(() => {
    // What the content policy refused, said where the console listener sees it.
    document.addEventListener('securitypolicyviolation', (event) =>
      console.error(`content policy: ${event.effectiveDirective} refused ${event.blockedURI || 'an inline script or style'}`)
    );

    // Every accessible name the canvas is given, with the time it was given.
    window.canvasLabels = [];
    new MutationObserver(() => {
      const canvas = document.getElementById('screen');
      if (canvas && window.canvasLabels.at(-1)?.label !== canvas.getAttribute('aria-label')) {
        window.canvasLabels.push({ time: performance.now(), label: canvas.getAttribute('aria-label') });
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['aria-label'] });

    // What the program asks of the page's script, seen where its code calls it:
    // each keystroke it takes (packed: scan code | extended << 8 | modifiers << 9)
    // and each call to the sleep, with the sleep's deadline. A sleep's import is
    // called once as the sleep starts and once more as the program resumes, so
    // the last call with a deadline is when that sleep ended. `found` counts the
    // imports wrapped in the last instance.
    window.hostCalls = { found: 0, keys: [], sleeps: [] };
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function (code, imports, ...rest) {
      window.hostCalls.found = 0;
      for (const functions of Object.values(imports ?? {})) {
        for (const [name, f] of Object.entries(functions)) {
          if (typeof f !== 'function') continue;
          if (f.name === '_web_take_key') {
            functions[name] = function () {
              const packed = f.apply(this, arguments);
              if (packed >= 0) window.hostCalls.keys.push({ time: performance.now(), packed });
              return packed;
            };
            ++window.hostCalls.found;
          } else if (f.name === '_web_sleep') {
            functions[name] = function (deadline) {
              window.hostCalls.sleeps.push({ time: performance.now(), deadline });
              return f.apply(this, arguments);
            };
            ++window.hostCalls.found;
          }
        }
      }
      return instantiate.call(this, code, imports, ...rest);
    };
  });
  await prepare?.(page);
  if (wait) await page.goto(url);
  else page.goto(url).catch(() => {});
  return { page, context, problems };
}

// Waits until `predicate(arg)` holds in the page, looked at each frame, or every
// `polling` ms.
export const WaitFor = (page, predicate, arg, { timeout = 5000, polling = 'raf' } = {}) =>
  page.waitForFunction(predicate, { timeout, polling }, arg);

// Waits until the canvas has been given `label` `count` times in this run.
export const WaitForLabel = (page, label, count = 1, timeout = 5000) =>
  WaitFor(page, ([label, count]) => window.canvasLabels.filter((l) => l.label === label).length >= count, [label, count], {
    timeout,
  });

export const WaitForEnd = (page, timeout = 3000) => WaitFor(page, () => window.trafficSignal?.ended, null, { timeout });

export const State = (page) => page.evaluate(() => window.trafficSignal);
export const Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const Text = (page, selector) => page.$eval(selector, (e) => e.textContent);
export const Visible = async (page, selector) => (await page.$(selector))?.isVisible() ?? false;
export const Box = async (page, selector) => (await page.$(selector)).boundingBox();

// The browser each open page is in, by name.
const kBrowserOf = new WeakMap();

// Presses a key named by its code, with modifiers before it as "Shift+KeyZ", by
// the name each driver knows it by: WebDriver's "Enter" is the keypad's, its
// "Return" the main Enter key.
export async function Press(page, keys) {
  const firefox = kBrowserOf.get(page) === 'firefox';
  const names = keys
    .split('+')
    .map((name) => (name === 'Space' ? ' ' : name === 'Enter' && firefox ? '\uE006' : name));
  const key = names.pop();
  for (const modifier of names) await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  for (const modifier of names.reverse()) await page.keyboard.up(modifier);
}

// Whether the browser's accessibility tree, as assistive technology reads it,
// has the canvas under the name `name` (Chromium's through its DevTools
// protocol, Firefox's through WebDriver BiDi's accessibility locator).
export async function HasAccessibleName(page, name) {
  const found = await page.$$(`aria/${name}`);
  for (const element of found) {
    if (await element.evaluate((e) => e.id === 'screen')) return true;
  }
  return false;
}

// The canvas's pixels as getImageData gives them, RGBA; sent as base64, since an
// array of a million numbers takes seconds to pass.
export async function CanvasPixels(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode(...data.subarray(at, at + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  });
  return { width, height, rgba: Buffer.from(base64, 'base64') };
}

// The first difference between two RGBA pictures of the same size, or null; each
// pixel of `actual` is compared with the `expected` pixel under it at `scale`.
export function FirstDifference(actual, expected, scale = 1) {
  if (actual.width !== expected.width * scale || actual.height !== expected.height * scale) {
    return `size ${actual.width} x ${actual.height}, not ${expected.width * scale} x ${expected.height * scale}`;
  }
  let count = 0;
  let first = null;
  for (let y = 0; y < actual.height; ++y) {
    for (let x = 0; x < actual.width; ++x) {
      const a = (y * actual.width + x) * 4;
      const e = (Math.floor(y / scale) * expected.width + Math.floor(x / scale)) * 4;
      for (let c = 0; c < 4; ++c) {
        if (actual.rgba[a + c] !== expected.rgba[e + c]) {
          ++count;
          first ??= `(${x}, ${y}) is ${[...actual.rgba.subarray(a, a + 4)]}, not ${[...expected.rgba.subarray(e, e + 4)]}`;
          break;
        }
      }
    }
  }
  return first && `${count} pixels differ, the first at ${first}`;
}
