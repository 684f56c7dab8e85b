// A host without internet: every request that does not go to the panel is
// aborted. In the local asset mode the pages must still be fully styled,
// with the icon font and Bootstrap's script; in the cdn mode they are not.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel, PANEL_ORIGIN } from './lib/harness.mjs';

const BOOKS = {
  'libraries.list': { result: { libraries: [{ name: 'main', displayName: 'Main', bookCount: 1 }] } },
  'libraries.get': { result: { books: [{ name: 'Atlas', pageCount: 3 }] } },
  'collections.list': { result: [{ name: 'maps', page_count: 2, namespace: 'main', books: ['Atlas'] }] },
  'importservice.list_namespaces': { result: [{ name: 'main', display_name: 'Main' }] },
  'server.health': { result: { status: 'ok', version: '1.0.0', uptime: 5, collections_count: 1, embedder_connected: true } },
};
const PAGES = ['/', '/collections', '/import', '/export', '/health'];

// What shows that each of the three files arrived and was applied.
function applied(page) {
  return page.evaluate(async () => ({
    bootstrapCss: getComputedStyle(document.querySelector('.navbar')).display === 'flex',
    containerMaxWidth: getComputedStyle(document.querySelector('main.container')).maxWidth,
    iconFont: (await document.fonts.load('16px bootstrap-icons')).length > 0
      && document.fonts.check('16px bootstrap-icons')
      && getComputedStyle(document.querySelector('.bi-book'), '::before').content !== 'none',
    bundle: typeof window.bootstrap?.Collapse === 'function',
  }));
}

// Every URL the page asked for, as the browser sent it.
function recordRequests(page) {
  const urls = [];
  page.on('request', (request) => urls.push(request.url()));
  return urls;
}

describe('local asset mode, offline', () => {
  test('every page is styled from the panel alone, icon font and script included', async (t) => {
    const ctx = await openPanel(t, { books: BOOKS, serveArgs: ['--assets', 'local'], offline: true });
    const urls = recordRequests(ctx.page);
    for (const path of PAGES) {
      await ctx.goto(path);
      await ctx.page.waitForLoadState('networkidle');
      assert.deepEqual(await applied(ctx.page), {
        bootstrapCss: true, containerMaxWidth: '1140px', iconFont: true, bundle: true,
      }, path);
    }
    assert.deepEqual(ctx.aborted, [], 'nothing was refused');
    assert.deepEqual(urls.filter((u) => !u.startsWith(`${PANEL_ORIGIN}/`)), [], 'nothing left the panel origin');
    const fonts = urls.filter((u) => u.includes('/fonts/bootstrap-icons.'));
    assert.ok(fonts.length > 0 && fonts.every((u) => u.startsWith(`${PANEL_ORIGIN}/npm/bootstrap-icons@1.11.3/font/fonts/`)),
      `icon font from the panel: ${fonts}`);
    assert.deepEqual(ctx.pageErrors, []);
  });

  test('the navbar toggler works on a phone: the bundle came through its integrity check', async (t) => {
    const ctx = await openPanel(t, {
      books: BOOKS, serveArgs: ['--assets', 'local'], offline: true, viewport: { width: 390, height: 844 },
    });
    await ctx.goto('/health');
    await ctx.page.getByText('Vorn Books Server').waitFor();
    assert.equal(await ctx.page.locator('#navbarNav').isVisible(), false);
    await ctx.page.locator('.navbar-toggler').click();
    await ctx.page.locator('#navbarNav.show').waitFor();
    assert.equal(await ctx.page.getByRole('link', { name: 'Collections' }).isVisible(), true);
  });
});

describe('cdn asset mode, offline', () => {
  test('the same pages come up unstyled: the CDN is what they depend on', async (t) => {
    const ctx = await openPanel(t, { books: BOOKS, offline: true });
    await ctx.goto('/health');
    await ctx.page.getByText('Vorn Books Server').waitFor();
    const result = await applied(ctx.page);
    assert.deepEqual({ css: result.bootstrapCss, font: result.iconFont, bundle: result.bundle },
      { css: false, font: false, bundle: false });
    assert.ok(ctx.aborted.some((u) => u.startsWith('https://cdn.jsdelivr.net/npm/bootstrap@5.3.3/')), `${ctx.aborted}`);
  });
});
