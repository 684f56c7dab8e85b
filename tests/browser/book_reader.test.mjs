// Reading a book on the Libraries page: its details read afresh when it
// opens, its pages, the reader, and the links to its collections. The real
// panel in front of the real stand-in, and a scripted books server where the
// answer must differ from the list's.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, openOnStandin, openedReader, readerFrame, seriousViolations,
} from './lib/standin_pages.mjs';

async function openBook(t, name, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.goto('/');
  await ctx.page.locator('tr.book-row', { hasText: name }).click();
  await ctx.page.locator('#book-pages .reader-open').first().waitFor();
  return ctx;
}

const pageRows = (page) => page.locator('#book-pages tbody tr:not(.show-more)').evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent.trim())));

describe('a book\'s detail', () => {
  test('reads the book and its pages when it opens; its pages list title and collection in order', async (t) => {
    const ctx = await openBook(t, 'operator_manual');
    assert.deepEqual(ctx.sent('books.get').map((r) => r.params), [{ name: 'operator_manual' }]);
    assert.deepEqual(ctx.sent('books.getPages').map((r) => r.params), [{ name: 'operator_manual' }]);
    const expected = (await ctx.books('books.getPages', { name: 'operator_manual' })).map((p) => [p.title, p.collection]);
    assert.deepEqual(await pageRows(ctx.page), expected);
    assert.equal(await ctx.page.locator('#book-pages .show-more').count(), 0, 'fewer than 200: no "Show more"');
    assert.equal(await ctx.page.locator('#book-detail .card').count(), 1, 'one card, with more below its body');
  });

  test('a book of 321 pages shows 200, then "Show more" brings the rest and the focus to the first new one', async (t) => {
    const ctx = await openBook(t, 'Keeper\'s Almanac');
    const more = ctx.page.locator('#book-pages .show-more');
    assert.match(await more.textContent(), /Show more\s*200 of 321 shown/);
    assert.equal((await pageRows(ctx.page)).length, 200);
    await more.getByRole('button', { name: 'Show more' }).click();
    await ctx.page.waitForFunction(() => document.querySelectorAll('#book-pages .reader-open').length === 321);
    assert.equal(await ctx.page.evaluate(() => document.activeElement.dataset.index), '200');
    assert.equal(await more.count(), 0);
  });

  test('a source collection links to its detail on the Collections page', async (t) => {
    const ctx = await openBook(t, 'operator_manual');
    const link = ctx.page.locator('#book-detail a', { hasText: 'larkspire_reference' });
    assert.equal(await link.getAttribute('href'), '/collections#collection=larkspire_reference');
    assert.equal(await link.locator('span.badge.bg-info.me-1').count(), 1, 'the badge stays as it was');
    await link.click();
    await ctx.page.locator('#collection-detail .card-header h5', { hasText: 'larkspire_reference' }).waitFor();
    assert.equal(await ctx.page.locator('tr.coll-row.active-coll').getAttribute('data-name'), 'larkspire_reference');
  });

  test('fresh details replace those of the list; when they cannot be read, the list\'s stay and say so', async (t) => {
    const listed = { name: 'Atlas', subtitle: 'as listed', pageCount: 1, namespace: 'main', collections: ['maps'] };
    const books = {
      'libraries.list': { result: { libraries: [{ name: 'main', displayName: 'Main', bookCount: 1 }] } },
      'libraries.get': { result: { books: [listed] } },
      'books.get': { result: { ...listed, subtitle: 'read just now', author: 'Ada' } },
      'books.getPages': { result: [] },
    };
    const ctx = await openPanel(t, { books });
    await ctx.goto('/');
    await ctx.page.locator('tr.book-row').click();
    await ctx.page.locator('#book-detail .card-header small', { hasText: 'read just now' }).waitFor();
    assert.equal(await ctx.page.locator('#book-detail .card-body').textContent().then((text) => text.includes('Ada')), true);
    // The pages come with an answer of their own, which may come after the details'.
    await ctx.page.locator('#book-pages', { hasText: 'No pages.' }).waitFor();
    assert.equal(await ctx.page.locator('#book-pages').textContent(), 'PagesNo pages.');

    ctx.answer({ ...books, 'books.get': { error: { code: -32004, message: 'Book not found: Atlas' } } });
    await ctx.page.locator('button[title="Refresh"]').click();
    await ctx.page.locator('tr.book-row').click();
    await ctx.page.locator('#book-actions .book-fresh', { hasText: 'Book not found: Atlas' }).waitFor();
    assert.equal(await ctx.page.locator('#book-detail .card-header small').textContent(), 'as listed');
    assert.equal(await ctx.page.getByRole('alert').count(), 0, 'a note, not an alert');
  });
});

describe('the reader', () => {
  test('a page opens in the reader; Next and Previous walk the book; Escape closes it and the focus comes back', async (t) => {
    const ctx = await openBook(t, 'operator_manual');
    const { page } = ctx;
    const second = page.locator('#book-pages .reader-open').nth(1);
    await second.focus();
    await page.keyboard.press('Enter');
    const dialog = await openedReader(page);
    const { element, frame } = await readerFrame(page);
    assert.equal(await dialog.getByRole('heading').first().textContent(), 'Daily checks');
    assert.equal(await dialog.locator('#reader-where').textContent(), 'operator_manual · larkspire_ops');
    assert.equal(await element.getAttribute('sandbox'), '');
    assert.equal(await element.getAttribute('title'), 'Page: Daily checks');
    assert.equal(await frame.locator('h1').textContent(), 'Daily checks');
    assert.equal(await frame.locator('figure img').evaluate((img) => img.naturalWidth), 96, 'its figure, from a data: address');
    assert.match(await dialog.locator('#reader-position').textContent(), /^2 of 36$/);

    await dialog.getByRole('button', { name: 'Next' }).click();
    await page.locator('#reader-title', { hasText: 'Backups and restores' }).waitFor();
    await dialog.getByRole('button', { name: 'Previous' }).click();
    await page.locator('#reader-title', { hasText: 'Daily checks' }).waitFor();
    await dialog.getByRole('button', { name: 'Previous' }).click();
    await page.locator('#reader-title', { hasText: 'Getting started' }).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Previous' }).getAttribute('aria-disabled'), 'true', 'no page before the first');
    await dialog.getByRole('button', { name: 'Previous' }).evaluate((button) => button.click());
    assert.deepEqual(ctx.sent('books.getPage').map((r) => r.params.page), ['daily_checks', 'backups', 'daily_checks', 'getting_started']);
    assert.deepEqual(ctx.sent('books.getPage')[0].params, { namespace: 'larkspire', book: 'operator_manual', page: 'daily_checks' });

    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Daily checks', 'the focus is back on the page it opened from');
    assert.equal(await page.locator('#reader-body iframe').count(), 0, 'a closed reader holds no page');
  });

  test('a page the books server cannot find shows its error in the reader', async (t) => {
    const ctx = await openBook(t, 'operator_manual');
    await ctx.books('collections.remove', { name: 'larkspire_ops' });
    await ctx.page.locator('#book-pages .reader-open').first().click();
    const dialog = await openedReader(ctx.page);
    assert.equal(await dialog.locator('.alert-danger').textContent(), 'It could not be read: [-32004] Page not found: getting_started');
  });

  test('axe-clean with the detail and with the reader open, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openBook(t, 'operator_manual', { viewport, theme });
        assert.deepEqual(await seriousViolations(ctx.page), [], `detail ${width} ${theme}`);
        await ctx.page.locator('#book-pages .reader-open').first().click();
        await openedReader(ctx.page);
        await readerFrame(ctx.page);
        assert.deepEqual(await seriousViolations(ctx.page), [], `reader ${width} ${theme}`);
        const widths = await ctx.page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
        assert.ok(widths[0] <= widths[1], `${width} ${theme}: no sideways scroll ${widths}`);
        await ctx.screenshot(`book-reader-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});
