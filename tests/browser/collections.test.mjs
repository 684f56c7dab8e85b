// The Collections page in Chromium, through the real panel and its proxy.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { openPanel } from './lib/harness.mjs';
import { tempDir } from '../e2e/lib/panel.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const TRICKY = `it's "<b>bold</b>" & <img src=x onerror="window.__pwned=1">`;

const LIST = [
  { name: 'alpha', page_count: 12, namespace: 'larkspire', books: ['guide', 'manual'] },
  { name: 'beta', page_count: 0, namespace: '' },
  { name: TRICKY, page_count: 3, namespace: null, books: [] },
];

const DETAIL = {
  name: 'alpha',
  page_count: 12,
  namespace: 'larkspire',
  path: '/srv/collections/alpha',
  books: ['guide', '<i>manual</i>'],
  pages: [
    { title: 'Intro', pagename: 'intro', book: 'guide' },
    { title: '', pagename: 'untitled_page', book: '<u>manual</u>' },
    { pagename: 'no_title_member', book: 'guide' },
  ],
};

async function openCollections(t, books) {
  const ctx = await openPanel(t, { books });
  await ctx.goto('/collections');
  return ctx;
}

// What the list shows, cell by cell, as text.
function tableState(page) {
  return page.evaluate(() => {
    const content = document.getElementById('collections-content');
    const cells = (row) => [...row.cells].map((c) => c.textContent);
    return {
      head: [...content.querySelectorAll('thead th')].map((th) => th.textContent),
      rows: [...content.querySelectorAll('tbody tr')].map(cells),
      names: [...content.querySelectorAll('tbody tr')].map((r) => r.dataset.name),
      injected: content.querySelectorAll('tbody b, tbody img').length,
    };
  });
}

// The detail card as [label, value text] pairs, plus its title.
function detailState(page) {
  return page.evaluate(() => {
    const panel = document.getElementById('collection-detail');
    return {
      hidden: panel.classList.contains('d-none'),
      title: panel.querySelector('.card-header h5')?.textContent,
      sections: [...panel.querySelectorAll('.card-body > div')].map((s) => [
        s.querySelector('.detail-label').textContent, s.querySelector('.mt-1').textContent]),
      injected: panel.querySelectorAll('.card-body i:not(.bi), .card-body u').length,
    };
  });
}

describe('list', () => {
  test('shows every collection in order with its fallbacks', async (t) => {
    const ctx = await openCollections(t, { 'collections.list': { result: LIST } });
    await ctx.page.locator('#collections-content table').waitFor();
    const state = await tableState(ctx.page);
    assert.deepEqual(state.head, ['Collection', 'Pages', 'Namespace', 'Used By']);
    assert.deepEqual(state.rows, [
      ['alpha', '12', 'larkspire', '2 book(s)'],
      ['beta', '0', '—', '0 book(s)'],
      [TRICKY, '3', '—', '0 book(s)'],
    ]);
    assert.deepEqual(state.names, LIST.map((c) => c.name));
    assert.equal(state.injected, 0, 'markup in a name stays text');
    assert.equal(await ctx.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(ctx.calls('collections.list').map((c) => c.params), [{}]);
    assert.ok(await ctx.page.locator('#collection-detail').evaluate((el) => el.classList.contains('d-none')));
  });

  test('an empty list shows the empty state with the link to Import', async (t) => {
    const ctx = await openCollections(t, { 'collections.list': { result: [] } });
    const empty = ctx.page.locator('#collections-content h4');
    await empty.waitFor();
    assert.equal(await empty.textContent(), 'No collections found');
    const link = ctx.page.locator('#collections-content p a');
    assert.equal(await link.getAttribute('href'), '/import');
    assert.equal(await ctx.page.locator('#collections-content p').textContent(), 'Import a collection to get started.');
  });

  const failures = [
    ['an error of the books server, markup and all',
      { error: { code: -32010, message: 'no <b>store</b> & "more"' } }, '[-32010] no <b>store</b> & "more"'],
    ['a result that is not an array', { result: { collections: [] } }, null],
    // The proxy turns a null result into its own error before the page sees it.
    ['a null result', { result: null }, '[-32000] Backend unavailable'],
  ];
  for (const [what, answer, message] of failures) {
    test(`${what} shows a red alert`, async (t) => {
      const ctx = await openCollections(t, { 'collections.list': answer });
      const alert = ctx.page.locator('#collections-content .alert.alert-danger');
      await alert.waitFor();
      if (message !== null) assert.equal(await alert.textContent(), message);
      assert.equal(await alert.locator('b').count(), 0);
      assert.equal(await ctx.page.locator('#collections-content table').count(), 0);
    });
  }

  test('the books server down shows the proxy error', async (t) => {
    const dir = tempDir('vbc');
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const ctx = await openPanel(t, { booksSocket: join(dir, 'absent.sock') });
    await ctx.goto('/collections');
    const alert = ctx.page.locator('#collections-content .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.textContent(), '[-32000] Backend unavailable');
  });

  test('refresh hides the detail at once, keeps the old table until the new one, and drops the highlight', async (t) => {
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': { result: DETAIL },
    });
    await ctx.page.locator('tr.coll-row').first().click();
    await ctx.page.locator('#collection-detail .card').waitFor();

    const held = heldAnswer();
    ctx.answer({ 'collections.list': held.answer });
    await ctx.page.locator('h2 button[title="Refresh"]').click();
    await held.arrived;
    assert.ok(await ctx.page.locator('#collection-detail').evaluate((el) => el.classList.contains('d-none')));
    assert.equal((await tableState(ctx.page)).rows.length, 3, 'old table stays while the call runs');

    held.release({ result: [{ name: 'gamma', page_count: 1, namespace: 'ns', books: ['x'] }] });
    await ctx.page.locator('tr.coll-row[data-name="gamma"]').waitFor();
    assert.deepEqual((await tableState(ctx.page)).rows, [['gamma', '1', 'ns', '1 book(s)']]);
    assert.equal(await ctx.page.locator('.active-coll').count(), 0);
  });
});

describe('detail', () => {
  test('a row click shows the spinner, then the full detail, asking afresh on every click', async (t) => {
    const ctx = await openCollections(t, { 'collections.list': { result: LIST } });
    const held = heldAnswer();
    ctx.answer({ 'collections.list': { result: LIST }, 'collections.get': held.answer });
    const row = ctx.page.locator('tr.coll-row').first();
    await row.click();
    await held.arrived;
    const spinner = ctx.page.locator('#collection-detail > .text-center.py-4 > .spinner-border.spinner-border-sm');
    await spinner.waitFor();
    assert.ok(await row.evaluate((el) => el.classList.contains('active-coll')));
    assert.equal(await ctx.page.locator('#collection-detail').evaluate((el) => el.classList.contains('d-none')), false);

    held.release({ result: DETAIL });
    await ctx.page.locator('#collection-detail .card.border-primary').waitFor();
    const state = await detailState(ctx.page);
    assert.equal(state.title, 'alpha');
    assert.deepEqual(state.sections, [
      ['Statistics', '12 pages'],
      ['Namespace', 'larkspire'],
      ['Source Path', '/srv/collections/alpha'],
      ['Used by Books', 'guide<i>manual</i>'],
      ['Pages', 'PageBookIntroguideuntitled_page<u>manual</u>no_title_memberguide'],
    ]);
    assert.equal(state.injected, 0);
    assert.equal(await ctx.page.locator('#collection-detail .detail-label').first()
      .evaluate((el) => getComputedStyle(el).textTransform), 'uppercase');

    ctx.answer({ 'collections.get': { result: { ...DETAIL, page_count: 13 } } });
    await row.click();
    await ctx.page.locator('#collection-detail .card-body', { hasText: '13 pages' }).waitFor();
    assert.deepEqual(ctx.calls('collections.get').map((c) => c.params), [{ name: 'alpha' }, { name: 'alpha' }]);
  });

  test('the panel shows the row chosen last: an answer for a row no longer chosen is dropped', async (t) => {
    const slow = heldAnswer();
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': (call) => (call.params.name === 'alpha'
        ? slow.answer() : { result: { name: call.params.name, page_count: 5, namespace: 'b-space' } }),
    });
    const rows = ctx.page.locator('tr.coll-row');
    await rows.first().click();
    await slow.arrived;
    await rows.nth(1).click();
    await ctx.page.locator('#collection-detail .card-header h5', { hasText: 'beta' }).waitFor();
    slow.release({ result: DETAIL });
    // The late answer for alpha has come back once a later call has been answered.
    await ctx.page.evaluate(() => rpc('collections.get', { name: 'beta' }));
    assert.equal((await detailState(ctx.page)).title, 'beta');
    assert.deepEqual(await rows.evaluateAll((all) => all.map((r) => r.classList.contains('active-coll'))),
      [false, true, false]);

    // A refresh chooses no row, so a detail still on its way is dropped too.
    const late = heldAnswer();
    ctx.answer({ 'collections.list': { result: LIST }, 'collections.get': late.answer });
    await rows.nth(2).click();
    await late.arrived;
    await ctx.page.locator('h2 button[title="Refresh"]').click();
    late.release({ result: { name: TRICKY, page_count: 3 } });
    await ctx.page.evaluate(() => rpc('collections.list', {}));
    assert.equal((await detailState(ctx.page)).hidden, true);
    assert.equal(await ctx.page.locator('#collection-detail .card').count(), 0);
  });

  test('missing members show "—" and leave out the optional sections', async (t) => {
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': { result: { name: 'beta', page_count: 0, namespace: '', path: '', pages: [] } },
    });
    await ctx.page.locator('tr.coll-row').nth(1).click();
    await ctx.page.locator('#collection-detail .card').waitFor();
    assert.deepEqual((await detailState(ctx.page)).sections, [
      ['Statistics', '0 pages'],
      ['Namespace', '—'],
      ['Used by Books', '—'],
    ]);
  });

  test('a name with quotes and markup is shown literally and still loads its detail', async (t) => {
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': { result: { name: TRICKY, page_count: 3, books: [TRICKY] } },
    });
    await ctx.page.locator('tr.coll-row').nth(2).click();
    await ctx.page.locator('#collection-detail .card').waitFor();
    assert.deepEqual(ctx.calls('collections.get').map((c) => c.params), [{ name: TRICKY }]);
    const state = await detailState(ctx.page);
    assert.equal(state.title, TRICKY);
    assert.deepEqual(state.sections[2], ['Used by Books', TRICKY]);
    assert.equal(await ctx.page.locator('#collection-detail img, #collection-detail b').count(), 0);
    assert.equal(await ctx.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(ctx.pageErrors, []);
  });

  test('a failed detail call shows the alert in the panel; highlight and list stay', async (t) => {
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': { error: { code: -32004, message: 'Collection <em>gone</em>' } },
    });
    const row = ctx.page.locator('tr.coll-row').nth(1);
    await row.click();
    const alert = ctx.page.locator('#collection-detail .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.textContent(), '[-32004] Collection <em>gone</em>');
    assert.ok(await row.evaluate((el) => el.classList.contains('active-coll')));
    assert.equal((await tableState(ctx.page)).rows.length, 3);
  });

  test('the highlight moves to the clicked row and is visible', async (t) => {
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': { result: DETAIL },
    });
    const rows = ctx.page.locator('tr.coll-row');
    await rows.first().click();
    await rows.nth(1).click();
    await ctx.page.locator('#collection-detail .card').waitFor();
    assert.deepEqual(await rows.evaluateAll((all) => all.map((r) => r.classList.contains('active-coll'))),
      [false, true, false]);
    // The cell is what the eye sees: it must let the row's tint through.
    await ctx.page.mouse.move(0, 0);
    const cell = await rows.nth(1).locator('td').first()
      .evaluate((td) => getComputedStyle(td).backgroundColor);
    assert.equal(cell, 'rgba(0, 0, 0, 0)');
    assert.match(await rows.nth(1).evaluate((tr) => getComputedStyle(tr).backgroundColor), /^rgba\(13, 110, 253, 0\.15\)$/);
  });

  test('a long page list scrolls inside a 300px box while the card keeps its place', async (t) => {
    const pages = Array.from({ length: 60 }, (_, i) => ({ title: `Page ${i}`, pagename: `p${i}`, book: 'guide' }));
    const ctx = await openCollections(t, {
      'collections.list': { result: LIST },
      'collections.get': { result: { ...DETAIL, pages } },
    });
    await ctx.page.locator('tr.coll-row').first().click();
    const box = ctx.page.locator('#collection-detail .table-responsive.mt-1');
    await box.waitFor();
    // The contents below the card's body come with answers of their own and change its height.
    await ctx.page.waitForFunction(() => !document.querySelector('#collection-detail .spinner-border'));
    const before = await ctx.page.locator('#collection-detail .card').boundingBox();
    const metrics = await box.evaluate((el) => {
      const style = getComputedStyle(el);
      el.scrollTop = el.scrollHeight;
      return {
        maxHeight: style.maxHeight, overflowY: style.overflowY,
        clientHeight: el.clientHeight, scrollHeight: el.scrollHeight, scrolled: el.scrollTop > 0,
      };
    });
    assert.equal(metrics.maxHeight, '300px');
    assert.equal(metrics.overflowY, 'auto');
    assert.ok(metrics.clientHeight <= 300 && metrics.scrollHeight > metrics.clientHeight, JSON.stringify(metrics));
    assert.ok(metrics.scrolled);
    assert.deepEqual(await ctx.page.locator('#collection-detail .card').boundingBox(), before);
  });
});
