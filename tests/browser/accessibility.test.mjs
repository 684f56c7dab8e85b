// The pages for every user: axe-core finds no critical or serious fault in
// either theme at desktop or phone width, everything works from the keyboard,
// alerts are announced, long names wrap, details come into view, and a
// refresh shows that it is working.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { openPanel } from './lib/harness.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

// One unbroken word much wider than a phone, per kind of name.
const long = (what) => `${what}-${'x'.repeat(90)}-end`;
const BOOK = {
  name: long('book'), subtitle: long('subtitle'), pageCount: 12, imageCount: 3, fileCount: 4,
  author: long('author'), namespace: long('namespace'), dirName: long('dir'),
  keywords: [long('keyword'), 'maps'], collections: [long('collection'), 'atlas'],
  style: { pageSize: long('size'), fontFamily: 'Serif', fontSize: '11pt' }, generateToc: true, tocDepth: 3,
};
const COLLECTION = { name: long('collection'), page_count: 2, namespace: long('namespace'), books: [long('book')] };
const COLLECTION_DETAIL = {
  ...COLLECTION, path: `/srv/${long('path')}`,
  pages: [{ title: long('page'), pagename: 'p1', book: long('book') }, { pagename: 'p2', book: 'Atlas' }],
};
const HEALTH = {
  status: 'ok', version: long('version'), uptime: 3600, collections_count: 2, embedder_connected: true,
  start_time: long('started'),
};
const EXPORTED = {
  collectionCount: 1, totalFiles: 9, destination: `/out/${long('destination')}`, source: `/src/${long('source')}`,
  collections: [{ name: long('collection'), files: 9 }], errors: [long('error')],
};
const BOOKS = {
  'libraries.list': { result: { libraries: [{ name: 'main', displayName: long('library'), bookCount: 2 }] } },
  'libraries.get': { result: { books: [BOOK, { name: 'Atlas', pageCount: 1 }] } },
  'collections.list': { result: [COLLECTION, { name: 'atlas', page_count: 1 }] },
  'collections.get': { result: COLLECTION_DETAIL },
  'importservice.list_namespaces': { result: [{ name: long('namespace'), display_name: long('display') }] },
  'importservice.start': { result: { job_id: long('job'), status: 'queued' } },
  'collections.exportToDir': { result: EXPORTED },
  'server.health': { result: HEALTH },
};

async function fill(page, values) {
  for (const [selector, value] of Object.entries(values)) await page.fill(selector, value);
}

// Each page with everything it can show open: details, alerts, results.
const SCENES = [
  {
    path: '/', name: 'libraries',
    async open(page) {
      await page.locator('.book-row').first().click();
      await page.locator('#book-detail .card').waitFor();
    },
  },
  {
    path: '/collections', name: 'collections',
    async open(page) {
      await page.locator('.coll-row').first().click();
      await page.locator('#collection-detail .card').waitFor();
    },
  },
  {
    path: '/import', name: 'import',
    async open(page) {
      await page.locator('#namespaces-list .list-group').waitFor();
      await fill(page, { '#git_url': `https://git.example.com/${long('repo')}.git`, '#namespace': long('namespace') });
      await page.locator('#import-btn').click();
      await page.locator('#import-alert .alert-success').waitFor();
    },
  },
  {
    path: '/export', name: 'export',
    async open(page) {
      await page.locator('label[for="src_path"]').click();
      await fill(page, { '#source_path': `/src/${long('source')}`, '#destination': `/out/${long('destination')}` });
      await page.locator('#export-btn').click();
      await page.locator('#export-result:not(.d-none) table').waitFor();
    },
  },
  {
    path: '/health', name: 'health',
    async open(page) {
      await page.getByText('Vorn Books Server').waitFor();
    },
  },
];

async function openScene(t, scene, { viewport, theme, books = BOOKS }) {
  const ctx = await openPanel(t, { books, viewport });
  await ctx.context.addInitScript((stored) => localStorage.setItem('theme', stored), theme);
  await ctx.goto(scene.path);
  await scene.open(ctx.page);
  return ctx;
}

async function seriousViolations(page) {
  await page.addScriptTag({ path: AXE });
  const { violations } = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
  return violations
    .filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

describe('axe-core', () => {
  for (const scene of SCENES) {
    test(`${scene.name}: no critical or serious violation, desktop and phone, dark and light`, async (t) => {
      for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
        for (const theme of ['dark', 'light']) {
          const ctx = await openScene(t, scene, { viewport, theme });
          assert.deepEqual(await seriousViolations(ctx.page), [], `${scene.name} ${width} ${theme}`);
          await ctx.screenshot(`long-names-${scene.name}-${width}-${theme}`);
          await ctx.close();
        }
      }
    });
  }

  test('the failure states too: alerts, a yellow status badge, a disconnected embedder', async (t) => {
    const down = { error: { code: -32000, message: 'Backend unavailable' } };
    const cases = [
      { path: '/', books: { 'libraries.list': down }, ready: '.alert-danger' },
      { path: '/collections', books: { ...BOOKS, 'collections.get': down }, open: '.coll-row', ready: '#collection-detail .alert-danger' },
      { path: '/health', books: { 'server.health': { result: { ...HEALTH, status: 'degraded', embedder_connected: false } } }, ready: '.badge.bg-warning' },
      { path: '/health', books: { 'server.health': down }, ready: '.alert-danger' },
    ];
    for (const theme of ['dark', 'light']) {
      for (const c of cases) {
        const ctx = await openPanel(t, { books: c.books });
        await ctx.context.addInitScript((stored) => localStorage.setItem('theme', stored), theme);
        await ctx.goto(c.path);
        if (c.open) await ctx.page.locator(c.open).first().click();
        await ctx.page.locator(c.ready).waitFor();
        assert.deepEqual(await seriousViolations(ctx.page), [], `${c.path} ${c.ready} ${theme}`);
        await ctx.close();
      }
    }
  });
});

// Tab from the top of the page until `selector` has the focus.
async function tabTo(page, selector, limit = 40) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

const focusRing = (page) => page.evaluate(() => {
  const style = getComputedStyle(document.activeElement);
  return (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
});

describe('keyboard', () => {
  test('the theme switch: reached with Tab, named, with a focus ring; Enter and Space toggle it', async (t) => {
    const ctx = await openScene(t, SCENES[4], { viewport: DESKTOP, theme: 'dark' });
    const page = ctx.page;
    await tabTo(page, '.theme-toggle');
    assert.equal(await page.getByRole('button', { name: 'Toggle theme' }).count(), 1);
    assert.ok(await focusRing(page), 'a visible focus ring');
    const state = () => page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-bs-theme'),
      stored: localStorage.getItem('theme'),
      sun: !document.getElementById('theme-icon-light').classList.contains('d-none'),
      scrollY: window.scrollY,
    }));
    await page.keyboard.press('Enter');
    assert.deepEqual(await state(), { theme: 'light', stored: 'light', sun: true, scrollY: 0 });
    await page.keyboard.press(' ');
    assert.deepEqual(await state(), { theme: 'dark', stored: 'dark', sun: false, scrollY: 0 });
  });

  const lists = [
    { name: 'a book row', path: '/', row: '.book-row', active: 'active-book', panel: '#book-detail', names: [BOOK.name, 'Atlas'], books: BOOKS },
    {
      name: 'a collection row', path: '/collections', row: '.coll-row', active: 'active-coll', panel: '#collection-detail',
      names: [COLLECTION.name, 'atlas'],
      books: { ...BOOKS, 'collections.get': (call) => ({ result: { ...COLLECTION_DETAIL, name: call.params.name } }) },
    },
  ];
  for (const list of lists) {
    test(`${list.name}: Tab reaches it, Enter and Space open its detail and mark it current`, async (t) => {
      const scene = { path: list.path, open: (p) => p.locator(list.row).first().waitFor() };
      const ctx = await openScene(t, scene, { viewport: DESKTOP, theme: 'dark', books: list.books });
      const page = ctx.page;
      await tabTo(page, list.row);
      assert.ok(await focusRing(page), 'a visible focus ring on the row');
      for (const [key, name] of [['Enter', list.names[0]], [' ', list.names[1]]]) {
        await page.keyboard.press(key);
        await page.locator(`${list.panel} h5`, { hasText: name }).waitFor();
        assert.deepEqual(await currentRows(page, list.row), [name], `after ${JSON.stringify(key)}`);
        assert.equal(await page.locator(`${list.row}.${list.active}`).count(), 1);
        await page.keyboard.press('Tab');
      }
      if (list.path === '/collections') {
        assert.deepEqual(ctx.calls('collections.get').map((c) => c.params.name), list.names);
      }
    });
  }

  test('every scrollable table wrapper takes the focus', async (t) => {
    const ctx = await openScene(t, SCENES[1], { viewport: PHONE, theme: 'dark' });
    const wrappers = await ctx.page.locator('.table-responsive').evaluateAll((all) => all.map((e) => e.tabIndex));
    assert.deepEqual(wrappers, [0, 0], 'the list and the pages table');
  });

  test('the navbar toggler on a phone is named, controls the menu and reports whether it is open', async (t) => {
    const ctx = await openScene(t, SCENES[4], { viewport: PHONE, theme: 'dark' });
    const toggler = ctx.page.getByRole('button', { name: 'Toggle navigation' });
    assert.equal(await toggler.getAttribute('aria-controls'), 'navbarNav');
    assert.equal(await toggler.getAttribute('aria-expanded'), 'false');
    await toggler.focus();
    await ctx.page.keyboard.press('Enter');
    await ctx.page.locator('#navbarNav.show').waitFor();
    assert.equal(await toggler.getAttribute('aria-expanded'), 'true');
  });
});

async function currentRows(page, selector) {
  return page.locator(`${selector}[aria-current="true"]`).evaluateAll((rows) => rows.map((r) => r.cells[0].textContent.trim()));
}

describe('alerts are announced', () => {
  const down = { error: { code: -32000, message: 'Backend unavailable' } };
  const cases = [
    { scene: 'libraries list fails', path: '/', books: { 'libraries.list': down }, alert: '#libraries-content .alert-danger' },
    { scene: 'collections list fails', path: '/collections', books: { 'collections.list': down }, alert: '#collections-content .alert-danger' },
    { scene: 'a collection detail fails', path: '/collections', books: { ...BOOKS, 'collections.get': down }, act: (p) => p.locator('.coll-row').first().click(), alert: '#collection-detail .alert-danger' },
    { scene: 'import starts', path: '/import', books: BOOKS, act: SCENES[2].open, alert: '#import-alert .alert-success' },
    { scene: 'import fails', path: '/import', books: { 'importservice.start': down }, act: (p) => fill(p, { '#git_url': 'u', '#namespace': 'n' }).then(() => p.locator('#import-btn').click()), alert: '#import-alert .alert-danger' },
    { scene: 'export succeeds', path: '/export', books: BOOKS, act: SCENES[3].open, alert: '#export-alert .alert-success' },
    { scene: 'export refused in the page', path: '/export', books: {}, act: (p) => fill(p, { '#destination': 'd' }).then(() => p.locator('#export-btn').click()), alert: '#export-alert .alert-danger' },
    { scene: 'health fails', path: '/health', books: { 'server.health': down }, alert: '#health-content .alert-danger' },
  ];
  test('every success and failure alert has role="alert"', async (t) => {
    for (const c of cases) {
      const ctx = await openPanel(t, { books: c.books });
      await ctx.goto(c.path);
      await c.act?.(ctx.page);
      const alert = ctx.page.locator(c.alert);
      await alert.waitFor();
      assert.equal(await alert.getAttribute('role'), 'alert', c.scene);
      assert.equal(await ctx.page.getByRole('alert').count(), 1, c.scene);
      await ctx.close();
    }
  });
});

describe('long names on a phone', () => {
  test('no page scrolls sideways at 390 px, details and results open', async (t) => {
    for (const scene of SCENES) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openScene(t, scene, { viewport: PHONE, theme });
        const widths = await ctx.page.evaluate(() => ({
          page: document.documentElement.scrollWidth,
          body: document.body.scrollWidth,
          view: window.innerWidth,
          // A table may scroll inside its wrapper, but with wrapping names it need not.
          tables: [...document.querySelectorAll('.table-responsive')].filter((w) => w.scrollWidth > w.clientWidth).length,
        }));
        assert.ok(widths.page <= widths.view && widths.body <= widths.view, `${scene.name} ${theme}: ${JSON.stringify(widths)}`);
        assert.equal(widths.tables, 0, `${scene.name} ${theme}: a table scrolls sideways`);
        await ctx.close();
      }
    }
  });

  test('the libraries tables keep their Pages and Images columns inside the card', async (t) => {
    for (const viewport of [PHONE, DESKTOP]) {
      const ctx = await openScene(t, SCENES[0], { viewport, theme: 'dark' });
      const outside = await ctx.page.locator('#libraries-content .card').evaluateAll((cards) => cards.flatMap((card) => {
        const right = card.getBoundingClientRect().right;
        return [...card.querySelectorAll('td, th')].filter((cell) => cell.getBoundingClientRect().right > right + 0.5)
          .map((cell) => cell.textContent.trim().slice(0, 20));
      }));
      assert.deepEqual(outside, [], `${viewport.width} px`);
      const columns = await ctx.page.locator('.book-row').first().evaluate((row) => [...row.cells].map((c) => c.getBoundingClientRect().width));
      assert.ok(columns[1] >= 40 && columns[2] >= 40, `Pages and Images keep a readable width: ${columns}`);
      await ctx.close();
    }
  });
});

describe('details come into view', () => {
  const many = (n, make) => Array.from({ length: n }, (_, i) => make(i));
  const books = {
    'libraries.list': { result: { libraries: [{ name: 'main', displayName: 'Main', bookCount: 60 }] } },
    'libraries.get': { result: { books: many(60, (i) => ({ name: `Book ${i}`, pageCount: i })) } },
    'collections.list': { result: many(60, (i) => ({ name: `coll-${i}`, page_count: i })) },
    'collections.get': (call) => ({ result: { name: call.params.name, page_count: 1, pages: [] } }),
  };
  const lists = [
    { path: '/', row: '.book-row', panel: '#book-detail', title: 'Book 59' },
    { path: '/collections', row: '.coll-row', panel: '#collection-detail', title: 'coll-59' },
  ];

  test('a click or Enter on the last row of a long list shows the detail panel on screen', async (t) => {
    for (const list of lists) {
      for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
        for (const how of ['click', 'Enter']) {
          const ctx = await openPanel(t, { books, viewport });
          await ctx.goto(list.path);
          const row = ctx.page.locator(list.row).last();
          await row.scrollIntoViewIfNeeded();
          if (how === 'click') await row.click(); else { await row.focus(); await ctx.page.keyboard.press('Enter'); }
          const header = ctx.page.locator(`${list.panel} .card-header`);
          await header.filter({ hasText: list.title }).waitFor();
          await ctx.page.waitForFunction((selector) => {
            const box = document.querySelector(selector).getBoundingClientRect();
            return box.top >= 0 && box.bottom <= window.innerHeight;
          }, `${list.panel} .card-header`, { timeout: 3000 }).catch(() => {});
          const box = await header.evaluate((e) => {
            const r = e.getBoundingClientRect();
            return { top: r.top, bottom: r.bottom, height: window.innerHeight };
          });
          assert.ok(box.top >= 0 && box.bottom <= box.height, `${list.path} ${width} ${how}: ${JSON.stringify(box)}`);
          await ctx.close();
        }
      }
    }
  });
});

describe('refresh shows that it is working', () => {
  const pages = [
    { path: '/', method: 'libraries.list', content: '#libraries-content', ready: '.card' },
    { path: '/collections', method: 'collections.list', content: '#collections-content', ready: 'table' },
    { path: '/health', method: 'server.health', content: '#health-content', ready: '.card' },
  ];
  test('the refresh button is busy with a spinning icon while the answer is out; the old content stays', async (t) => {
    for (const p of pages) {
      const ctx = await openPanel(t, { books: BOOKS });
      await ctx.goto(p.path);
      await ctx.page.locator(`${p.content} ${p.ready}`).waitFor();
      const before = await ctx.page.locator(p.content).innerHTML();
      const button = ctx.page.locator('button[title="Refresh"]');
      assert.equal(await button.getAttribute('aria-busy'), null, `${p.path}: idle at first`);
      const held = heldAnswer();
      ctx.answer({ ...BOOKS, [p.method]: held.answer });
      await button.click();
      await held.arrived;
      assert.equal(await button.getAttribute('aria-busy'), 'true', p.path);
      const spinning = await button.locator('i.bi-arrow-clockwise').evaluate((i) => getComputedStyle(i).animationName);
      assert.notEqual(spinning, 'none', `${p.path}: the icon turns`);
      assert.equal(await ctx.page.locator(p.content).innerHTML(), before, `${p.path}: old content stays`);
      held.release(BOOKS[p.method]);
      await ctx.page.waitForFunction(() => !document.querySelector('button[title="Refresh"]').hasAttribute('aria-busy'));
      assert.equal(await button.locator('i.bi-arrow-clockwise').evaluate((i) => getComputedStyle(i).animationName), 'none');
      await ctx.close();
    }
  });

  test('two refreshes in flight: busy until the last one is answered', async (t) => {
    const ctx = await openPanel(t, { books: BOOKS });
    await ctx.goto('/health');
    await ctx.page.locator('#health-content .card').waitFor();
    const first = heldAnswer();
    const second = heldAnswer();
    const queue = [first, second];
    ctx.answer({ 'server.health': () => queue.shift().answer() });
    const button = ctx.page.locator('button[title="Refresh"]');
    await button.click();
    await first.arrived;
    await button.click();
    await second.arrived;
    first.release({ result: { ...HEALTH, version: 'first-answer' } });
    await ctx.page.getByText('first-answer').waitFor();
    assert.equal(await button.getAttribute('aria-busy'), 'true', 'one answer is still out');
    second.release(BOOKS['server.health']);
    await ctx.page.waitForFunction(() => !document.querySelector('button[title="Refresh"]').hasAttribute('aria-busy'));
  });
});
