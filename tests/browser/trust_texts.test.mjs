// Texts from the books server that hold direction controls (a right-to-left
// override, U+202E) stay inside their own isolate: they cannot reverse the
// sentence, dialog, alert or cell around them, and a name and its mirror do
// not look the same.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import { openDialog, dialogClosed, openedReader } from './lib/standin_pages.mjs';

const RLO = '\u202E';
const odd = (what) => `${what}${RLO}gnp.exe`;

// Every shown text node that holds U+202E, unless it is alone in a <bdi> or in
// an element with dir="auto" (text for screen readers only is not drawn).
function unisolated(page) {
  return page.evaluate((mark) => {
    const bad = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const holder = node.parentElement;
      if (!node.data.includes(mark) || holder.closest('script, .visually-hidden')) continue;
      const isolates = holder.tagName === 'BDI' || holder.getAttribute('dir') === 'auto';
      if (!isolates || holder.textContent !== node.data) {
        bad.push(`<${holder.tagName.toLowerCase()}> in "${(holder.parentElement ?? holder).textContent.trim().slice(0, 80)}"`);
      }
    }
    return bad;
  }, RLO);
}

async function assertIsolated(page, scene) {
  const bad = await unisolated(page);
  assert.deepEqual(bad, [], `${scene}: ${bad.join('; ')}`);
}

const BOOK = {
  name: odd('book'), subtitle: odd('subtitle'), pageCount: 1, author: odd('author'), namespace: odd('ns'),
  dirName: odd('dir'), keywords: [odd('kw')], collections: [odd('coll')],
  style: { pageSize: odd('size'), fontFamily: odd('font'), fontSize: odd('pt') }, generateToc: true, tocDepth: 2,
};
const COLLECTION = { name: odd('coll'), page_count: 1, namespace: odd('ns'), books: [odd('book')] };
const DETAIL = { ...COLLECTION, path: `/srv/${odd('path')}`, pages: [{ title: odd('page'), pagename: 'p', book: odd('book') }] };

describe('texts from the books server are isolated', () => {
  test('Libraries: cards, rows, the detail, its pages, search results and the reader', async (t) => {
    const ctx = await openPanel(t, { books: {
      'libraries.list': { result: { libraries: [{ name: 'main', displayName: odd('library'), bookCount: 1 }] } },
      'libraries.get': { result: { books: [BOOK] } },
      'books.get': { result: BOOK },
      'books.getPages': { result: [{ pagename: 'p', title: odd('page'), collection: odd('coll') }] },
      'books.getPage': { result: { html: '<p>page</p>', title: odd('title') } },
      'books.pdf': { result: { hash: odd('hash'), status: odd('status'), message: odd('message') } },
      'search.query': { result: { total: 1, results: [
        { book: BOOK.name, library: 'main', page: 'p', title: odd('page'), text: odd('passage'), score: 1 },
        { book: BOOK.name, library: 'main', page: 'q', title: 'plain', text: 'an exe file', score: 1 },
      ] } },
    } });
    const { page } = ctx;
    await ctx.goto('/');
    await page.locator('.book-row').click();
    await page.locator('#book-detail .card').waitFor();
    await page.locator('#book-pages .reader-open').waitFor();
    await page.locator('#book-actions').getByRole('button', { name: 'Generate PDF' }).click();
    await page.locator('#book-actions .alert').waitFor();
    await assertIsolated(page, 'the book detail, its pages and the PDF outcome');
    await page.locator('#book-pages .reader-open').click();
    await (await openedReader(page)).locator('#reader-body iframe').waitFor();
    await assertIsolated(page, 'the reader');
    await page.locator('#reader-dialog .modal-footer [data-bs-dismiss="modal"]').click();
    await page.locator('#reader-dialog').waitFor({ state: 'hidden' });
    await page.locator('#book-search-query').fill('exe');
    await page.locator('#book-search-btn').click();
    await page.locator('#book-search-results li mark').waitFor();
    await assertIsolated(page, 'libraries');
  });

  test('Collections: rows, the detail, the dialogs, outcomes and errors', async (t) => {
    const ctx = await openPanel(t, { books: {
      'collections.list': { result: [COLLECTION] },
      'collections.get': { result: DETAIL },
      'collections.getPages': { result: [{ pagename: 'p', title: odd('page'), book: odd('book') }] },
      'collections.getMetadata': { result: { owner: odd('owner') } },
      'collections.scan': { result: { status: 'done', message: odd('message'), source: odd('source') } },
      'collections.process': { error: { code: -32004, message: `Collection not found: ${COLLECTION.name}` } },
    } });
    const { page } = ctx;
    await ctx.goto('/collections');
    await page.locator('tr.coll-row').click();
    await page.locator('#collection-actions').waitFor();
    await page.locator('#contents-pages .reader-open').waitFor();
    await page.locator('#contents-metadata .metadata-view dl').waitFor({ state: 'attached' });
    await assertIsolated(page, 'list, detail and contents');
    const action = (name) => page.locator('#collection-actions').getByRole('button', { name, exact: true });

    await action('Remove').click();
    await openDialog(page);
    await assertIsolated(page, 'the Remove dialog');
    await page.keyboard.press('Escape');
    await dialogClosed(page);

    await action('Scan').click();
    await openDialog(page);
    await assertIsolated(page, 'the Scan dialog');
    await page.locator('.modal.show').getByRole('button', { name: 'Scan', exact: true }).click();
    await page.locator('#collection-actions .alert').waitFor();
    await assertIsolated(page, 'the Scan outcome');

    await action('Process').click();
    await (await openDialog(page)).getByRole('button', { name: 'Process', exact: true }).click();
    await page.locator('#collection-actions .alert-danger').waitFor();
    await assertIsolated(page, 'the Process error');
  });

  test('Health, its operations, Import and Export', async (t) => {
    const books = {
      'server.health': { result: { status: odd('status'), version: odd('v'), uptime: 1, collections_count: 1, start_time: odd('t') } },
      'admin.logs.get': { result: { entries: [{ time: odd('time'), operation: odd('op'), details: odd('details') }] } },
      'importservice.list_namespaces': { result: [{ name: odd('ns'), display_name: odd('display') }] },
      'importservice.start': { result: { job_id: odd('job'), status: odd('queued') } },
      'collections.exportToDir': { result: {
        collectionCount: 1, totalFiles: 1, destination: odd('dest'), source: odd('src'), collections: [{ name: odd('c'), files: 1 }], errors: [odd('err')],
      } },
    };
    const ctx = await openPanel(t, { books });
    const { page } = ctx;
    await ctx.goto('/health');
    await page.locator('#health-content .card').waitFor();
    await page.locator('#operations-content li').waitFor();
    await assertIsolated(page, 'health');

    await ctx.goto('/import');
    await page.locator('#namespaces-list .list-group-item').waitFor();
    await page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await page.fill('#namespace', 'ns');
    await page.click('#import-btn');
    await page.locator('#import-alert .alert-success').waitFor();
    await assertIsolated(page, 'import');
    ctx.answer({ ...books, 'importservice.start': { error: { code: -32010, message: odd('refused') } } });
    await page.click('#import-btn');
    await page.locator('#import-alert .alert-danger').waitFor();
    await assertIsolated(page, 'import failed');

    await ctx.goto('/export');
    await page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await page.fill('#destination', '/out');
    await page.click('#export-btn');
    await page.locator('#export-result:not(.d-none)').waitFor();
    await assertIsolated(page, 'export');
  });
});

test('a name and its mirror do not look the same in the list', async (t) => {
  const ctx = await openPanel(t, { books: {
    'collections.list': { result: [{ name: 'test', page_count: 1 }, { name: `${RLO}tset`, page_count: 1 }] },
  } });
  const { page } = ctx;
  await ctx.goto('/collections');
  const cells = page.locator('tr.coll-row td:first-child');
  await cells.nth(1).waitFor();
  const [plain, mirror] = [await cells.nth(0).screenshot(), await cells.nth(1).screenshot()];
  assert.notDeepEqual(plain, mirror, 'the two names are drawn alike');
});
