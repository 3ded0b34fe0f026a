// What the page tests share: where the builds are, the screens the memory host
// shows in each lamp state, headless Chromium from the system, and a page opened
// on the served build that records its console errors, failed requests and the
// canvas's accessible names as they change.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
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

// The system's Chromium, or why there is none to use.
export async function LaunchChromium() {
  let executablePath = process.env.CHROMIUM;
  if (!executablePath) {
    try {
      executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
    } catch {
      return { why: 'there is no chromium on PATH' };
    }
  }
  // A home of its own, where it keeps its crash reports and settings instead of
  // the user's; removed once the browser has gone.
  const home = mkdtempSync(path.join(tmpdir(), 'traffic-signal-chromium-'));
  const RemoveHome = () => rmSync(home, { recursive: true, force: true });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  try {
    const browser = await chromium.launch({ executablePath, env });
    browser.on('disconnected', RemoveHome);
    return { browser };
  } catch (error) {
    RemoveHome();
    return { why: `chromium (${executablePath}) cannot start: ${error.message.split('\n')[0]}` };
  }
}

// Opens the page at `url` in a fresh context. `problems` collects what a person
// would see as a fault: console errors, uncaught exceptions, failed requests.
// `options` go to the context (a phone's touch screen, scripts off); `prepare`
// is given the page before it loads (routes, scripts of the test's own).
export async function OpenPage(
  browser,
  url,
  { deviceScaleFactor = 1, viewport = { width: 800, height: 700 }, prepare = null, ...options } = {}
) {
  const context = await browser.newContext({ deviceScaleFactor, viewport, ...options });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()}: ${response.url()}`);
  });
  await page.addInitScript(() => {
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
  await page.goto(url);
  return { page, context, problems };
}

// Waits until the canvas has been given `label` `count` times in this run.
export async function WaitForLabel(page, label, count = 1, timeout = 5000) {
  await page.waitForFunction(
    ([label, count]) => window.canvasLabels.filter((l) => l.label === label).length >= count,
    [label, count],
    { timeout, polling: 'raf' }
  );
}

export const State = (page) => page.evaluate(() => window.trafficSignal);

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

// The canvas's accessible name as the browser computes it for assistive technology.
export async function AccessibleName(page) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#screen' });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  await cdp.detach();
  return nodes[0]?.name?.value;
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
