// Browser tests of the panel's pages: Debian's Chromium, driven by
// playwright-core, looking at pages served by the real panel binary in front
// of a scripted books server.
//
//   import { openPanel } from './lib/harness.mjs';
//   test('shows the libraries', async (t) => {
//     const ctx = await openPanel(t, { books: { 'libraries.list': { result: { libraries: [] } } } });
//     await ctx.goto('/');
//     await ctx.page.getByText('No libraries found').waitFor();
//   });
//
// How it is put together:
// - One Chromium per test file, started on first use and closed after the
//   file's last test. Playwright starts it with a fresh temporary user-data-dir.
//   It is never downloaded: CHROMIUM names the executable, else `chromium` on
//   PATH. --no-sandbox only when running as root.
// - One books fake (../../e2e/lib/fake_books.mjs) and one panel
//   (`serve --socket <fake>`) per file, shared by its tests; `openPanel` gives
//   each test a new browser context (own localStorage) and resets the fake's
//   answers and records to the test's `books` table.
// - Chromium cannot reach a Unix socket, so every request to the made-up
//   origin http://panel.test/ is carried to the panel's socket. CDN requests
//   (https://cdn.jsdelivr.net/npm/<pkg>@<ver>/<path>) are answered from
//   node_modules with the exact bytes, so `integrity` checks run for real;
//   every other request is aborted and listed in `ctx.aborted`.
//
// openPanel(t, options) -> ctx. Options:
//   books         method -> answer table of the fake (see fake_books.mjs)
//   booksSocket   start a panel of its own for this test, pointed at this path
//                 instead of the fake (e.g. a missing socket: books server down)
//   serveArgs     further `serve` arguments (e.g. ['--assets', 'local']); the
//                 test then gets a panel of its own, in front of the fake
//   offline       true: CDN requests are aborted too, as on a host without internet
//   viewport      { width, height }, default 1280x900
//   pages         path -> { body, status?, contentType? }: fixed answers on the
//                 panel origin, any method (e.g. a parent page that frames a
//                 panel page); also `ctx.pages`, which may be changed later
//   cdnOverrides  CDN path -> body, served instead of the package file
// ctx:
//   page, context, fake, panel, origin, pages
//   goto(path)          load a page of the panel origin, wait for `load`
//   answer(books)       replace the fake's answers (records are kept)
//   calls(method?)      requests the fake received, optionally of one method
//   rpcRequests         bodies of the browser's POST /rpc, parsed, in order
//   pageErrors          uncaught script errors of the page
//   aborted             URLs the harness refused
//   screenshot(name)    full-page PNG into $VORN_SHOTS_DIR (default
//                       <build>/browser-shots); returns its path
//   close()             also registered with t.after, so calling it is optional
import { after } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startPanel, tempDir, BIN_DIR } from '../../e2e/lib/panel.mjs';
import { startFakeBooks } from '../../e2e/lib/fake_books.mjs';
import { PANEL_ORIGIN, CDN_ORIGIN, cdnFile, forwardToSocket } from './routes.mjs';

export { PANEL_ORIGIN };
export const SHOTS_DIR = process.env.VORN_SHOTS_DIR ?? join(BIN_DIR, 'browser-shots');

const CHROMIUM_ARGS = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

let browserPromise = null;
let backendPromise = null;

after(async () => {
  const browser = browserPromise && (await browserPromise.catch(() => null));
  await browser?.close();
  const backend = backendPromise && (await backendPromise.catch(() => null));
  await backend?.stop();
});

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export function sharedBrowser() {
  const root = process.getuid?.() === 0;
  browserPromise ??= chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // Playwright adds --no-sandbox on its own unless told the sandbox is wanted.
    chromiumSandbox: true,
    args: root ? [...CHROMIUM_ARGS, '--no-sandbox'] : CHROMIUM_ARGS,
  });
  return browserPromise;
}

function sharedBackend() {
  backendPromise ??= (async () => {
    const dir = tempDir('vbf');
    const fake = await startFakeBooks(dir, {});
    const served = await servePanel(fake.socket);
    return {
      fake,
      panel: served.panel,
      async stop() {
        await served.stop();
        await fake.close();
        rmSync(dir, { recursive: true, force: true });
      },
    };
  })();
  return backendPromise;
}

// The real panel with a HOME of its own, talking to the books server at
// `booksSocket`. The made-up origin is no loopback name, so /rpc must be told
// to answer it, as an operator would for a bridge under another name.
async function servePanel(booksSocket, serveArgs = []) {
  const home = tempDir('vbp');
  const args = ['serve', '--socket', booksSocket, '--allow-host', new URL(PANEL_ORIGIN).hostname, ...serveArgs];
  const panel = await startPanel({ home, args });
  return {
    panel,
    async stop() {
      await panel.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function replaceAnswers(fake, books) {
  for (const method of Object.keys(fake.methods)) delete fake.methods[method];
  Object.assign(fake.methods, books);
}

export async function openPanel(
  t, { books = {}, booksSocket, serveArgs, offline = false, viewport, pages = {}, cdnOverrides = {} } = {}) {
  const [browser, backend] = await Promise.all([sharedBrowser(), sharedBackend()]);
  const { fake } = backend;
  replaceAnswers(fake, books);
  fake.received.length = 0;
  const ownPanel = booksSocket !== undefined || serveArgs !== undefined;
  const own = ownPanel ? await servePanel(booksSocket ?? fake.socket, serveArgs) : null;
  const panel = own ? own.panel : backend.panel;

  const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 900 } });
  context.setDefaultTimeout(10000);
  const pending = new Set();
  const ctx = {
    context,
    fake,
    panel,
    origin: PANEL_ORIGIN,
    pages,
    rpcRequests: [],
    pageErrors: [],
    aborted: [],
    page: null,
    closed: false,
    async goto(path) {
      return ctx.page.goto(PANEL_ORIGIN + path);
    },
    answer(table) {
      replaceAnswers(fake, table);
    },
    calls(method) {
      const calls = fake.calls().filter(Boolean);
      return method === undefined ? calls : calls.filter((c) => c.method === method);
    },
    async screenshot(name) {
      mkdirSync(SHOTS_DIR, { recursive: true });
      const path = join(SHOTS_DIR, `${name}.png`);
      await ctx.page.screenshot({ path, fullPage: true });
      return path;
    },
    async close() {
      if (ctx.closed) return;
      ctx.closed = true;
      for (const outgoing of pending) outgoing.destroy();
      await context.close();
      await own?.stop();
    },
  };

  await context.route('**/*', (route) => answerRoute(route, { ctx, panel, pages, cdnOverrides, offline, pending }));
  ctx.page = await context.newPage();
  ctx.page.on('pageerror', (error) => ctx.pageErrors.push(error));
  t?.after(() => ctx.close());
  return ctx;
}

async function answerRoute(route, { ctx, panel, pages, cdnOverrides, offline, pending }) {
  const request = route.request();
  const url = new URL(request.url());
  try {
    if (url.origin === PANEL_ORIGIN) {
      const extra = pages[url.pathname];
      if (extra) {
        return await route.fulfill({
          status: extra.status ?? 200,
          contentType: extra.contentType ?? 'text/html; charset=utf-8',
          body: extra.body,
        });
      }
      if (request.method() === 'POST' && url.pathname === '/rpc') ctx.rpcRequests.push(parsedOrText(request.postData()));
      return await route.fulfill(await forwardToSocket(request, panel.socket, pending));
    }
    if (url.origin === CDN_ORIGIN && !offline) {
      const override = cdnOverrides[url.pathname];
      const file = override === undefined ? cdnFile(url.pathname) : { body: override, contentType: cdnFile(url.pathname)?.contentType };
      if (file) {
        return await route.fulfill({
          status: 200,
          headers: { 'content-type': file.contentType, 'access-control-allow-origin': '*' },
          body: file.body,
        });
      }
      return await route.fulfill({ status: 404, headers: { 'access-control-allow-origin': '*' }, body: '' });
    }
    ctx.aborted.push(request.url());
    return await route.abort();
  } catch (error) {
    // A request still in flight when its test closes has nowhere to go.
    if (ctx.closed) return;
    ctx.aborted.push(`${request.url()} (${error.message})`);
    await route.abort().catch(() => {});
  }
}

function parsedOrText(text) {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
