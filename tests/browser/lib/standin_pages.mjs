// Pages in front of the real books stand-in: one stand-in per test, so every
// test starts from the sample data, a panel of its own pointed at it, and
// calls straight to the stand-in to set a scene or to read what it did.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { openPanel } from './harness.mjs';
import { rpc, startStandin } from '../../e2e/lib/books_standin.mjs';
import { tempDir } from '../../e2e/lib/panel.mjs';

export { until } from '../../e2e/lib/panel.mjs';

const SOURCE_DIR = process.env.VORN_SOURCE_DIR ?? '.';
export const SAMPLE_FOLDER = join(SOURCE_DIR, 'tools/books_standin/sample_collections/larkspire_field_notes');
export const DESKTOP = { width: 1280, height: 900 };
export const PHONE = { width: 390, height: 844 };
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

export async function openOnStandin(t, { viewport, theme = 'dark' } = {}) {
  const dir = tempDir('vbs');
  const standin = await startStandin({ socket: join(dir, 'b.sock') });
  t.after(async () => {
    await standin.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  const ctx = await openPanel(t, { booksSocket: standin.socket, viewport });
  // Playwright runs init scripts in every frame, the reader's sandboxed one too, which has no storage.
  await ctx.context.addInitScript((stored) => {
    if (window === window.top) localStorage.setItem('theme', stored);
  }, theme);
  let next = 1;
  // A call straight to the stand-in: its result, or it throws with the error.
  ctx.books = async (method, params = {}) => {
    const { json } = await rpc(standin.socket, { jsonrpc: '2.0', id: next++, method, params });
    if (json.error) throw new Error(`[${json.error.code}] ${json.error.message}`);
    return json.result;
  };
  // The operations the stand-in logged, by name.
  ctx.operations = async () => (await ctx.books('admin.logs.get')).entries.map((e) => e.operation);
  ctx.sent = (method) => ctx.rpcRequests.filter((r) => r.method === method);
  return ctx;
}

// The Libraries page with the sample folder added, whose pages are searched by their text.
export async function openLibrariesWithSample(t, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.books('collections.add', { path: SAMPLE_FOLDER, namespace: 'larkspire' });
  await ctx.goto('/');
  await ctx.page.locator('tr.book-row').first().waitFor();
  return ctx;
}

export async function seriousViolations(page) {
  // Colours half way through a transition (a button that has just taken the focus) are none that stays.
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== 'running'));
  await page.addScriptTag({ path: AXE });
  const { violations } = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
  return violations
    .filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// The open Bootstrap dialog, once it has finished opening.
export async function openDialog(page) {
  const dialog = page.locator('.modal.show[role="dialog"]');
  await dialog.waitFor();
  await page.waitForFunction(() => document.querySelector('.modal.show')?.contains(document.activeElement));
  return dialog;
}

export async function dialogClosed(page) {
  await page.waitForFunction(() => !document.querySelector('.modal.show, .modal-backdrop'));
}

export function focusedText(page) {
  return page.evaluate(() => document.activeElement?.textContent.trim());
}

// Holds every /rpc call of `method` until `release()`; the others go on.
export async function holdCalls(page, method) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let arrived;
  const first = new Promise((resolve) => { arrived = resolve; });
  await page.route('**/rpc', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').method === method) {
      arrived();
      await released;
    }
    await route.fallback();
  });
  return { arrived: first, release };
}


// The reader dialog once it shows what it was opened for: a frame, an image,
// an alert or a result of unknown shape.
export async function openedReader(page) {
  const dialog = page.locator('#reader-dialog.show');
  await dialog.waitFor();
  // Opened all the way: its fade has ended, so colours are what they will be.
  await page.waitForFunction(() => getComputedStyle(document.getElementById('reader-dialog')).opacity === '1'
    && document.getElementById('reader-dialog').contains(document.activeElement));
  await dialog.locator('#reader-body').locator('iframe, img, .alert, dl, ul, p').first().waitFor();
  return dialog;
}

// The reader's frame, loaded: its element and its Playwright frame.
export async function readerFrame(page) {
  const element = page.locator('#reader-body iframe');
  await element.waitFor();
  const frame = await (await element.elementHandle()).contentFrame();
  await frame.waitForLoadState('load');
  return { element, frame };
}
