// A search hit opens the page it found in the reader with the searched words
// marked; the search is kept in the address, runs again from it, and can be
// cleared. The real panel in front of the real stand-in with the sample
// folder added, whose pages are searched by their text.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, openLibrariesWithSample as openLibraries, openedReader, readerFrame, seriousViolations,
} from './lib/standin_pages.mjs';

async function search(ctx, fields) {
  const { page } = ctx;
  for (const [field, value] of Object.entries(fields)) await page.locator(`#book-search-${field}`).fill(value);
  const before = ctx.sent('search.query').length;
  await page.getByRole('button', { name: 'Search', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('#book-search-btn[aria-disabled]'));
  assert.equal(ctx.sent('search.query').length, before + 1);
}

const address = (page) => page.evaluate(() => Object.fromEntries(new URLSearchParams(location.hash.slice(1))));

describe('a search hit in the reader', () => {
  test('the hit\'s page opens with the searched words marked; the snippet marks them too', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    await search(ctx, { query: 'Cluster view' });
    assert.deepEqual(await page.locator('#book-search-results li p mark').allTextContents(), ['cluster', 'view', 'cluster', 'view']);
    const open = page.getByRole('button', { name: 'Read the page Night shift checklist' });
    await open.focus();
    await page.keyboard.press('Enter');
    const dialog = await openedReader(page);
    const { frame } = await readerFrame(page);
    assert.equal(await dialog.locator('#reader-title').textContent(), 'Night shift checklist');
    assert.equal(await dialog.locator('#reader-where').textContent(), 'operator_manual · larkspire_field_notes');
    assert.deepEqual(await frame.locator('mark').allTextContents(), ['cluster', 'view']);
    assert.equal(await frame.locator('h1').textContent(), 'Night shift checklist', 'the page itself is as it was');
    assert.equal(await dialog.locator('#reader-marks').textContent(), 'Searched words marked 2 time(s): Cluster view');
    assert.deepEqual(ctx.sent('collections.getPage').map((r) => r.params), [{ collection: 'larkspire_field_notes', pageId: 'night_shift' }]);

    await dialog.getByRole('button', { name: 'Previous' }).click();
    await page.locator('#reader-title', { hasText: 'Ports and firewalls' }).waitFor();
    await readerFrame(page);
    assert.deepEqual(await (await readerFrame(page)).frame.locator('mark').allTextContents(), ['cluster', 'view']);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Night shift checklist');
  });
});

describe('the search in the address', () => {
  test('every field is sent as the books server takes it and kept in the address; a reload runs it again', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    await page.getByRole('searchbox', { name: 'Search inside books' }).focus();
    await page.locator('#book-search-library option[value="larkspire"]').waitFor({ state: 'attached' });
    await page.getByRole('combobox', { name: 'Library' }).selectOption('larkspire');
    await search(ctx, {
      query: 'amber', book: 'operator_manual', topics: ' night , shifts,, ', limit: '5',
    });
    const params = { query: 'amber', library: 'larkspire', book: 'operator_manual', topics: ['night', 'shifts'], limit: 5 };
    assert.deepEqual(ctx.sent('search.query').map((r) => r.params), [params]);
    assert.deepEqual(await address(page), {
      search: 'amber', search_library: 'larkspire', search_book: 'operator_manual', search_topics: ' night , shifts,, ', search_limit: '5',
    });
    const shown = await page.locator('#book-search-results').textContent();

    await page.reload();
    await page.locator('#book-search-results li').first().waitFor();
    assert.deepEqual(ctx.sent('search.query').map((r) => r.params), [params, params], 'the same search, from the address');
    assert.equal(await page.locator('#book-search-results').textContent(), shown);
    assert.equal(await page.getByRole('combobox', { name: 'Library' }).inputValue(), 'larkspire');
    assert.equal(await page.getByLabel('Limit').inputValue(), '5');
  });

  test('"Clear search" empties the form, the results and the address, and gives the focus to the query', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    await page.locator('tr.book-row', { hasText: 'field_reference' }).click();
    await search(ctx, { query: 'amber', limit: '3' });
    const clear = page.getByRole('button', { name: 'Clear search' });
    await clear.click();
    assert.equal(await page.locator('#book-search-results').textContent(), '');
    assert.equal(await page.getByRole('searchbox', { name: 'Search inside books' }).inputValue(), '');
    assert.equal(await page.getByLabel('Limit').inputValue(), '');
    assert.deepEqual(await address(page), { library: 'larkspire', book: 'field_reference' }, 'the open book stays');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'book-search-query');
    assert.equal(await clear.isVisible(), false);
    await page.reload();
    await page.locator('#book-detail .card').waitFor();
    assert.equal(ctx.sent('search.query').length, 1, 'a cleared search does not run again');
  });

  test('a limit that is no whole number of at least 1 is refused by the form', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    for (const value of ['0', '2.5', '-1']) {
      await page.getByRole('searchbox', { name: 'Search inside books' }).fill('amber');
      await page.getByLabel('Limit').fill(value);
      await page.getByRole('button', { name: 'Search', exact: true }).click();
      assert.equal(await page.getByLabel('Limit').evaluate((e) => e.validity.valid), false, value);
    }
    assert.deepEqual(ctx.sent('search.query'), []);
  });

  test('axe-clean with hits and with a hit in the reader, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openLibraries(t, { viewport, theme });
        await search(ctx, { query: 'amber' });
        assert.deepEqual(await seriousViolations(ctx.page), [], `hits ${width} ${theme}`);
        await ctx.page.getByRole('button', { name: 'Read the page Ports and firewalls' }).click();
        await openedReader(ctx.page);
        await readerFrame(ctx.page);
        assert.deepEqual(await seriousViolations(ctx.page), [], `reader ${width} ${theme}`);
        await ctx.screenshot(`search-reader-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});
