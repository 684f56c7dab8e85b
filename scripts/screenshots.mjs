// Takes the README's screenshots: the stand-in books server with its sample
// data, the panel in the local asset mode, Debian's Chromium at 1280x900 in
// the dark theme, with no request leaving the panel.
//
//   node scripts/screenshots.mjs [BUILD_DIR [NAME...]]
// (default: build; writes docs/screenshots/<name>.png for every shot, or only
// for the NAMEs given). Every shot runs, in order in one browser tab, so the
// Activity shot lists what the shots before it started.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { rmSync } from 'node:fs';

const SOURCE = fileURLToPath(new URL('..', import.meta.url));
const BUILD = process.argv[2] ?? join(SOURCE, 'build');
const WANTED = new Set(process.argv.slice(3));
// The test helpers take the panel binary from the environment when they load.
process.env.VORN_UI_BIN = join(BUILD, 'src/vorn_books_ui');
const { Proc, startPanel, tempDir, waitForSocket } = await import('../tests/e2e/lib/panel.mjs');
const { PANEL_ORIGIN, forwardToSocket } = await import('../tests/browser/lib/routes.mjs');
const { rpc } = await import('../tests/e2e/lib/books_standin.mjs');
const OUT = join(SOURCE, 'docs/screenshots');
const SAMPLE_FOLDER = join(SOURCE, 'tools/books_standin/sample_collections/larkspire_field_notes');

// The reader's dialog once its page or image is in.
async function readerShown(page) {
  await page.locator('#reader-dialog.show #reader-body').locator('iframe, img').first().waitFor();
  await page.waitForFunction(() => getComputedStyle(document.getElementById('reader-dialog')).opacity === '1');
}

// Each page in the state the README shows: details open, a form sent.
const SHOTS = [
  { name: 'libraries', path: '/', act: (page) => page.getByText('field_reference').click() },
  { name: 'collections', path: '/collections', act: (page) => page.getByText('larkspire_ops').click(), ready: '#collection-detail .card' },
  {
    name: 'import', path: '/import', ready: '#import-alert .alert',
    async act(page) {
      await page.fill('#git_url', 'https://git.example.com/org/repo.git');
      await page.fill('#namespace', 'larkspire');
      await page.click('#import-btn');
    },
  },
  {
    name: 'export', path: '/export', ready: '#export-result:not(.d-none)',
    async act(page) {
      await page.fill('#git_url', 'https://git.example.com/org/repo.git');
      await page.fill('#destination', '/srv/export/output');
      await page.click('#export-btn');
    },
  },
  { name: 'health', path: '/health', ready: '#health-content .card' },
  // A dialog covers the window, not the page: such a shot is of the window.
  {
    name: 'libraries-reader', path: '/', fullPage: false,
    async act(page) {
      await page.getByText('operator_manual').click();
      await page.locator('#book-pages .reader-open', { hasText: 'Daily checks' }).click();
      await readerShown(page);
    },
  },
  {
    name: 'search-reader', path: '/#search=cluster+view', fullPage: false,
    async act(page) {
      await page.getByRole('button', { name: 'Read the page Night shift checklist' }).click();
      await readerShown(page);
    },
  },
  {
    name: 'collections-contents', path: '/collections',
    async act(page) {
      await page.getByText('larkspire_ops').click();
      await page.getByRole('tab', { name: 'Metadata' }).click();
      await page.locator('#contents-metadata .metadata-view dl').waitFor();
    },
  },
  {
    name: 'collections-image', path: '/collections', fullPage: false,
    async act(page) {
      await page.getByText('larkspire_ops').click();
      await page.getByRole('tab', { name: /^Images/ }).click();
      await page.getByRole('button', { name: 'dashboard.png' }).click();
      await readerShown(page);
    },
  },
  {
    name: 'methods', path: '/methods#method=search.query', ready: '#method-answer .json-view',
    async act(page) {
      await page.locator('#method-form').getByLabel('query', { exact: true }).fill('tide');
      await page.locator('#method-form').getByRole('button', { name: 'Call', exact: true }).click();
    },
  },
  {
    // The window only: the panel stands over the first screen.
    name: 'activity', path: '/health', ready: '#activity-panel.show', fullPage: false,
    act: (page) => page.locator('#activity-toggle').click(),
  },
];

const dir = tempDir('vbshot');
const booksSocket = join(dir, 'books.sock');
const books = new Proc(join(BUILD, 'tools/books_standin/books_standin'), ['--socket', booksSocket]);
let panel;
let browser;
try {
  await waitForSocket(booksSocket);
  // The made-up origin is no loopback name: /rpc answers it only when told to.
  const allowHost = ['--allow-host', new URL(PANEL_ORIGIN).hostname];
  panel = await startPanel({ home: dir, args: ['serve', '--socket', booksSocket, '--assets', 'local', ...allowHost] });
  await rpc(booksSocket, { jsonrpc: '2.0', id: 1, method: 'collections.add', params: { path: SAMPLE_FOLDER, namespace: 'larkspire' } });
  browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--headless', '--disable-gpu', '--no-first-run', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const pending = new Set();
  await context.route('**/*', async (route) => {
    if (!route.request().url().startsWith(`${PANEL_ORIGIN}/`)) return route.abort();
    return route.fulfill(await forwardToSocket(route.request(), panel.socket, pending));
  });
  const page = await context.newPage();
  for (const shot of SHOTS) {
    // A fresh load each time, also where only the fragment differs.
    await page.goto('about:blank');
    await page.goto(PANEL_ORIGIN + shot.path);
    await page.waitForLoadState('networkidle');
    await shot.act?.(page);
    if (shot.ready) await page.locator(shot.ready).first().waitFor();
    await page.mouse.move(0, 0);
    if (WANTED.size && !WANTED.has(shot.name)) continue;
    // Bootstrap's panel slides in: the shot waits until it stands still.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    await page.screenshot({ path: join(OUT, `${shot.name}.png`), fullPage: shot.fullPage ?? true });
    console.log(`docs/screenshots/${shot.name}.png`);
  }
} finally {
  await browser?.close();
  await panel?.stop();
  books.child.kill('SIGTERM');
  await books.exited;
  rmSync(dir, { recursive: true, force: true });
}
