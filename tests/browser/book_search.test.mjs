// "Search inside books" on the Libraries page against the real stand-in, and
// the renderer that shows results of shapes nobody announced.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import { DESKTOP, PHONE, openLibrariesWithSample as openLibraries, seriousViolations } from './lib/standin_pages.mjs';

async function search(ctx, query) {
  const before = ctx.sent('search.query').length;
  await ctx.page.getByRole('searchbox', { name: 'Search inside books' }).fill(query);
  await ctx.page.getByRole('button', { name: 'Search', exact: true }).click();
  await ctx.page.waitForFunction(() => !document.querySelector('#book-search-btn[aria-disabled]'));
  assert.equal(ctx.sent('search.query').length, before + 1);
  return ctx.page.locator('#book-search-results');
}

function hits(page) {
  return page.locator('#book-search-results > ul > li').evaluateAll((items) => items.map((li) => li.textContent.trim()));
}

describe('Search inside books', () => {
  test('opening the page asks nothing of it; a search lists book, page, score and text, best first', async (t) => {
    const ctx = await openLibraries(t);
    assert.deepEqual([...new Set(ctx.rpcRequests.map((r) => r.method))], ['libraries.list', 'libraries.get']);
    const results = await search(ctx, 'amber');
    assert.match(await results.locator('p').first().textContent(), /^2 result\(s\) for "amber"\.$/);
    const shown = await hits(ctx.page);
    assert.equal(shown.length, 2);
    assert.match(shown[0], /^field_reference · page Ports and firewalls\s*score 1\s*….*amber/);
    assert.match(shown[1], /^operator_manual · page Night shift checklist\s*score 1/);
    assert.deepEqual(ctx.sent('search.query').map((r) => r.params), [{ query: 'amber' }]);
    assert.equal(await results.getAttribute('aria-live'), 'polite', 'the outcome is announced');

    const none = await search(ctx, 'no such words');
    assert.equal((await none.textContent()).trim(), 'No matches for "no such words".');
  });

  test('a chosen library is sent; the choice is filled when the form is first used', async (t) => {
    const ctx = await openLibraries(t);
    const choice = ctx.page.getByRole('combobox', { name: 'Library' });
    await ctx.page.getByRole('searchbox', { name: 'Search inside books' }).focus();
    await ctx.page.locator('#book-search-library option[value="brindlecove"]').waitFor({ state: 'attached' });
    const libraries = (await ctx.books('libraries.list')).libraries;
    assert.deepEqual(await choice.locator('option').allTextContents(), ['All libraries', ...libraries.map((l) => l.displayName)]);
    await choice.selectOption('brindlecove');
    await search(ctx, 'amber');
    assert.equal((await ctx.page.locator('#book-search-results').textContent()).trim(), 'No matches for "amber".');
    await search(ctx, 'tide');
    assert.match((await hits(ctx.page))[0], /^Tides & <Currents> · page Reading the "spring" tide tables/);
    assert.deepEqual(ctx.sent('search.query').map((r) => r.params),
      [{ query: 'amber', library: 'brindlecove' }, { query: 'tide', library: 'brindlecove' }]);
    await ctx.page.getByRole('searchbox', { name: 'Search inside books' }).focus();
    assert.equal(ctx.sent('libraries.list').length, 2, 'the list\'s own call and, once, the choice\'s');
  });

  test('a result\'s book link opens the book\'s detail and takes the focus there', async (t) => {
    const ctx = await openLibraries(t);
    await search(ctx, 'rotate');
    const link = ctx.page.locator('#book-search-results a', { hasText: 'operator_manual' }).first();
    await link.focus();
    await ctx.page.keyboard.press('Enter');
    await ctx.page.locator('#book-detail h5', { hasText: 'operator_manual' }).waitFor();
    assert.equal(await ctx.page.evaluate(() => document.activeElement.closest('#book-detail') !== null), true);
    assert.equal(await ctx.page.locator('tr.book-row.active-book').count(), 1);
    assert.ok(await ctx.page.locator('tr.book-row.active-book').evaluate((r) => JSON.parse(r.dataset.book).name === 'operator_manual'));
  });

  test('an empty query sends nothing; the server\'s error shows in a red alert', async (t) => {
    const ctx = await openPanel(t, { books: {
      'libraries.list': { result: { libraries: [] } },
      'search.query': { error: { code: -32603, message: 'Index <not> ready' } },
    } });
    await ctx.goto('/');
    await ctx.page.getByText('No libraries found').waitFor();
    await ctx.page.getByRole('button', { name: 'Search', exact: true }).click();
    assert.equal(await ctx.page.getByRole('searchbox', { name: 'Search inside books' }).evaluate((e) => e.validity.valueMissing), true);
    await ctx.page.getByRole('searchbox', { name: 'Search inside books' }).fill('anything');
    await ctx.page.getByRole('button', { name: 'Search', exact: true }).click();
    const alert = ctx.page.locator('#book-search-results .alert-danger[role="alert"]');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'Search failed: [-32603] Index <not> ready');
    assert.deepEqual(ctx.calls('search.query').map((c) => c.params), [{ query: 'anything' }]);
  });

  test('axe-clean with results, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openLibraries(t, { viewport, theme });
        await search(ctx, 'log');
        assert.deepEqual(await seriousViolations(ctx.page), [], `${width} ${theme}`);
        await ctx.screenshot(`book-search-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});

describe('results of unknown shape', () => {
  const deep = (n) => (n === 0 ? 'bottom' : { level: deep(n - 1) });
  const cases = [
    ['a string', 'plain <b>text</b>', /^plain <b>text<\/b>$/],
    ['a number', 42, /^42$/],
    ['an empty array', [], /^No matches for "q"\.$/],
    ['an object without hits', { took_ms: 3, indexVersion: '<v2>' }, /^Index version\s*<v2>\s*Took ms\s*3$/],
    ['hits that are no hits', { results: [7, ['x', null], { unexpected: true }] },
      /^3 result\(s\) for "q"\.\s*7\s*x\s*—\s*Unexpected\s*true$/],
    ['members holding arrays are counted', { hits: [{ book: 'b', text: 't', tags: ['a', 'b', 'c'] }], total: 9 },
      /^1 of 9 result\(s\) for "q"\.\s*b\s*t$/],
    ['nesting deeper than shown', { nested: deep(10) }, /"level":"bottom"/],
    ['a markup member name', { '<img src=x onerror=alert(1)>': ['<i>'] }, /^<img src=x onerror=alert\(1\)> \(1\)\s*<i>$/],
  ];
  test('shown as labelled members and lists, every text escaped, never failing', async (t) => {
    const ctx = await openPanel(t, { books: { 'libraries.list': { result: { libraries: [] } } } });
    await ctx.goto('/');
    await ctx.page.getByText('No libraries found').waitFor();
    await ctx.page.getByRole('searchbox', { name: 'Search inside books' }).fill('q');
    for (const [name, result, expected] of cases) {
      ctx.answer({ 'libraries.list': { result: { libraries: [] } }, 'search.query': { result } });
      await ctx.page.getByRole('button', { name: 'Search', exact: true }).click();
      await ctx.page.waitForFunction(() => !document.querySelector('#book-search-btn[aria-disabled]'));
      const box = ctx.page.locator('#book-search-results');
      await ctx.page.waitForFunction(() => document.querySelector('#book-search-results').textContent.trim() !== '');
      assert.match((await box.textContent()).replace(/\s+/g, ' ').trim(), expected, name);
      assert.equal(await box.locator('img, b, i').count(), 0, `${name}: no markup from the result`);
      await box.evaluate((e) => { e.innerHTML = ''; });
    }
    assert.deepEqual(ctx.pageErrors, []);
  });
});
