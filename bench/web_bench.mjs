// The page's figures in headless Chromium, from the web build served on
// 127.0.0.1: the download's gzipped size, the first picture after navigation,
// the mean pass as the page sees it and the page renderer's processor time while
// the lamps change, against a peer page that only changes the same rectangle of
// a canvas from a timer every 800 ms (bench/web_peer/), measured alike.
//   node bench/web_bench.mjs [WEB_BUILD]
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { kWebBuild, LaunchChromium } from '../tests/web/harness.mjs';
import { Serve } from '../tests/web/serve.mjs';

const folder = path.resolve(process.argv[2] ?? kWebBuild);
const Row = (name, value, goal) => console.log(`${name.padEnd(44)} ${value.padStart(12)}   (goal ${goal})`);
const Median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
const server = await Serve(folder);
try {
  console.log(`The page in headless Chromium ${browser.version()}, served from ${folder}`);
  for (const s of sizes) console.log(`  ${s.name}: ${s.raw} bytes, ${s.gzipped} gzipped`);
  Row('.wasm + .js gzipped', `${(gzipped / 1024).toFixed(1)} KB`, '<= 60 KB');

  // A fresh context each time, so that nothing of the last load is cached.
  const firsts = [];
  for (let i = 0; i < 7; ++i) {
    const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => window.trafficSignal?.presents.length > 0);
    firsts.push(await page.evaluate(() => window.trafficSignal.presents[0].time));
    await context.close();
  }
  Row('first picture after navigation (median of 7)', `${Median(firsts).toFixed(1)} ms`, '<= 100 ms');
  console.log(`  each: ${firsts.map((t) => t.toFixed(1)).join(', ')} ms`);

  // One run of 21 ticks: the renderers' processor time over 10 s in the middle of
  // it, then the mean of the 20 passes between the ticks.
  const cdp = await browser.newBrowserCDPSession();
  const Renderers = async () => {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
  };
  // The renderers' share of a core over 10 s of `url`, after 1.5 s.
  const RendererShare = async (url) => {
    const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForTimeout(1500);
    const before = await Renderers();
    const start = performance.now();
    await page.waitForTimeout(10000);
    const share = ((await Renderers()) - before) / ((performance.now() - start) / 1000);
    await context.close();
    return share;
  };
  const peer = await Serve(path.join(path.dirname(new URL(import.meta.url).pathname), 'web_peer'));
  const peerShare = await RendererShare(peer.url);
  await peer.close();

  const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForTimeout(1500);
  const cpuBefore = await Renderers();
  const wallBefore = performance.now();
  await page.waitForTimeout(10000);
  const cpu = (await Renderers()) - cpuBefore;
  const wall = (performance.now() - wallBefore) / 1000;
  await page.waitForFunction(() => window.trafficSignal.presents.length >= 22, null, { timeout: 20000, polling: 100 });
  const ticks = (await page.evaluate(() => window.trafficSignal.presents)).slice(1, 22);
  const passes = ticks.slice(1).map((t, i) => t.time - ticks[i].time);
  const mean = passes.reduce((a, b) => a + b) / passes.length;
  Row(`mean pass over ${passes.length} passes`, `${mean.toFixed(2)} ms`, '<= 800.3 ms');
  console.log(`  shortest ${Math.min(...passes).toFixed(1)} ms, longest ${Math.max(...passes).toFixed(1)} ms`);
  Row(`page renderer while the lamps change (${wall.toFixed(1)} s)`, `${((100 * cpu) / wall).toFixed(2)} %`, '<= 0.5 % of a core');
  console.log(`  the peer page over 10 s: ${(100 * peerShare).toFixed(2)} %; ours / the peer: ${(cpu / wall / peerShare).toFixed(2)}`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
