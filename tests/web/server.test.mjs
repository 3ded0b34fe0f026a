// The page as tools/serve-web serves it, and the content policy the page tests
// run under: serve-web sends the headers the tests' own server sends, the page
// runs whole through serve-web, and a page that breaks the policy is refused
// and counted as a fault.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { Browsers, kBrowsers, kDriverFile, kWebBuild, Label, OpenPage, Press, State, WaitForEnd, WaitForLabel } from './harness.mjs';
import { kHeaders, Serve } from './serve.mjs';

const kServeWeb = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'serve-web');

async function FreePort() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// tools/serve-web on the web build, once it says it is listening.
async function StartServeWeb() {
  const port = await FreePort();
  const server = spawn('python3', [kServeWeb, kWebBuild, String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  await new Promise((resolve, reject) => {
    server.stdout.on('data', (chunk) => {
      said += chunk;
      if (said.includes('\n')) resolve();
    });
    server.stderr.on('data', (chunk) => (said += chunk));
    server.on('exit', (status) => reject(new Error(`serve-web ended with ${status}: ${said}`)));
  });
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise((resolve) => {
        server.removeAllListeners('exit');
        server.on('exit', resolve);
        server.kill('SIGTERM');
      }),
  };
}

const sessions = new Map();  // each browser by name
let serveWeb;

before(async () => {
  for (const name of kBrowsers) {
    const session = await Browsers(name);
    if (session.why) console.log(`# skipping the browser cases in ${name}: ${session.why}`);
    sessions.set(name, session);
  }
  serveWeb = await StartServeWeb();
});

after(async () => {
  for (const session of sessions.values()) await session.close();
  await serveWeb.close();
});

// A case run in each browser, given the browser's session.
function PageTest(name, body) {
  for (const browser of kBrowsers) {
    test(`${name} [${browser}]`, async (t) => {
      const session = sessions.get(browser);
      if (!session.browser) return t.skip(session.why);
      await body(session);
    });
  }
}

// The headers that say how a browser may treat an answer, lower-case.
async function PolicyHeaders(url) {
  const response = await fetch(url);
  await response.arrayBuffer();
  const wanted = [...Object.keys(kHeaders), 'Content-Type'].map((name) => name.toLowerCase());
  return { status: response.status, ...Object.fromEntries(wanted.map((name) => [name, response.headers.get(name)])) };
}

test("serve-web sends each of the page's files with the headers the page tests are served with", async () => {
  const served = await Serve(kWebBuild);
  try {
    const files = readdirSync(kWebBuild).filter(
      (name) => /\.(html|css|js|wasm|png)$/.test(name) || name === kDriverFile
    );
    assert.ok(files.includes('traffic-signal.wasm') && files.includes('index.html'), `files: ${files}`);
    for (const name of ['', ...files]) {
      const ours = await PolicyHeaders(`${served.url}${name}`);
      assert.equal(ours.status, 200, name);
      assert.deepEqual(await PolicyHeaders(`${serveWeb.url}${name}`), ours, `/${name}`);
    }
  } finally {
    await served.close();
  }
});

PageTest('the page runs whole through serve-web: every file it loads, the lamps, a key that ends the run', async (session) => {
  const { page, context, problems } = await OpenPage(session, serveWeb.url);
  await WaitForLabel(page, Label('green'));
  await page.focus('#screen');
  await Press(page, 'Space');
  await WaitForEnd(page);
  assert.equal((await State(page)).ended.status, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

// A page that breaks the policy each way a page can: an inline script, an inline
// style, an event handler attribute and a data: image.
const kBreaking = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>breaking</title></head>
<body>
<script>window.inlineRan = true;</script>
<p id="styled" style="color: rgb(255, 0, 0)">text</p>
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="">
<button id="handler" onclick="window.handlerRan = true">press</button>
</body></html>
`;

PageTest('a page that breaks the content policy is refused, and the refusals count as faults', async (session) => {
  const served = await Serve(kWebBuild, { replaced: { 'breaking.html': Buffer.from(kBreaking) } });
  try {
    const { page, context, problems } = await OpenPage(session, `${served.url}breaking.html`);
    await page.click('#handler');
    const ran = await page.evaluate(() => ({
      inline: window.inlineRan ?? false,
      handler: window.handlerRan ?? false,
      styled: getComputedStyle(document.getElementById('styled')).color === 'rgb(255, 0, 0)',
    }));
    assert.deepEqual(ran, { inline: false, handler: false, styled: false });
    const refused = problems.filter((p) => p.includes('content policy:'));
    for (const directive of ['script-src-elem', 'script-src-attr', 'style-src-attr', 'img-src']) {
      assert.ok(
        refused.some((p) => p.includes(`: ${directive} refused`)),
        `no refusal of ${directive}: ${problems}`
      );
    }
    await context.close();
  } finally {
    await served.close();
  }
});
