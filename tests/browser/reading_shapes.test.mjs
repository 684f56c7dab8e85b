// Results of shapes the reading views do not know, from a scripted books
// server: each view reads the members it knows when they are there and shows
// anything else with the renderer, never a blank or an exception.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import { openDialog, openedReader, readerFrame } from './lib/standin_pages.mjs';

const LIBRARIES = {
  'libraries.list': { result: { libraries: [{ name: 'main', displayName: 'Main', bookCount: 1 }] } },
  'libraries.get': { result: { books: [{ name: 'Atlas', pageCount: 3 }] } },
};

const text = (locator) => locator.evaluate((e) => e.innerText.replace(/\s+/g, ' ').trim());

describe('odd shapes on the Libraries page', () => {
  test('details, pages and pages read: known members used, the rest rendered', async (t) => {
    const pages = { p1: { content: '<p>from <em>content</em></p>', title: 'First' }, p2: 'a <b>bare</b> string', p3: { unexpected: '<i>x</i>' } };
    const ctx = await openPanel(t, { books: {
      ...LIBRARIES,
      'books.get': { result: ['not', 'a', 'book'] },
      'books.getPages': { result: { total: 5, entries: [{ page: 'p1', title: 'One' }, 'p2', 7, { title: 'no name' }, { id: 'p3' }] } },
      'books.getPage': (call) => ({ result: pages[call.params.page] }),
    } });
    const { page } = ctx;
    await ctx.goto('/');
    await page.locator('tr.book-row').click();
    await page.locator('#book-pages .reader-open').first().waitFor();
    await page.locator('#book-actions .book-fresh dl, #book-actions .book-fresh ul').first().waitFor();
    assert.match(await text(page.locator('#book-actions .book-fresh')), /^Shown as listed; the books server answered the details in a shape not known: not a book$/);
    assert.deepEqual(await page.locator('#book-pages .reader-open').allTextContents(), ['One', 'p2', 'p3']);
    assert.deepEqual(await page.locator('#book-pages tbody td[colspan="2"]').evaluateAll((cells) => cells.map((c) => c.innerText.replace(/\s+/g, ' ').trim())),
      ['7', 'Title no name']);

    await page.locator('#book-pages .reader-open').first().click();
    let dialog = await openedReader(page);
    let { frame } = await readerFrame(page);
    assert.equal(await frame.locator('em').textContent(), 'content', '`content` when there is no `html`');
    assert.equal(await dialog.locator('#reader-title').textContent(), 'First', 'the page\'s own title');
    await dialog.getByRole('button', { name: 'Next' }).click();
    await page.locator('#reader-title', { hasText: 'p2' }).waitFor();
    ({ frame } = await readerFrame(page));
    assert.equal(await frame.locator('b').textContent(), 'bare', 'a string result is the page');
    await dialog.getByRole('button', { name: 'Next' }).click();
    await dialog.locator('#reader-body dl').waitFor();
    dialog = page.locator('#reader-dialog');
    assert.equal(await text(dialog.locator('#reader-body')), 'The books server answered in a shape the reader does not know: Unexpected <i>x</i>');
    assert.equal(await dialog.locator('#reader-body iframe, #reader-body i').count(), 0);
    assert.deepEqual(ctx.calls('books.getPage').map((c) => c.params), [
      { namespace: 'main', book: 'Atlas', page: 'p1' }, { namespace: 'main', book: 'Atlas', page: 'p2' }, { namespace: 'main', book: 'Atlas', page: 'p3' },
    ]);
    assert.deepEqual(ctx.pageErrors, []);
  });

  test('a hit without a collection is read from its book; words not in the page are said so', async (t) => {
    const ctx = await openPanel(t, { books: {
      ...LIBRARIES,
      'search.query': { result: { results: [{ book: 'Atlas', library: 'main', page: 'maps', title: 'Maps', text: 'about tides' }, { book: 'Atlas', text: 'no page' }] } },
      'books.getPage': { result: { html: '<h1>Maps</h1><p>Nothing of the kind.</p>' } },
    } });
    const { page } = ctx;
    await ctx.goto('/');
    await page.getByRole('searchbox', { name: 'Search inside books' }).fill('tides');
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.getByRole('button', { name: 'Read the page Maps' }).click();
    const dialog = await openedReader(page);
    await readerFrame(page);
    assert.equal(await dialog.locator('#reader-marks').textContent(), 'The searched words are not in this page\'s text: tides');
    assert.equal(await dialog.locator('#reader-steps').isVisible(), false, 'one page to read: no steps');
    assert.deepEqual(ctx.calls('books.getPage').map((c) => c.params), [{ namespace: 'main', book: 'Atlas', page: 'maps' }]);
    assert.equal(await page.locator('[data-action="read-found-page"]').count(), 1, 'a hit without a page has nothing to read');
  });

  test('outcomes of Export and Generate PDF in shapes not known, and their failures', async (t) => {
    const ctx = await openPanel(t, { books: {
      ...LIBRARIES,
      'books.export': { result: 'queued <now>' },
      'books.pdf': { result: { hash: 42 } },
    } });
    const { page } = ctx;
    await ctx.goto('/');
    await page.locator('tr.book-row').click();
    await page.locator('#book-actions [data-action="export-book"]').click();
    await (await openDialog(page)).getByRole('button', { name: 'Export', exact: true }).click();
    const outcome = page.locator('#book-actions .book-action-outcome .alert');
    await outcome.filter({ hasText: 'Export of Atlas finished.' }).waitFor();
    assert.equal(await text(outcome), 'Export of Atlas finished. queued <now>');
    await page.locator('#book-actions [data-action="pdf-book"]').click();
    await outcome.filter({ hasText: 'PDF of Atlas generated.' }).waitFor();
    assert.equal(await text(outcome), 'PDF of Atlas generated. Hash 42');

    ctx.answer({ ...LIBRARIES, 'books.pdf': { error: { code: -32603, message: 'Renderer <busy>' } } });
    await page.locator('#book-actions [data-action="pdf-book"]').click();
    await page.locator('#book-actions .alert-danger').waitFor();
    assert.equal(await text(outcome), 'Generating the PDF of Atlas failed: [-32603] Renderer <busy>');
    assert.equal(await outcome.getAttribute('role'), 'alert');
    assert.deepEqual(ctx.pageErrors, []);
  });
});

describe('odd shapes on the Collections page', () => {
  test('pages, an image and metadata in shapes not known; a save the books server refuses', async (t) => {
    const ctx = await openPanel(t, { books: {
      'collections.list': { result: [{ name: 'alpha', page_count: 1 }] },
      'collections.get': { result: { name: 'alpha', page_count: 1, images: ['a.png', 7, 'b.svg'] } },
      'collections.getPages': { result: 'no list here' },
      'collections.getImage': (call) => ({ result: call.params.imageId === 'a.png'
        ? { data: 'PGh0bWw+', mimeType: 'text/html' } : { data: 'PHN2Zy8+', mime_type: 'image/svg+xml' } }),
      'collections.getMetadata': { result: ['one', 'two'] },
      'collections.putMetadata': { result: false },
    } });
    const { page } = ctx;
    await ctx.goto('/collections');
    await page.locator('tr.coll-row').click();
    await page.locator('#collection-contents').waitFor();
    await page.locator('#contents-pages', { hasText: 'no list here' }).waitFor();
    await page.getByRole('tab', { name: 'Images (2)' }).click();
    await page.getByRole('button', { name: 'a.png' }).click();
    let dialog = await openedReader(page);
    assert.match(await text(dialog.locator('#reader-body')), /^The books server answered in a shape the reader does not know: Data PGh0bWw\+ Mime type text\/html$/);
    assert.equal(await dialog.locator('#reader-body img').count(), 0, 'no image of a type that is none');
    await dialog.getByRole('button', { name: 'Next' }).click();
    await dialog.locator('#reader-body img').waitFor();
    assert.equal(await dialog.locator('#reader-body img').getAttribute('src'), 'data:image/svg+xml;base64,PHN2Zy8+');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.modal.show, .modal-backdrop'));

    await page.getByRole('tab', { name: 'Metadata' }).click();
    const view = page.locator('#contents-metadata .metadata-view');
    await view.locator('ul').waitFor();
    assert.equal(await text(view), 'The books server answered in a shape not known: one two');
    await page.getByRole('button', { name: 'Edit metadata' }).click();
    dialog = await openDialog(page);
    assert.deepEqual(JSON.parse(await dialog.locator('textarea').inputValue()), ['one', 'two']);
    await dialog.locator('textarea').fill('{"kept": true}');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await (await openDialog(page)).getByRole('button', { name: 'Save metadata' }).click();
    const outcome = page.locator('#contents-metadata .alert-warning');
    await outcome.waitFor();
    assert.equal(await outcome.textContent(), 'The books server did not save the metadata of alpha.');
    assert.deepEqual(ctx.calls('collections.putMetadata').map((c) => c.params), [{ name: 'alpha', metadata: { kept: true } }]);
    assert.deepEqual(ctx.pageErrors, []);
  });
});
