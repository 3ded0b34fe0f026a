// The page's cases, each run in one browser by the test file that names it
// (page.chromium.test.mjs, page.firefox.test.mjs, run side by side), served from
// the web build on 127.0.0.1: its pixels against the memory host's screen, its
// timing, its keys, the end of a run and a run again, and what it says when it
// cannot run. Skips, saying why, only where the browser cannot start at all, and
// the one case a browser's driver cannot cause, with the reason.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import {
  Box,
  Browsers,
  CanvasPixels,
  DesktopWithDriverFile,
  ExpectedScreens,
  FirstDifference,
  HasAccessibleName,
  kCycle,
  kDriverFile,
  kWebBuild,
  Label,
  OpenPage,
  Press,
  Sleep,
  State,
  Text,
  Visible,
  WaitFor,
  WaitForEnd,
  WaitForLabel,
} from './harness.mjs';
import { DecodePng } from './png.mjs';
import { Serve } from './serve.mjs';

let session;  // the browser the cases run in
let server;
let expected;

// The cases, registered with node's runner by PageCases; `skip` names a browser
// whose driver cannot cause what the case needs, with the reason.
const kCases = [];
function PageTest(name, body, { skip = {} } = {}) {
  kCases.push({ name, body, skip });
}

export function PageCases(browserName) {
  before(async () => {
    session = await Browsers(browserName);
    if (session.why) console.log(`# skipping the page tests in ${browserName}: ${session.why}`);
    server = await Serve(kWebBuild);
    expected = ExpectedScreens();
  });

  after(async () => {
    await session.close();
    await server.close();
  });

  for (const { name, body, skip } of kCases) {
    test(`${name} [${browserName}]`, async (t) => {
      if (!session.browser) return t.skip(session.why);
      if (skip[browserName]) return t.skip(skip[browserName]);
      await body(t);
    });
  }
}

const kStatusRunning = 'Running. Press a key to end it.';
const Ended = (status) => `The program ended with status ${status}.`;
const Now = (page) => page.evaluate(() => performance.now());
const Focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

// How many times the canvas has been named after the lamp of kCycle[index] when
// the second cycle reaches that state: the two yellows of a cycle are different
// states. The second cycle, since the first screenshot of a fresh page can take
// longer than the first pass.
function Occurrence(index) {
  const lamp = kCycle[index].lamp;
  const perCycle = kCycle.filter((s) => s.lamp === lamp).length;
  return perCycle + kCycle.slice(0, index + 1).filter((s) => s.lamp === lamp).length;
}

// `wanted` once the browser's accessibility tree names the canvas so, or what
// the canvas's attribute says after 300 ms: the tree follows the attribute a
// moment later.
async function EventualName(page, wanted) {
  const end = Date.now() + 300;
  for (;;) {
    if (await HasAccessibleName(page, wanted)) return wanted;
    if (Date.now() > end) {
      const attribute = await page.$eval('#screen', (e) => e.getAttribute('aria-label'));
      return `not named so in the accessibility tree (its aria-label: ${attribute})`;
    }
    await Sleep(20);
  }
}

// The whole-block scale the page should pick in each viewport, in device pixels
// for each screen pixel: the largest that fits with room below for the status.
for (const { deviceScaleFactor, viewport, scale } of [
  { deviceScaleFactor: 1, viewport: { width: 800, height: 700 }, scale: 1 },
  { deviceScaleFactor: 1, viewport: { width: 1400, height: 1100 }, scale: 2 },
  { deviceScaleFactor: 2, viewport: { width: 800, height: 700 }, scale: 2 },
  { deviceScaleFactor: 2, viewport: { width: 1000, height: 900 }, scale: 3 },
]) {
  PageTest(
    `each lamp state is the memory host's screen, in whole ${scale} x ${scale} blocks at devicePixelRatio ${deviceScaleFactor}`,
    async () => {
      const { page, context, problems } = await OpenPage(session, server.url, { deviceScaleFactor, viewport });
      // Read each state within its pass, and compare only once all are read: the
      // comparing takes longer than a pass on a slow machine.
      const reads = [];
      for (const [index, { lamp }] of kCycle.entries()) {
        await WaitForLabel(page, Label(lamp), Occurrence(index));
        const labelsBefore = await page.evaluate(() => window.canvasLabels.length);
        const canvas = await CanvasPixels(page);
        const box = await Box(page, '#screen');
        const screenshot = Buffer.from(await page.screenshot({ clip: box, captureBeyondViewport: false }));
        const name = await EventualName(page, Label(lamp));
        const moved = (await page.evaluate(() => window.canvasLabels.length)) !== labelsBefore;
        reads.push({ canvas, screenshot, name, moved });
      }
      for (const [index, { lamp }] of kCycle.entries()) {
        const { canvas, screenshot, name, moved } = reads[index];
        const state = `${lamp} (${index + 1} of the second cycle)`;
        assert.equal(moved, false, `the lamps moved on while ${state} was read`);
        assert.equal(FirstDifference(canvas, expected[index]), null, `canvas, ${state}`);
        assert.equal(FirstDifference(DecodePng(screenshot), expected[index], scale), null, `page screenshot, ${state}`);
        assert.equal(name, Label(lamp), `accessible name, ${state}`);
      }
      assert.deepEqual(problems, []);
      await context.close();
    }
  );
}

// How long a pass may last, and how far their mean may be from 800 ms, in each
// browser. Firefox, in a run of every case, now and then wakes the program once
// in a few passes 60 to 90 ms late (passes of 862, 868 and 886 ms seen, each
// once in a run, never with the case alone); Chromium never.
const kPassBounds = { chromium: { longest: 860, meanOff: 3 }, firefox: { longest: 900, meanOff: 20 } };

PageTest('the lamps step yellow, green, yellow, red, drawing only the lamps, 800 ms apart', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('green'), 2, 10000);  // six ticks after the first
  const { presents, started, ended } = await State(page);
  const labels = await page.evaluate(() => window.canvasLabels);
  assert.equal(ended, null);
  assert.deepEqual(
    labels.map((l) => l.label).filter((l) => l !== Label(null)).slice(0, 6),
    ['yellow', 'green', 'yellow', 'red', 'yellow', 'green'].map(Label)
  );

  // The first present is the whole screen (the head drawn); each tick after it
  // presents the two lamps it changed, never more than the lamps' column.
  assert.deepEqual(presents[0], { ...presents[0], left: 0, top: 0, right: 639, bottom: 479 });
  const ticks = presents.slice(1);
  assert.ok(ticks.length >= 6, `${ticks.length} ticks`);
  for (const p of ticks) {
    assert.ok(p.left >= 232 && p.right <= 332 && p.top >= 20 && p.bottom <= 340, `present ${JSON.stringify(p)}`);
  }
  assert.ok(presents[0].time - started < 1000, `first picture ${presents[0].time - started} ms after the start`);
  const passes = ticks.slice(1).map((p, i) => p.time - ticks[i].time);
  const { longest, meanOff } = kPassBounds[session.name];
  for (const pass of passes) assert.ok(pass > 780 && pass < longest, `passes ${passes.map((p) => p.toFixed(1))}`);
  const mean = passes.reduce((a, b) => a + b) / passes.length;
  assert.ok(Math.abs(mean - 800) < meanOff, `mean pass ${mean.toFixed(2)} ms`);
  assert.deepEqual(problems, []);
  await context.close();
});

// How late each of the program's sleeps ended, in milliseconds after its
// deadline: the last call of the sleep's import with a deadline is the program
// resuming from it. Sleeps until a key have no deadline and are left out.
function SleepEnds(sleeps) {
  const byDeadline = new Map();
  for (const { time, deadline } of sleeps) {
    if (!Number.isFinite(deadline)) continue;
    if (!byDeadline.has(deadline)) byDeadline.set(deadline, { late: 0, calls: 0 });
    const sleep = byDeadline.get(deadline);
    sleep.late = time - deadline;
    ++sleep.calls;
  }
  return [...byDeadline.values()];
}

const Median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

PageTest("each sleep ends at its deadline, closer than a plain page's timers in the same browser do", async (t) => {
  // Both pages cross-origin isolated, for their clocks' finer steps.
  const peerPage = { 'peer.html': Buffer.from('<!doctype html>') };
  const served = await Serve(kWebBuild, { isolated: true, replaced: peerPage });
  try {
    // The peer: a blank page whose timer waits 800 ms again each time it fires,
    // as a sleep made of timers alone would; it runs beside the program.
    const peerContext = await session.browser.createBrowserContext();
    const peer = await peerContext.newPage();
    await peer.goto(`${served.url}peer.html`);
    await peer.evaluate(() => {
      window.late = [];
      const Next = () => {
        const due = performance.now() + 800;
        setTimeout(() => {
          window.late.push(performance.now() - due);
          Next();
        }, 800);
      };
      Next();
    });
    const { page, context, problems } = await OpenPage(session, served.url);
    // The first sleep starts while the page is still loading; the next nine are
    // compared with the peer's timers over the same seconds.
    await WaitFor(page, () => new Set(window.hostCalls.sleeps.map((s) => s.deadline)).size >= 11, null, {
      timeout: 20000,
      polling: 100,
    });
    const { found, sleeps } = await page.evaluate(() => window.hostCalls);
    const late = await peer.evaluate(() => window.late);
    const isolated = [await page.evaluate(() => crossOriginIsolated), await peer.evaluate(() => crossOriginIsolated)];
    await peerContext.close();
    assert.deepEqual(isolated, [true, true], 'the pages are not cross-origin isolated');
    assert.equal(found, 2, "the host's imports are not where the test looks for them");

    const ends = SleepEnds(sleeps).slice(1, 10);
    const ours = ends.map((s) => s.late);
    const theirs = late.slice(0, 9);
    const figures = `sleeps ${ours.map((l) => l.toFixed(3))}; peer timers ${theirs.map((l) => l.toFixed(3))} ms late`;
    t.diagnostic(figures);
    // Each sleep resumes the program once, at its end: waking it before the
    // deadline to look again costs a resume each time.
    assert.deepEqual(
      ends.map((s) => s.calls),
      ends.map(() => 2),
      'calls of the sleep for each sleep, its start and its end'
    );
    // A plain timer fires a fraction of a millisecond late, and now and then a
    // few milliseconds on a busy machine; a sleep that waits on timers alone ends
    // as late. Medians, so that one late wake on either side does not decide.
    assert.ok(
      Median(ours) < Median(theirs) / 2,
      `median ${Median(ours).toFixed(3)} ms against the peer's ${Median(theirs).toFixed(3)} ms: ${figures}`
    );
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    await served.close();
  }
});

PageTest('a key ends the run with status 0 when its pause runs out, with no lamp change after it', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('green'));
  assert.equal(await Focused(page), 'BODY', 'the page took the focus itself');
  assert.equal(await Text(page, '#status'), kStatusRunning);
  await Sleep(300);
  const pressed = await Now(page);
  await Press(page, 'Space');
  await WaitForEnd(page);
  const { presents, ended } = await State(page);
  const last = presents.at(-1).time;
  assert.ok(last < pressed, `a present ${(last - pressed).toFixed(1)} ms after the key`);
  assert.ok(Math.abs(ended.time - (last + 800)) < 50, `ended ${(ended.time - last).toFixed(1)} ms after the last tick`);
  assert.equal(ended.status, 0);
  assert.equal(await Text(page, '#status'), Ended(0));
  assert.equal(await Visible(page, '#again'), true);
  assert.equal(await Text(page, '#stderr'), '');

  // The last picture stays, and nothing runs any more.
  await Sleep(1200);
  assert.equal((await State(page)).presents.length, presents.length);
  assert.equal(await EventualName(page, Label('green')), Label('green'));
  const lamp = await page.evaluate(() => [...document.getElementById('screen').getContext('2d').getImageData(282, 290, 1, 1).data]);
  assert.deepEqual(lamp, [0, 0xaa, 0, 255], 'the green lamp is still lit');
  assert.deepEqual(problems, []);
  await context.close();
});

PageTest('Ctrl+Pause ends the run with status 255', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('yellow'));
  await page.keyboard.down('Control');
  await Press(page, 'Pause');
  await page.keyboard.up('Control');
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 255);
  assert.equal(await Text(page, '#status'), Ended(255));
  assert.match(await Text(page, '#stderr'), /\^C/);
  assert.deepEqual(problems, []);
  await context.close();
});

PageTest('Shift, Ctrl and Alt alone do not end the run', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('yellow'));
  for (const key of ['Shift', 'Control', 'Alt', 'ShiftRight', 'ControlRight', 'AltRight']) {
    await Press(page, key);
  }
  const before = (await State(page)).presents.length;
  await Sleep(1900);
  const { presents, ended } = await State(page);
  assert.equal(ended, null);
  assert.ok(presents.length >= before + 2, 'the lamps went on changing');
  assert.equal(await Text(page, '#status'), kStatusRunning);
  await Press(page, 'KeyQ');
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

// Keys whose own action the browser takes when the page does not prevent it:
// the first four scroll a page taller than the window, Tab moves the focus on.
const kScrollKeys = ['Space', 'ArrowDown', 'PageDown', 'End'];

// Makes the page taller than the window, and records for each keydown whether
// the page prevented the browser's action for it, from a listener on the window
// that sees the event last.
async function WatchKeyActions(page) {
  await page.evaluate(() => {
    document.body.style.height = '5000px';
    window.keyActions = [];
    window.addEventListener('keydown', (event) => {
      const action = {
        code: event.code,
        prevented: false,
        target: event.target.id || event.target.tagName,
        running: window.trafficSignal.ended === null,
      };
      window.keyActions.push(action);
      // Looked at once every listener has had the key, the page's own too,
      // whichever of the two was added first.
      setTimeout(() => {
        action.prevented = event.defaultPrevented;
      });
    });
  });
}

const ScrollTop = (page) => page.evaluate(() => window.scrollY);

PageTest("while the run goes on, the page keeps the browser's own action from the keys it takes", async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WatchKeyActions(page);
  // Pressed at the start of a pass: the run ends at the end of that pass.
  await WaitForLabel(page, Label('green'));
  for (const key of [...kScrollKeys, 'Tab']) await Press(page, key);
  await WaitForEnd(page);
  assert.deepEqual(
    await page.evaluate(() => window.keyActions),
    [...kScrollKeys, 'Tab'].map((code) => ({ code, prevented: true, target: 'BODY', running: true }))
  );
  assert.equal(await ScrollTop(page), 0, 'the page scrolled');
  assert.equal(await Focused(page), 'BODY', 'Tab moved the focus');
  assert.equal((await State(page)).ended.status, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

PageTest("once the run has ended, keys do the browser's own action again and the program takes none", async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('yellow'));
  await Press(page, 'Enter');
  await WaitForEnd(page);
  const taken = (await page.evaluate(() => window.hostCalls.keys)).length;
  const presents = (await State(page)).presents.length;
  await WatchKeyActions(page);
  // On the canvas, whose own key handling would see these keys if it were
  // still there.
  await page.focus('#screen');
  for (const key of kScrollKeys) {
    await page.evaluate(() => window.scrollTo({ top: 0, behavior: 'instant' }));
    await Press(page, key);
    const scrolled = await WaitFor(page, () => window.scrollY > 0, null, { timeout: 2000 })
      .then(() => true, () => false);
    assert.ok(scrolled, `${key} did not scroll the page`);
  }
  await Press(page, 'Tab');
  assert.equal(await Focused(page), 'again', 'Tab did not move the focus to "Run again"');
  assert.deepEqual(
    await page.evaluate(() => window.keyActions),
    [...kScrollKeys, 'Tab'].map((code) => ({ code, prevented: false, target: 'screen', running: false }))
  );
  const takenSince = (await page.evaluate(() => window.hostCalls.keys)).length - taken;
  assert.equal(takenSince, 0, 'the program took a key after its end');
  assert.equal((await State(page)).presents.length, presents);
  assert.equal(await Text(page, '#status'), Ended(0));
  assert.deepEqual(problems, []);
  await context.close();
});

// The keystroke the program takes for each key: the PC keyboard's scan code,
// whether the key sends the extended prefix, and the Shift, Ctrl, Alt, Caps Lock
// and Num Lock bits (1, 2, 4, 8, 16) as they stood.
const kKeystrokes = [
  ...Array.from({ length: 10 }, (_, i) => ({ press: `F${i + 1}`, scan: 0x3b + i })),
  { press: 'KeyA', scan: 0x1e },
  { press: 'Shift+KeyZ', scan: 0x2c, modifiers: 1 },
  { press: 'Enter', scan: 0x1c },
  { press: 'ArrowLeft', scan: 0x4b, extended: true },
];

function Keystroke(packed) {
  const scan = (packed & 0xff).toString(16).padStart(2, '0');
  return `scan 0x${scan}${packed & 0x100 ? ' extended' : ''}, modifiers ${packed >> 9}`;
}
const Pack = ({ scan, extended = false, modifiers = 0 }) => scan | (extended ? 0x100 : 0) | (modifiers << 9);

// Presses `press` (a key's code as Press takes it, or a function that presses it) and gives
// the keystrokes the program took for it, as Keystroke shows them: it takes a
// key within a few milliseconds; after 250 ms, none is coming.
async function TakenFor(page, press) {
  const before = await page.evaluate(() => window.hostCalls.keys.length);
  await (typeof press === 'function' ? press() : Press(page, press));
  await WaitFor(page, (before) => window.hostCalls.keys.length > before, before, { timeout: 250, polling: 5 }).catch(
    () => {}
  );
  const taken = (await page.evaluate(() => window.hostCalls.keys)).slice(before).map((k) => Keystroke(k.packed));
  return taken.length ? taken.join('; ') : 'nothing';
}

PageTest('F1 to F10, a letter, Shift with a letter, Enter and an arrow reach the program as their keystrokes', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  // All in one pass, which the first of them ends.
  await WaitForLabel(page, Label('green'));
  // Pressed one after another and read once: WebDriver's keys each take a
  // round trip through the browser, and all must come before the pass ends.
  const before = await page.evaluate(() => window.hostCalls.keys.length);
  for (const { press } of kKeystrokes) await Press(page, press);
  const pressed = await Now(page);
  await WaitFor(page, (count) => window.hostCalls.keys.length >= count, before + kKeystrokes.length, {
    timeout: 1000,
    polling: 5,
  }).catch(() => {});
  const taken = (await page.evaluate(() => window.hostCalls.keys)).slice(before).map((k) => Keystroke(k.packed));
  await WaitForEnd(page);
  assert.deepEqual(
    kKeystrokes.map(({ press }, i) => `${press}: ${taken[i] ?? 'nothing'}`).concat(taken.slice(kKeystrokes.length)),
    kKeystrokes.map((key) => `${key.press}: ${Keystroke(Pack(key))}`)
  );
  assert.ok((await State(page)).ended.time > pressed, 'the run ended before the last key');
  assert.deepEqual(problems, []);
  await context.close();
});

// The drivers' keyboards do not know this key; Chromium is told of it as the
// system would tell it, by its code. WebDriver's key actions name a key by the
// character it types on a US keyboard, which has no such key.
PageTest('the 102nd key (IntlBackslash, <> on European keyboards) reaches the program as scan code 0x56', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('yellow'));
  const cdp = await page.createCDPSession();
  const key = { code: 'IntlBackslash', key: '<', windowsVirtualKeyCode: 226, nativeVirtualKeyCode: 226 };
  const taken = await TakenFor(page, async () => {
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: '<' });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
  });
  await cdp.detach();
  assert.equal(taken, Keystroke(Pack({ scan: 0x56 })));
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 0);
  assert.deepEqual(problems, []);
  await context.close();
}, { skip: { firefox: "WebDriver BiDi's key actions cannot press a key that a US keyboard lacks" } });

PageTest("keys reach the program wherever the focus is, save on the page's own controls", async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  await WaitForLabel(page, Label('yellow'));
  // A link of the page's keeps its keys: Enter and Space are its own there.
  await page.evaluate(() => {
    const link = document.createElement('a');
    link.href = '#elsewhere';
    link.id = 'link';
    link.textContent = 'a link';
    document.querySelector('main').append(link);
  });
  await page.focus('#link');
  assert.equal(await TakenFor(page, 'Space'), 'nothing', 'the program took a key pressed on a link');
  // A click off the picture and off every control, then a key.
  await page.mouse.click(4, 690);
  assert.equal(await Focused(page), 'BODY');
  assert.equal(await TakenFor(page, 'KeyX'), Keystroke(Pack({ scan: 0x2d })));
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

PageTest('a tap on the picture of a phone ends the run, as Space does, and a double tap zooms nothing', async () => {
  const { page, context, problems } = await OpenPage(session, server.url, {
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    touch: true,
  });
  await WaitForLabel(page, Label('yellow'));
  assert.equal(await Text(page, '#status'), 'Running. Tap the picture or press a key to end it.');
  assert.equal(await TakenFor(page, () => page.tap('#screen')), Keystroke(Pack({ scan: 0x39 })));
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 0);
  assert.equal(await Text(page, '#status'), Ended(0));
  const box = await Box(page, '#screen');
  for (let i = 0; i < 2; ++i) await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  await Sleep(500);
  assert.equal(await page.evaluate(() => visualViewport.scale), 1, 'a double tap zoomed the page');
  assert.deepEqual(problems, []);
  await context.close();
});

// The driver file as the page finds it, from none at all to one that is not a
// driver file; the page must end each run as the desktop program ends in a
// directory with the same file.
const kDriverFiles = [
  { name: 'without the driver file', missing: true },
  {
    name: 'with the driver file cut in half',
    driver: () => {
      const whole = readFileSync(`${kWebBuild}/${kDriverFile}`);
      return whole.subarray(0, whole.length >> 1);
    },
  },
  { name: 'with a text file as the driver file', driver: () => Buffer.from('not a driver\n') },
  { name: 'with a driver file larger than any driver', driver: () => Buffer.alloc(1 << 16, 0x42) },
];

for (const { name, missing, driver } of kDriverFiles) {
  PageTest(`${name} the run ends as the desktop program does: its message, status 1`, async () => {
    const bytes = missing ? null : driver();
    const desktop = DesktopWithDriverFile(bytes);
    assert.equal(desktop.status, 1);
    assert.notEqual(desktop.stderr.trim(), '', 'the desktop program wrote no message');
    const served = await Serve(kWebBuild, missing ? { missing: [kDriverFile] } : { replaced: { [kDriverFile]: bytes } });
    try {
      const { page, context, problems } = await OpenPage(session, served.url);
      await WaitForEnd(page, 5000);
      assert.equal((await State(page)).ended.status, desktop.status);
      assert.ok((await Text(page, '#stderr')).includes(desktop.stderr.trim()), "not the desktop program's message");
      assert.equal(await Text(page, '#status'), Ended(1));
      assert.equal(await Visible(page, '#again'), true);
      // A missing file is the only thing that may go wrong on the way.
      assert.deepEqual(
        problems.filter((p) => !(missing && (p.includes(kDriverFile) || p.includes('404')))),
        []
      );
      await context.close();
    } finally {
      await served.close();
    }
  });
}

// The page as a visitor may find it where it cannot run the program, each
// caused as it happens: what the status line must then say, and the faults
// the browser itself reports on the way.
// Served with nosniff, as the page's servers do, a 404 for a script is refused
// as no script, which each browser says in its own words.
const Refused = (name) => [
  new RegExp(`console: Refused to execute script from .*${name}`),
  new RegExp(`exception: The resource from .*${name}. was blocked due to MIME type .*nosniff`),
];

const kLoadFailures = [
  {
    name: 'opened from a file',
    url: () => `file://${kWebBuild}/index.html`,
    says: /cannot load the program from a file: serve it \(make serve-web\)/,
  },
  {
    name: "the program's code (.wasm) answered 404",
    serve: { missing: ['traffic-signal.wasm'] },
    says: /code could not be fetched \(traffic-signal\.wasm: 404 Not Found\)/,
    faults: [/404/, /failed: .*traffic-signal\.wasm/],
  },
  {
    name: "the program's code (.js) answered 404",
    serve: { missing: ['traffic-signal.js'] },
    says: /code could not be fetched \(traffic-signal\.js\)/,
    faults: [
      /404/,
      /failed: .*traffic-signal\.js/,
      /console: Failed to load resource/,
      ...Refused('traffic-signal.js'),
    ],
  },
  {
    name: "the page's script (main.js) answered 404",
    serve: { missing: ['main.js'] },
    says: /code could not be fetched \(main\.js\)\. Reload the page/,
    faults: [/404/, /failed: .*main\.js/, /console: Failed to load resource/, ...Refused('main.js')],
  },
  {
    // The page's own wait cut from 15 s to 1 s.
    name: "the page's script (main.js) never answered",
    serve: {
      held: { 'main.js': new Promise(() => {}) },
      replaced: { 'index.html': Buffer.from(readFileSync(`${kWebBuild}/index.html`, 'utf8').replace(/data-wait="\d+"/, 'data-wait="1"')) },
    },
    wait: false,
    says: /code could not be fetched: the server has not sent main\.js in 1 s\. Reload the page/,
  },
  {
    name: 'a browser without WebAssembly',
    prepare: (page) => page.evaluateOnNewDocument(() => delete window.WebAssembly),
    says: /This browser cannot run WebAssembly/,
  },
  {
    name: 'scripts off',
    options: { scripts: false },
    says: null,
  },
];

for (const { name, url, serve, prepare, options, wait, says, faults = [] } of kLoadFailures) {
  PageTest(`${name}: the page says why it cannot run the program, and nothing else`, async () => {
    const served = serve ? await Serve(kWebBuild, serve) : server;
    try {
      const { page, context, problems } = await OpenPage(session, url ? url() : served.url, {
        prepare,
        wait,
        ...options,
      });
      if (says) {
        // Where the case does not wait for the page to load (its script is held
        // back), the time allowed covers the page's load too: on two busy cores
        // that alone can take seconds.
        await WaitFor(page, () => document.getElementById('status')?.classList.contains('failed'), undefined, {
          timeout: 20000,
        });
        assert.match(await Text(page, '#status'), says);
        assert.equal(await Visible(page, '#status'), true);
      } else {
        assert.equal(await Visible(page, '#status'), false, 'the status line says "Loading" for ever');
        const shown = await page.evaluate(() => {
          const said = document.querySelector('noscript p');
          return said && said.getBoundingClientRect().height > 0 ? said.textContent : null;
        });
        assert.match(shown ?? 'nothing shown', /Scripts are off in this browser/);
      }
      assert.equal(await Visible(page, '#again'), false);
      assert.deepEqual(
        problems.filter((p) => !faults.some((f) => f.test(p))),
        []
      );
      await context.close();
    } finally {
      if (serve) await served.close();
    }
  });
}

PageTest('while the code is on its way the page says it is loading, then running; code of another type still runs', async () => {
  let release;
  const wasm = 'traffic-signal.wasm';
  const served = await Serve(kWebBuild, {
    held: { [wasm]: new Promise((resolve) => (release = resolve)) },
    types: { [wasm]: 'application/octet-stream' },
  });
  try {
    const { page, context, problems } = await OpenPage(session, served.url);
    await Sleep(300);
    assert.equal(await Text(page, '#status'), 'Loading the program…');
    release();
    await WaitForLabel(page, Label('yellow'));
    assert.equal(await Text(page, '#status'), kStatusRunning);
    assert.deepEqual(problems.filter((p) => !/compileStreaming|MIME type|Content-Type/i.test(p)), []);
    await context.close();
  } finally {
    await served.close();
  }
});

// The whole-block scale the page shows, in device pixels a screen pixel, and
// where the picture lies in the window, in CSS pixels.
const Fit = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    return {
      scale: Math.round(box.width * devicePixelRatio) / 640,
      left: box.left,
      right: box.right,
      width: document.documentElement.clientWidth,
    };
  });

// Zooming in, as the browser does it: the same window in device pixels, more
// device pixels a CSS pixel, fewer CSS pixels across.
for (const { screen, window: { width, height }, scale } of [
  { screen: 1, window: { width: 1400, height: 1100 }, scale: 2 },
  { screen: 2, window: { width: 1000, height: 900 }, scale: 3 },
]) {
  PageTest(`zoomed from 100% to 300% at devicePixelRatio ${screen}, the picture stays ${scale} device pixels a pixel`, async () => {
    const { page, context, problems } = await OpenPage(session, server.url, {
      deviceScaleFactor: screen,
      viewport: { width, height },
    });
    await WaitForLabel(page, Label('yellow'));
    const seen = [];
    for (const zoom of [1, 1.25, 1.5, 1.75, 2, 2.5, 3]) {
      await page.setViewport({
        width: Math.round(width / zoom),
        height: Math.round(height / zoom),
        deviceScaleFactor: screen * zoom,
      });
      await WaitFor(page, (ratio) => devicePixelRatio === ratio, screen * zoom);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const fit = await Fit(page);
      seen.push(`${zoom * 100}%: ${fit.scale}`);
      assert.ok(fit.left >= 0 && fit.right <= fit.width + 0.5, `cut off at ${zoom * 100}%: ${JSON.stringify(fit)}`);
    }
    assert.deepEqual(seen, [1, 1.25, 1.5, 1.75, 2, 2.5, 3].map((zoom) => `${zoom * 100}%: ${scale}`));
    assert.deepEqual(problems, []);
    await context.close();
  });
}

for (const deviceScaleFactor of [1, 1.5]) {
  PageTest(`in a window 360 px wide at devicePixelRatio ${deviceScaleFactor}, nothing is left of the page's edge`, async () => {
    const { page, context, problems } = await OpenPage(session, server.url, {
      deviceScaleFactor,
      viewport: { width: 360, height: 640 },
    });
    await WaitForLabel(page, Label('yellow'));
    const lefts = await page.evaluate(() =>
      [...document.querySelectorAll('main, main > :not(.unseen)')].map((e) => e.getBoundingClientRect().left)
    );
    assert.ok(Math.min(...lefts) >= 0, `left edges ${lefts}`);
    const fit = await Fit(page);
    assert.equal(fit.scale, 1);
    // The rest of the picture is a scroll away.
    const reach = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(reach + 0.5 >= fit.right, `the page scrolls to ${reach}, the picture ends at ${fit.right}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

// WCAG's contrast ratio of two sRGB colours given as CSS gives them.
function Contrast(a, b) {
  const Luminance = (css) => {
    const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [Luminance(a), Luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

PageTest('the focus ring shows only when the focus came from the keyboard, 3:1 or more against the page', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  const Ring = () =>
    page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return {
        on: document.activeElement.id || document.activeElement.tagName,
        style: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
        colour: style.outlineColor,
        page: getComputedStyle(document.body).backgroundColor,
      };
    });
  await WaitForLabel(page, Label('yellow'));
  assert.equal(await page.$eval('#screen', (e) => e.matches(':focus-visible')), false, 'a ring at load');
  await page.click('#screen');
  assert.equal((await Ring()).style, 'none', 'a ring after a click');
  await WaitForEnd(page);
  // From the picture, which the click focused, to the button and back.
  for (const [key, on] of [
    ['Tab', 'again'],
    ['Shift+Tab', 'screen'],
  ]) {
    await Press(page, key);
    const ring = await Ring();
    assert.equal(ring.on, on);
    assert.notEqual(ring.style, 'none', `no ring on ${on}`);
    assert.ok(ring.width >= 2, `a ring ${ring.width} px wide on ${on}`);
    const contrast = Contrast(ring.colour, ring.page);
    assert.ok(contrast >= 3, `${ring.colour} on ${ring.page}: ${contrast.toFixed(2)}:1`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

PageTest('Run again starts a fresh run that steps and ends as the first did', async () => {
  const { page, context, problems } = await OpenPage(session, server.url);
  // Ended on green, so that the new run's first yellow is a change of name.
  await WaitForLabel(page, Label('green'));
  await Press(page, 'Enter');
  await WaitForEnd(page);
  await page.click('#again');
  await WaitFor(page, () => window.trafficSignal.runs === 2 && window.trafficSignal.ended === null);
  assert.equal(await Focused(page), 'screen', 'the focus went from the button to the picture');
  assert.equal(await Text(page, '#status'), kStatusRunning);
  assert.equal(await Visible(page, '#again'), false);

  // The new run starts from the first yellow and steps once a pass: a second
  // program still running would add ticks of its own between them.
  const since = (await State(page)).started;
  await WaitFor(page, (since) => window.canvasLabels.some((l) => l.time > since && l.label.includes('red')), since);
  const labels = (await page.evaluate(() => window.canvasLabels)).filter((l) => l.time > since).map((l) => l.label);
  assert.deepEqual(
    labels.filter((l) => l !== Label(null)),
    ['yellow', 'green', 'yellow', 'red'].map(Label)
  );
  const ticks = (await State(page)).presents.slice(1);
  for (let i = 1; i < ticks.length; ++i) assert.ok(ticks[i].time - ticks[i - 1].time > 700, 'one tick a pass');

  await Press(page, 'Escape');
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 0);
  assert.equal(await Text(page, '#status'), Ended(0));
  const count = (await State(page)).presents.length;
  await Sleep(1000);
  assert.equal((await State(page)).presents.length, count, 'nothing runs after the end');
  assert.deepEqual(problems, []);
  await context.close();
});
