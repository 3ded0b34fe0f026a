// A static server on 127.0.0.1 for the built page, on a port the system picks,
// sending the headers tools/serve-web sends (the content policy among them), so
// that every page test runs under them. WebAssembly is served as
// application/wasm, which streaming compilation needs.
// `missing` names files that answer 404 as if they were not there; `replaced`
// maps names to the bytes served instead of the file's (or as a file that is not
// there); `held` maps names to a promise the answer waits for (one that never
// settles: a server that never answers); `types` maps names to the type sent
// instead of the file's own. `isolated` serves every answer cross-origin isolated, which gives the
// page performance.now() to a few microseconds rather than to a tenth of a
// millisecond. Every answer carries the page's content policy, so that the page
// is tested as it is served.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};

// As tools/serve-web sends them with every answer; server.test.mjs compares the two.
export const kHeaders = {
  'Content-Security-Policy': "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cache-Control': 'no-store',
};

const kIsolated = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

export async function Serve(folder, { missing = [], replaced = {}, held = {}, types = {}, isolated = false } = {}) {
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, name);
    if (!file.startsWith(folder + path.sep) || missing.includes(name)) {
      response.writeHead(404, kHeaders).end();
      return;
    }
    try {
      const body = replaced[name] ?? (await readFile(file));
      await held[name];
      response.writeHead(200, {
        'Content-Type': types[name] ?? kTypes[path.extname(name)] ?? 'application/octet-stream',
        ...kHeaders,
        ...(isolated && kIsolated),
      });
      response.end(body);
    } catch {
      response.writeHead(404, kHeaders).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // Held answers too are cut off.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
