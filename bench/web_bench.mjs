// The page's figures in headless Chromium, from the web build served on
// 127.0.0.1: the download's gzipped size, the first picture after navigation,
// the mean pass as the page sees it and the page renderer's processor time while
// the lamps change. The peer page (bench/web_peer/) does the least a page can for
// the same picture changes: one putImageData of the lamps' rectangle from a timer
// every 800 ms, drawn first from an inline script. It is measured alike, in the
// same browser, and each figure is set against the peer's.
//   node bench/web_bench.mjs [WEB_BUILD]
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const kUsage = `usage: node bench/web_bench.mjs [WEB_BUILD]
Serves WEB_BUILD (build-web unless given) and the peer page on 127.0.0.1 and
prints the page's figures in headless Chromium beside the peer's.
`;
const Fail = (why) => {
  process.stderr.write(`web_bench.mjs: ${why}\n${kUsage}`);
  process.exit(2);
};
const operands = [];
let optionsEnded = false;
for (const argument of process.argv.slice(2)) {
  if (optionsEnded || !argument.startsWith('-')) {
    operands.push(argument);
  } else if (argument === '--') {
    optionsEnded = true;
  } else if (argument === '-h' || argument === '--help') {
    process.stdout.write(kUsage);
    process.exit(0);
  } else {
    Fail(`unknown option ${argument}`);
  }
}
if (operands.length > 1) Fail('too many arguments');

// Loaded once the arguments are known good: the harness needs playwright-core,
// which `--help` should not.
const { kWebBuild, LaunchChromium } = await import('../tests/web/harness.mjs');
const { Serve } = await import('../tests/web/serve.mjs');

const folder = path.resolve(operands[0] ?? kWebBuild);
if (!existsSync(path.join(folder, 'traffic-signal.wasm'))) {
  process.stderr.write(`web_bench.mjs: ${folder} holds no web build (make web builds one)\n`);
  process.exit(1);
}
const peerFolder = path.join(path.dirname(fileURLToPath(import.meta.url)), 'web_peer');
const Row = (name, value, goal) => console.log(`${name.padEnd(52)} ${value.padStart(12)}   (goal ${goal})`);
const Median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const Ms = (values) => values.map((t) => t.toFixed(1)).join(', ');

// Processor time starts late and ends early in a renderer's life: the program's
// own start (compiling, the first pictures) is over by kSettle, and the steady
// cost of the lamp changes is measured over kSteady after it.
const kSettle = 8000;
const kSteady = 20000;
const kLoads = 7;

const sizes = ['traffic-signal.wasm', 'traffic-signal.js'].map((name) => {
  const bytes = readFileSync(path.join(folder, name));
  return { name, raw: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
});
const gzipped = sizes.reduce((sum, s) => sum + s.gzipped, 0);

const { browser, why } = await LaunchChromium();
if (!browser) {
  console.log(`web figures skipped: ${why}`);
  process.exit(0);
}
const ours = await Serve(folder);
const peer = await Serve(peerFolder);
const NewPage = async (url) => {
  // A fresh context each time, so that nothing of the last load is cached.
  const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
};

// The first picture's time after navigation, in `kLoads` fresh loads of `url`.
const FirstPictures = async (url, when) => {
  const times = [];
  for (let i = 0; i < kLoads; ++i) {
    const { context, page } = await NewPage(url);
    times.push(await (await page.waitForFunction(when)).jsonValue());
    await context.close();
  }
  return times;
};

// The renderers' processor time in seconds: user plus system, in the clock's
// ticks of 10 ms, so a figure over kSteady is good to 0.05 % of a core.
const cdp = await browser.newBrowserCDPSession();
const Renderers = async () => {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
};
// The renderers' share of a core from the start to kSettle and over kSteady
// after it, and the page after it.
const Shares = async (url) => {
  const { context, page } = await NewPage(url);
  const start = { cpu: await Renderers(), wall: performance.now() };
  await page.waitForTimeout(kSettle);
  const settled = { cpu: await Renderers(), wall: performance.now() };
  await page.waitForTimeout(kSteady);
  const end = { cpu: await Renderers(), wall: performance.now() };
  const Share = (a, b) => (b.cpu - a.cpu) / ((b.wall - a.wall) / 1000);
  return { context, page, start: Share(start, settled), steady: Share(settled, end) };
};

try {
  console.log(`The page in headless Chromium ${browser.version()}, served from ${folder}`);
  for (const s of sizes) console.log(`  ${s.name}: ${s.raw} bytes, ${s.gzipped} gzipped`);
  Row('.wasm + .js gzipped', `${(gzipped / 1024).toFixed(1)} KB`, '<= 60 KB');

  const firsts = await FirstPictures(ours.url, () => window.trafficSignal?.presents[0]?.time);
  const peerFirsts = await FirstPictures(peer.url, () => window.peerFirstPicture);
  Row(`first picture after navigation (median of ${kLoads})`, `${Median(firsts).toFixed(1)} ms`, '<= 100 ms');
  console.log(`  each: ${Ms(firsts)} ms`);
  console.log(`  the peer page: ${Median(peerFirsts).toFixed(1)} ms (${Ms(peerFirsts)}); ours / the peer: ${(Median(firsts) / Median(peerFirsts)).toFixed(2)}`);

  const peerShares = await Shares(peer.url);
  await peerShares.context.close();
  const shares = await Shares(ours.url);
  const ticks = (await shares.page.evaluate(() => window.trafficSignal.presents)).slice(1);
  await shares.context.close();
  const passes = ticks.slice(1).map((t, i) => t.time - ticks[i].time);
  const mean = passes.reduce((a, b) => a + b) / passes.length;
  Row(`mean pass over ${passes.length} passes`, `${mean.toFixed(2)} ms`, '<= 800.3 ms');
  console.log(`  shortest ${Math.min(...passes).toFixed(1)} ms, longest ${Math.max(...passes).toFixed(1)} ms`);
  const Percent = (share) => `${(100 * share).toFixed(2)} %`;
  Row(`page renderer while the lamps change (${kSettle / 1000} to ${(kSettle + kSteady) / 1000} s)`, Percent(shares.steady), '<= 0.5 % of a core');
  console.log(`  the peer page: ${Percent(peerShares.steady)}; ours / the peer: ${(shares.steady / peerShares.steady).toFixed(2)}`);
  console.log(`  the first ${kSettle / 1000} s, with the start: ours ${Percent(shares.start)}, the peer ${Percent(peerShares.start)}`);
} finally {
  await browser.close();
  await ours.close();
  await peer.close();
}
