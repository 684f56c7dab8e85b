// The page or image open in the reader is kept in the address while it is
// open, so a reload or a link opens it again, also past the rows shown; a
// name that is not there any more opens nothing and leaves the address.
// The real panel in front of the real stand-in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { dialogClosed, focusedText, openOnStandin, openedReader, readerFrame } from './lib/standin_pages.mjs';

const addressOf = async (page) => Object.fromEntries(new URLSearchParams(await page.evaluate(() => location.hash.slice(1))));

describe('the reader in the address', () => {
  test('a book\'s page: kept while it is open and as it steps, opened again on reload, gone when it closes', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    const pages = await ctx.books('books.getPages', { name: 'operator_manual' });
    await ctx.goto('/');
    await page.locator('tr.book-row', { hasText: 'operator_manual' }).click();
    await page.locator('#book-pages .reader-open').first().click();
    const dialog = await openedReader(page);
    const book = await addressOf(page);
    assert.equal(book.page, pages[0].pagename);
    await dialog.getByRole('button', { name: 'Next' }).click();
    await page.locator('#reader-position', { hasText: `2 of ${pages.length}` }).waitFor();
    assert.deepEqual(await addressOf(page), { ...book, page: pages[1].pagename });

    await page.reload();
    await openedReader(page);
    const { frame } = await readerFrame(page);
    assert.equal(await frame.locator('h1').textContent(), pages[1].title);
    assert.equal(await page.locator('#reader-position').textContent(), `2 of ${pages.length}`);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    const { page: gone, ...rest } = book;
    assert.equal(gone, pages[0].pagename);
    assert.deepEqual(await addressOf(page), rest, 'the book stays open, the page is gone');
    assert.equal(await focusedText(page), pages[1].title, 'the focus is on the page\'s button');
  });

  test('a link to a collection\'s page past the 200 shown opens it; closed, the focus is on the list', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    const pages = await ctx.books('collections.getPages', { name: 'shared_glossary' });
    const at = pages.findIndex((p) => p.pagename === 'term_250');
    assert.ok(at >= 200, 'past the rows shown');
    await ctx.goto('/collections#collection=shared_glossary&page=term_250');
    const dialog = await openedReader(page);
    const { frame } = await readerFrame(page);
    assert.equal(await frame.locator('h1').textContent(), pages[at].title);
    assert.equal(await dialog.locator('#reader-position').textContent(), `${at + 1} of ${pages.length}`);
    assert.deepEqual(ctx.sent('collections.getPage').map((r) => r.params), [{ collection: 'shared_glossary', pageId: 'term_250' }]);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await page.evaluate(() => location.hash), '#collection=shared_glossary');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Pages to read');
  });

  test('a link to a collection\'s image opens it, over the tab of images', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    await ctx.goto('/collections#collection=larkspire_ops&image=dashboard.png');
    const dialog = await openedReader(page);
    assert.equal(await dialog.locator('#reader-body img').getAttribute('alt'), 'dashboard.png');
    assert.deepEqual(ctx.sent('collections.getImage').map((r) => r.params), [{ collection: 'larkspire_ops', imageId: 'dashboard.png' }]);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await page.locator('#contents-images-tab').getAttribute('aria-selected'), 'true');
    assert.equal(await focusedText(page), 'dashboard.png');
    assert.equal(await page.evaluate(() => location.hash), '#collection=larkspire_ops');
  });

  test('a page or image the collection does not have opens nothing and leaves the address', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    for (const [key, name] of [['page', 'no_such_page'], ['image', 'no_such.png']]) {
      await page.goto('about:blank');
      await ctx.goto(`/collections#collection=larkspire_ops&${key}=${name}`);
      await page.locator('#contents-pages .reader-open').first().waitFor();
      await page.waitForFunction(() => location.hash === '#collection=larkspire_ops');
      assert.equal(await page.locator('#reader-dialog.show').count(), 0, `${key} ${name}`);
    }
    assert.deepEqual(ctx.sent('collections.getPage'), []);
    assert.deepEqual(ctx.sent('collections.getImage'), []);
  });
});
