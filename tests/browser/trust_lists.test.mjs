// Lists that one odd item or a big number must not break: an unreadable item
// is one row that says so, a page keeps at most 6 calls in flight and queues
// the rest in list order, and every long list shows 200 rows at a time.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import { until } from './lib/standin_pages.mjs';

const LIBRARY = (name) => ({ name, displayName: `${name} shelf`, bookCount: 1 });
const UNREADABLE = /could not be read/;

// The text of each direct child of `selector`, in order.
const childTexts = (page, selector) => page.locator(`${selector} > *`).evaluateAll((all) => all.map((e) => e.textContent.trim()));

function assertShapes(texts, shapes, what) {
  assert.equal(texts.length, shapes.length, `${what}: ${JSON.stringify(texts)}`);
  shapes.forEach((shape, i) => assert.match(texts[i], shape, `${what} #${i}: ${texts[i]}`));
}

describe('an unreadable item is one row that says so', () => {
  test('Libraries: a null library, a name that is an object, a number, and books of the same kinds', async (t) => {
    const ctx = await openPanel(t, { books: {
      'libraries.list': { result: { libraries: [LIBRARY('a'), null, { name: { x: 1 }, displayName: { y: 2 }, bookCount: 1 }, LIBRARY('c'), 7] } },
      'libraries.get': (call) => ({ result: { books: call.params.name === 'a'
        ? [{ name: 'A1', pageCount: 1 }, null, { name: { z: 1 }, pageCount: 2 }, 'A?', { name: 'A2', pageCount: 3 }]
        : [{ name: 'C1', pageCount: 1 }] } }),
    } });
    const { page } = ctx;
    await ctx.goto('/');
    await page.locator('.book-row', { hasText: 'C1' }).waitFor();
    assertShapes(await childTexts(page, '#libraries-content'), [/^a shelf/, UNREADABLE, UNREADABLE, /^c shelf/, UNREADABLE], 'the cards');
    const rowsOfA = await page.locator('#libraries-content .card', { hasText: 'a shelf' }).locator('tbody tr')
      .evaluateAll((rows) => rows.map((r) => r.textContent.trim()));
    assertShapes(rowsOfA, [/^A1/, UNREADABLE, UNREADABLE, UNREADABLE, /^A2/], 'the books of a');
    assert.equal(await page.locator('.alert-danger').count(), 0);
    assert.deepEqual(ctx.calls('libraries.get').map((c) => c.params.name).sort(), ['a', 'c'], 'only readable libraries are asked for');
    await page.locator('.book-row', { hasText: 'A2' }).click();
    await page.locator('#book-detail h5', { hasText: 'A2' }).waitFor();
    assert.deepEqual(ctx.pageErrors, []);
  });

  test('Collections: the list and the detail\'s pages and books', async (t) => {
    const ctx = await openPanel(t, { books: {
      'collections.list': { result: [{ name: 'a', page_count: 1 }, null, { name: { x: 1 }, page_count: 2 }, 'text', { name: 'b', page_count: 3 }] },
      'collections.get': { result: { name: 'b', page_count: 3, books: [null, 'used-by'], pages: [null, { title: 'T1', book: 'used-by' }, 5] } },
    } });
    const { page } = ctx;
    await ctx.goto('/collections');
    await page.locator('tr.coll-row').first().waitFor();
    assertShapes(await childTexts(page, '#collections-content tbody'), [/^a/, UNREADABLE, UNREADABLE, UNREADABLE, /^b/], 'the rows');
    await page.locator('tr.coll-row[data-name="b"]').click();
    await page.locator('#collection-detail h5', { hasText: 'b' }).waitFor();
    assertShapes(await childTexts(page, '#collection-detail .table-responsive tbody'), [UNREADABLE, /^T1/, UNREADABLE], 'the pages');
    assert.match(await page.locator('#collection-detail').textContent(), /used-by/);
    assert.equal(await page.locator('.alert-danger').count(), 0);
    assert.deepEqual(ctx.pageErrors, []);
  });

  test('Import\'s libraries and Export\'s collections', async (t) => {
    const ctx = await openPanel(t, { books: {
      'importservice.list_namespaces': { result: [{ name: 'ns1', display_name: 'One' }, null, { name: ['x'] }, { name: 'ns2' }] },
      'collections.exportToDir': { result: {
        collectionCount: 2, totalFiles: 3, destination: '/out', source: '/src',
        collections: [{ name: 'c1', files: 1 }, null, { name: 'c2', files: 2 }], errors: ['e1', null],
      } },
    } });
    const { page } = ctx;
    await ctx.goto('/import');
    await page.locator('#namespaces-list .list-group-item').first().waitFor();
    assertShapes(await childTexts(page, '#namespaces-list .list-group'), [/^ns1/, UNREADABLE, UNREADABLE, /^ns2/], 'the libraries');

    await ctx.goto('/export');
    await page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await page.fill('#destination', '/out');
    await page.click('#export-btn');
    await page.locator('#export-result:not(.d-none)').waitFor();
    assert.match(await page.locator('#export-alert').textContent(), /^Export complete: 2 collection\(s\), 3 file\(s\) exported\.$/);
    assertShapes(await childTexts(page, '#export-result-content tbody'), [/^c1/, UNREADABLE, /^c2/], 'the collections');
    assert.deepEqual(ctx.pageErrors, []);
  });
});

// The page's calls to /rpc that have not been answered yet, the most at once,
// and the names asked for, in the order the calls went out.
function countCallsInFlight() {
  window.__inFlight = { now: 0, most: 0, names: [] };
  const original = window.fetch;
  window.fetch = async (url, init) => {
    if (url !== '/rpc') return original(url, init);
    const count = window.__inFlight;
    count.names.push(JSON.parse(init.body).params.name);
    count.now += 1;
    count.most = Math.max(count.most, count.now);
    try {
      return await original(url, init);
    } finally {
      count.now -= 1;
    }
  };
}

describe('at most 6 calls in flight', () => {
  test('2,000 libraries: never more than 6 calls out at once, asked in list order; every card is filled', async (t) => {
    const names = Array.from({ length: 2000 }, (_, i) => `lib${String(i).padStart(4, '0')}`);
    // The books server's own count; the browser's pool would cap it at 6 per
    // origin by itself, so the page's count is read too.
    const books = { now: 0, most: 0 };
    const ctx = await openPanel(t, { books: {
      'libraries.list': { result: { libraries: names.map(LIBRARY) } },
      'libraries.get': (call) => {
        books.now += 1;
        books.most = Math.max(books.most, books.now);
        return new Promise((resolve) => setImmediate(() => {
          books.now -= 1;
          resolve({ result: { books: [{ name: `${call.params.name} book`, pageCount: 1 }] } });
        }));
      },
    } });
    const { page } = ctx;
    await ctx.context.addInitScript(countCallsInFlight);
    await ctx.goto('/');
    await page.waitForFunction((n) => document.querySelectorAll('#libraries-content .book-row').length === n
      || window.__inFlight.most > 6, names.length, { timeout: 120000 });
    assert.ok((await page.evaluate(() => window.__inFlight.most)) <= 6, `calls out at once: ${await page.evaluate(() => window.__inFlight.most)}`);
    assert.ok(books.most <= 6, `calls the books server held at once: ${books.most}`);
    await page.waitForFunction((n) => document.querySelectorAll('#libraries-content .book-row').length === n, names.length, { timeout: 120000 });
    assert.deepEqual((await page.evaluate(() => window.__inFlight.names)).slice(1), names, 'sent in list order, after the list');
    assert.equal(ctx.calls('libraries.get').length, names.length, 'each asked for once');
    assert.equal(await page.locator('#libraries-content .spinner-border').count(), 0);
    assert.equal(await page.locator('#libraries-content', { hasText: 'Failed to fetch' }).count(), 0);
  });
});

describe('long lists are paged by 200', () => {
  const showMore = (page, scope) => page.locator(scope).getByRole('button', { name: 'Show more' });

  test('a collection with 100,000 pages shows 200 page rows, then 200 more', async (t) => {
    const pages = Array.from({ length: 100000 }, (_, i) => ({ title: `Page ${i}`, pagename: `p${i}`, book: 'b' }));
    const ctx = await openPanel(t, { books: {
      'collections.list': { result: [{ name: 'huge', page_count: pages.length }] },
      'collections.get': { result: { name: 'huge', page_count: pages.length, pages } },
    } });
    const { page } = ctx;
    await ctx.goto('/collections');
    await page.locator('tr.coll-row').click();
    await page.locator('#collection-detail h5', { hasText: 'huge' }).waitFor({ timeout: 30000 });
    const pageRows = () => page.locator('#collection-detail tbody tr').evaluateAll((rows) => rows.filter((r) => /^Page \d+$/.test(r.cells[0].textContent.trim())).length);
    assert.equal(await pageRows(), 200);
    assert.match(await page.locator('#collection-detail').textContent(), /200 of 100000 shown/);
    await showMore(page, '#collection-detail').click();
    await until(async () => (await pageRows()) === 400, '400 page rows');
    assert.match(await page.locator('#collection-detail').textContent(), /400 of 100000 shown/);
  });

  test('100,000 log entries show 200 items, then 200 more', async (t) => {
    const entries = Array.from({ length: 100000 }, (_, i) => ({ time: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(), operation: `op${i}`, details: 'x' }));
    const ctx = await openPanel(t, { books: {
      'server.health': { result: { status: 'ok' } },
      'admin.logs.get': { result: { entries } },
    } });
    const { page } = ctx;
    await ctx.goto('/health');
    await page.locator('#operations-content li').first().waitFor({ timeout: 30000 });
    const items = () => page.locator('#operations-content li .operation-name').count();
    assert.equal(await items(), 200);
    assert.equal(await page.locator('#operations-content li .operation-name').first().textContent(), 'op99999', 'newest first');
    await showMore(page, '#operations-content').click();
    await until(async () => (await items()) === 400, '400 entries');
    assert.match(await page.locator('#operations-content').textContent(), /400 of 100000 shown/);
  });

  test('Import\'s 450 libraries show 200, then 200 more', async (t) => {
    const namespaces = Array.from({ length: 450 }, (_, i) => ({ name: `ns${i}` }));
    const ctx = await openPanel(t, { books: { 'importservice.list_namespaces': { result: namespaces } } });
    const { page } = ctx;
    await ctx.goto('/import');
    const items = () => page.locator('#namespaces-list .list-group-item').count();
    await page.locator('#namespaces-list .list-group-item').first().waitFor();
    assert.equal(await items(), 200);
    await showMore(page, '#namespaces-list').click();
    await until(async () => (await items()) === 400, '400 libraries');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'ns200', 'the focus on the first new one');
    await showMore(page, '#namespaces-list').click();
    await until(async () => (await items()) === 450, 'all 450');
    assert.equal(await showMore(page, '#namespaces-list').count(), 0);
  });
});
