// Finding things in big libraries: the filter, sortable headers, rows shown
// 200 at a time, the address that follows what is open, and "Back to list"
// on a phone. The scripted books server holds 5,000 books and 5,000 collections.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { openPanel } from './lib/harness.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const PHONE = { width: 390, height: 844 };
const pad = (i) => String(i).padStart(4, '0');
const BIG = Array.from({ length: 5000 }, (_, i) => ({
  name: `Book ${pad(i)}`, subtitle: `volume ${i % 13}`, author: `author-${i % 7}`, keywords: [`kw-${i}`, 'shared'],
  pageCount: (i * 7919) % 1000, imageCount: i % 5,
}));
const SMALL = [{ name: 'Pocket atlas', subtitle: 'maps', author: 'cartographer', keywords: ['kw-4321x'], pageCount: 3 }];
const LIBRARIES = {
  'libraries.list': { result: { libraries: [{ name: 'big', displayName: 'Big', bookCount: 5000 }, { name: 'small', displayName: 'Small', bookCount: 1 }] } },
  'libraries.get': (call) => ({ result: { books: call.params.name === 'big' ? BIG : SMALL } }),
};
const COLLECTIONS = Array.from({ length: 5000 }, (_, i) => ({
  name: `coll-${pad(i)}`, page_count: (i * 31) % 500, namespace: `ns-${i % 9}`, books: Array(i % 4).fill('b'),
}));
const COLLECTION_BOOKS = {
  'collections.list': { result: COLLECTIONS },
  'collections.get': (call) => ({ result: { name: call.params.name, page_count: 1, namespace: 'ns', books: [] } }),
};

async function openLibraries(t, options = {}, path = '/') {
  const ctx = await openPanel(t, { books: LIBRARIES, ...options });
  await ctx.goto(path);
  await ctx.page.locator('#libraries-content .card').first().waitFor();
  await ctx.page.locator('#libraries-content .spinner-border').first().waitFor({ state: 'detached' });
  return ctx;
}

async function openCollections(t, options = {}, path = '/collections') {
  const ctx = await openPanel(t, { books: COLLECTION_BOOKS, ...options });
  await ctx.goto(path);
  await ctx.page.locator('#collections-content table').waitFor();
  return ctx;
}

const bigRows = (page) => page.locator('#libraries-content .card[data-card="0"] .book-row td:first-child')
  .evaluateAll((cells) => cells.map((c) => c.textContent.trim()));
const focusedText = (page) => page.evaluate(() => document.activeElement.textContent.trim());

describe('Libraries with 5,000 books', () => {
  test('200 rows at a time: the page stays small, "Show more" adds the next 200 and takes the focus there', async (t) => {
    const ctx = await openLibraries(t);
    const page = ctx.page;
    const size = await page.evaluate(() => ({ nodes: document.getElementsByTagName('*').length, height: document.documentElement.scrollHeight }));
    assert.equal((await bigRows(page)).length, 200);
    assert.ok(size.nodes < 2500 && size.height < 20000, JSON.stringify(size));
    const more = page.locator('.card[data-card="0"] tr.show-more');
    assert.equal((await more.textContent()).trim(), 'Show more 200 of 5000 shown');
    await more.getByRole('button', { name: 'Show more' }).click();
    assert.equal((await bigRows(page)).length, 400);
    assert.equal(await page.evaluate(() => document.activeElement.closest('tr').cells[0].textContent.trim()), 'Book 0200');
    assert.equal((await more.textContent()).trim(), 'Show more 400 of 5000 shown');
  });

  const filters = [
    { what: 'a keyword, in every library', query: 'kw-4321', rows: { big: ['Book 4321'], small: ['Pocket atlas'] } },
    { what: 'an author and a keyword together', query: 'AUTHOR-3 kw-38', rows: { big: BIG.filter((b) => b.author === 'author-3' && b.keywords[0].includes('kw-38')).map((b) => b.name), small: [] } },
    { what: 'a subtitle', query: 'MAPS', rows: { big: [], small: ['Pocket atlas'] } },
    { what: 'a name', query: 'book 0042', rows: { big: ['Book 0042'], small: [] } },
    { what: 'nothing that exists', query: 'zzz', rows: { big: [], small: [] } },
  ];
  test('the Filter box finds books by name, subtitle, author and keywords across all libraries', async (t) => {
    const ctx = await openLibraries(t);
    const page = ctx.page;
    const box = page.getByRole('searchbox', { name: 'Filter' });
    for (const { what, query, rows } of filters) {
      await box.fill(query);
      const shown = await page.locator('#libraries-content .card').evaluateAll((cards) => cards.map((card) => [
        ...card.querySelectorAll('.book-row td:first-child')].map((c) => c.textContent.trim())));
      assert.deepEqual(shown, [rows.big, rows.small], what);
      if (rows.small.length === 0) {
        assert.equal(await page.locator('.card[data-card="1"] tbody').textContent(), 'No matching books', what);
      }
      assert.equal(new URLSearchParams(await page.evaluate(() => location.hash.slice(1))).get('filter'), query);
    }
    await box.fill('kw-4321');
    await page.locator('#live-status', { hasText: '2 of 5001 books match' }).waitFor();
    await box.fill('');
    assert.equal((await bigRows(page)).length, 200);
    await page.locator('#live-status', { hasText: 'All 5001 books shown' }).waitFor();
  });

  test('a header button sorts its card up, then down; aria-sort follows and the focus stays on the button', async (t) => {
    const ctx = await openLibraries(t);
    const page = ctx.page;
    const head = page.locator('.card[data-card="0"] thead th');
    assert.deepEqual(await head.evaluateAll((ths) => ths.map((th) => th.textContent)), ['Book', 'Pages', 'Images']);
    const pages = () => page.locator('.card[data-card="0"] .book-row td:nth-child(2)').evaluateAll((cells) => cells.map((c) => Number(c.textContent)));
    const sorts = () => head.evaluateAll((ths) => ths.map((th) => th.getAttribute('aria-sort')));
    const byPages = BIG.map((b) => b.pageCount).sort((a, b) => a - b);
    assert.deepEqual(await sorts(), [null, null, null]);

    await head.nth(1).getByRole('button', { name: 'Pages' }).click();
    assert.deepEqual(await sorts(), [null, 'ascending', null]);
    assert.deepEqual(await pages(), byPages.slice(0, 200));
    assert.equal(await focusedText(page), 'Pages');
    await page.keyboard.press('Enter');
    assert.deepEqual(await sorts(), [null, 'descending', null]);
    assert.deepEqual(await pages(), byPages.reverse().slice(0, 200));
    await head.nth(0).getByRole('button', { name: 'Book' }).click();
    assert.deepEqual(await sorts(), ['ascending', null, null]);
    assert.deepEqual((await bigRows(page)).slice(0, 2), ['Book 0000', 'Book 0001']);
    assert.deepEqual(await page.locator('.card[data-card="1"] thead th').evaluateAll((ths) => ths.map((th) => th.getAttribute('aria-sort'))),
      [null, null, null], 'the other card keeps its own order');
  });

  test('the address names the open book: a reload reopens it, Back closes it and returns to its row', async (t) => {
    const ctx = await openLibraries(t);
    const page = ctx.page;
    await page.locator('.book-row', { hasText: 'Book 0007' }).click();
    const hash = await page.evaluate(() => location.hash);
    assert.deepEqual(Object.fromEntries(new URLSearchParams(hash.slice(1))), { library: 'big', book: 'Book 0007' });

    const again = await openLibraries(t, {}, `/${hash}`);
    await again.page.locator('#book-detail h5', { hasText: 'Book 0007' }).waitFor();
    assert.deepEqual(await again.page.locator('.book-row.active-book td:first-child').allTextContents(), ['Book 0007']);

    await page.goBack();
    await page.waitForFunction(() => document.getElementById('book-detail').classList.contains('d-none'));
    assert.equal(await page.locator('.active-book').count(), 0);
    assert.equal(await page.evaluate(() => location.hash), '');

    const deep = await openLibraries(t, {}, `/#${new URLSearchParams({ library: 'big', book: 'Book 4500', filter: 'shared' })}`);
    await deep.page.locator('#book-detail h5', { hasText: 'Book 4500' }).waitFor();
    assert.equal(await deep.page.getByRole('searchbox', { name: 'Filter' }).inputValue(), 'shared');
    assert.equal((await bigRows(deep.page)).length, 4600, 'rows up to the named book are drawn');
  });

  test('on a phone the open book has "Back to list", which closes it and returns to its row; wide screens do not show it', async (t) => {
    for (const [viewport, visible] of [[PHONE, true], [undefined, false]]) {
      const ctx = await openLibraries(t, { viewport });
      const page = ctx.page;
      const row = page.locator('.book-row', { hasText: 'Book 0150' });
      await row.click();
      const back = page.getByRole('button', { name: 'Back to list' });
      assert.equal(await back.isVisible(), visible);
      if (visible) {
        await back.click();
        await page.waitForFunction(() => document.getElementById('book-detail').classList.contains('d-none'));
        assert.equal(await page.evaluate(() => document.activeElement.closest('tr')?.cells[0].textContent.trim()), 'Book 0150');
        const box = await row.boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= PHONE.height, `the row is on screen: ${JSON.stringify(box)}`);
        assert.equal(await page.evaluate(() => location.hash), '');
        await ctx.screenshot('finding-libraries-phone-back');
      }
      await ctx.close();
    }
  });
});

describe('Collections with 5,000 collections', () => {
  test('the Filter box on names and namespaces, sortable headers and 200 rows at a time', async (t) => {
    const ctx = await openCollections(t);
    const page = ctx.page;
    const names = () => page.locator('.coll-row').evaluateAll((rows) => rows.map((r) => r.dataset.name));
    assert.equal((await names()).length, 200);
    await page.locator('tr.show-more').getByRole('button', { name: 'Show more' }).click();
    assert.equal((await names()).length, 400);

    const box = page.getByRole('searchbox', { name: 'Filter' });
    for (const [query, expected] of [
      ['coll-1234', ['coll-1234']],
      ['ns-4 coll-00', COLLECTIONS.filter((c, i) => i < 100 && i % 9 === 4).map((c) => c.name)],
      ['nothing', []],
    ]) {
      await box.fill(query);
      assert.deepEqual(await names(), expected, query);
    }
    assert.equal(await page.locator('#collections-content tbody').textContent(), 'No matching collections');
    await box.fill('');

    const head = page.locator('#collections-content thead th');
    assert.deepEqual(await head.allTextContents(), ['Collection', 'Pages', 'Namespace', 'Used By']);
    await head.nth(3).getByRole('button', { name: 'Used By' }).click();
    await head.nth(3).getByRole('button', { name: 'Used By' }).click();
    assert.deepEqual(await head.evaluateAll((ths) => ths.map((th) => th.getAttribute('aria-sort'))), [null, null, null, 'descending']);
    const usedBy = await page.locator('.coll-row td:last-child').allTextContents();
    assert.deepEqual([usedBy[0], usedBy[199]], ['3 book(s)', '3 book(s)']);
    assert.equal((await names())[0], 'coll-0003', 'ties keep the order received');
  });

  test('the address names the open collection: a reload reopens it, Back closes it', async (t) => {
    const ctx = await openCollections(t);
    const page = ctx.page;
    await page.locator('.coll-row[data-name="coll-0010"]').click();
    await page.locator('#collection-detail h5', { hasText: 'coll-0010' }).waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#collection=coll-0010');
    const steps = await page.evaluate(() => history.length);
    await page.locator('.coll-row[data-name="coll-0010"]').click();
    await page.locator('#collection-detail h5', { hasText: 'coll-0010' }).waitFor();
    assert.equal(await page.evaluate(() => history.length), steps, 'opening it again adds no step');

    const again = await openCollections(t, {}, '/collections#collection=coll-4999');
    await again.page.locator('#collection-detail h5', { hasText: 'coll-4999' }).waitFor();
    assert.equal(await again.page.locator('.coll-row.active-coll').getAttribute('data-name'), 'coll-4999');

    await page.goBack();
    await page.waitForFunction(() => document.getElementById('collection-detail').classList.contains('d-none'));
    assert.equal(await page.locator('.active-coll').count(), 0);
    await page.goForward();
    await page.locator('#collection-detail:not(.d-none) h5', { hasText: 'coll-0010' }).waitFor();
  });

  test('on a phone "Back to list" returns to the row', async (t) => {
    const ctx = await openCollections(t, { viewport: PHONE });
    const page = ctx.page;
    await page.locator('.coll-row[data-name="coll-0120"]').click();
    await page.locator('#collection-detail h5', { hasText: 'coll-0120' }).waitFor();
    await ctx.screenshot('finding-collections-phone-detail');
    await page.getByRole('button', { name: 'Back to list' }).click();
    await page.waitForFunction(() => document.getElementById('collection-detail').classList.contains('d-none'));
    assert.equal(await page.evaluate(() => document.activeElement.closest('tr').dataset.name), 'coll-0120');
  });
});

test('axe-core finds nothing serious in the filtered, sorted, paged lists with a detail open', async (t) => {
  for (const viewport of [PHONE, undefined]) {
    for (const theme of ['dark', 'light']) {
      for (const [open, row, panel] of [[openLibraries, '.book-row', '#book-detail'], [openCollections, '.coll-row', '#collection-detail']]) {
        const ctx = await open(t, { viewport });
        const page = ctx.page;
        await page.evaluate((stored) => {
          localStorage.setItem('theme', stored);
          document.documentElement.setAttribute('data-bs-theme', stored);
        }, theme);
        await page.getByRole('searchbox', { name: 'Filter' }).fill('1');
        await page.locator('thead th .sort-button').nth(1).click();
        await page.locator(row).nth(3).click();
        await page.locator(`${panel} .card`).waitFor();
        await page.addScriptTag({ path: AXE });
        const { violations } = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
        const serious = violations.filter((v) => v.impact === 'critical' || v.impact === 'serious')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        assert.deepEqual(serious, [], `${row} ${theme} ${viewport?.width ?? 1280}`);
        assert.ok(await page.locator('tr.show-more').count() > 0, 'the Show more row is part of what is checked');
        await ctx.close();
      }
    }
  }
});
