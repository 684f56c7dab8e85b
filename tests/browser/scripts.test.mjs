// The pages' scripts as the browser runs them: what each page makes global,
// and that no element has an inline handler, neither in the served bytes nor
// in what the scripts draw (rows, details, dialogs, notices).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPanel } from './lib/harness.mjs';
import { BIN_DIR } from '../e2e/lib/panel.mjs';

const DOWN = { error: { code: -32000, message: 'Backend unavailable' } };
const BOOKS = Array.from({ length: 201 }, (_, i) => ({ name: `Book ${i}`, pageCount: i, keywords: ['k'] }));
const COLLECTION = { name: 'field', path: '/src/field', page_count: 2, books: ['Book 1'], pages: [{ title: 'p', book: 'Book 1' }] };
const BOOKS_SERVER = {
  'libraries.list': { result: { libraries: [{ name: 'main', displayName: 'Main', bookCount: 201 }] } },
  'libraries.get': { result: { books: BOOKS } },
  'search.query': { result: { results: [{ book: 'Book 1', page: 'one', score: 1, text: 'found' }, { odd: ['shape'] }] } },
  'collections.list': { result: Array.from({ length: 201 }, (_, i) => ({ ...COLLECTION, name: `c${i}` })) },
  'collections.get': { result: COLLECTION },
  'importservice.list_namespaces': { result: [{ name: 'ns', display_name: 'Namespace' }] },
  'server.health': { result: { status: 'ok', version: '1', uptime: 1, collections_count: 1, embedder_connected: true, start_time: 't' } },
  'admin.logs.get': { result: { entries: [{ time: 't', operation: 'scan', details: { odd: 1 } }] } },
};

// What the shell gives every page, and Bootstrap's: its global and the mark
// that its event handler leaves on window.
const SHELL = ['_rpcId', 'rpc', 'isReadMethod', 'toggleTheme', 'updateThemeIcon', 'bootstrap', 'uidEvent'];
const PAGES = [
  {
    path: '/',
    globals: ['refreshLibraries', 'showBookDetail'],
    async draw(page) {
      await page.locator('tr.book-row').first().click();
      await page.locator('#book-detail .card').waitFor();
      await page.getByRole('searchbox', { name: 'Search inside books' }).fill('found');
      await page.getByRole('button', { name: 'Search', exact: true }).click();
      await page.locator('#book-search-results li a[data-open-book]').waitFor();
    },
  },
  {
    path: '/collections',
    globals: ['refreshCollections', 'showCollectionDetail'],
    async draw(page) {
      await page.locator('tr.coll-row').first().click();
      await page.locator('#collection-actions').waitFor();
      await page.getByRole('button', { name: 'Remove', exact: true }).click();
      await page.locator('#confirm-dialog.show').waitFor();
    },
  },
  { path: '/import', globals: ['loadNamespaces', 'submitImport'], draw: (page) => page.locator('#namespaces-list strong').waitFor() },
  { path: '/export', globals: ['submitExport'], draw: async () => {} },
  {
    path: '/health',
    globals: ['refreshHealth'],
    // A books server that cannot be reached brings up the call's notice.
    books: { ...BOOKS_SERVER, 'server.health': DOWN, 'admin.logs.get': DOWN },
    draw: (page) => page.locator('#rpc-notice [data-notice="unreachable"]').waitFor(),
  },
  {
    path: '/methods#method=collections.get',
    globals: [],
    async draw(page) {
      await page.locator('#method-form').getByLabel('name', { exact: true }).fill('field');
      await page.locator('#method-form').getByRole('button', { name: 'Call', exact: true }).click();
      await page.locator('#method-answer .json-view').waitFor();
    },
  },
];

// The page's own globals: what its window has that a blank frame's has not.
const ownGlobals = (page) => page.evaluate(() => {
  const frame = document.body.appendChild(document.createElement('iframe'));
  const blank = new Set(Object.getOwnPropertyNames(frame.contentWindow));
  frame.remove();
  return Object.getOwnPropertyNames(window).filter((name) => !blank.has(name)).sort();
});

const handlerAttributes = (page) => page.evaluate(() => [...document.querySelectorAll('*')]
  .flatMap((element) => element.getAttributeNames().filter((name) => name.startsWith('on')).map((name) => `${element.tagName} ${name}`)));

describe('the scripts of each page', () => {
  for (const { path, globals, books = BOOKS_SERVER, draw } of PAGES) {
    test(`${path}: only the named globals, and no handler attribute in what is drawn`, async (t) => {
      const ctx = await openPanel(t, { books });
      await ctx.goto(path);
      await draw(ctx.page);
      assert.deepEqual(await ownGlobals(ctx.page), [...SHELL, ...globals].sort());
      assert.deepEqual(await handlerAttributes(ctx.page), []);
      assert.ok(await ctx.page.locator('[data-action]').count() > 0, 'the controls name their actions');
      assert.deepEqual(ctx.pageErrors, []);
    });
  }
});

test('no assembled page, in either asset mode, holds a handler attribute in its markup or its scripts', () => {
  const dir = join(BIN_DIR, 'pages/assembled');
  const files = readdirSync(dir).filter((name) => name.endsWith('.html'));
  assert.equal(files.length, PAGES.length * 2);
  for (const file of files) {
    const found = readFileSync(join(dir, file), 'utf8').match(/\son[a-z]+\s*=/gi);
    assert.equal(found, null, `${file}: ${found}`);
  }
});
