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
    test(`${list.name}: Tab reaches its name, a button; Enter and Space open its detail and mark it current`, async (t) => {
      const scene = { path: list.path, open: (p) => p.locator(list.row).first().waitFor() };
      const ctx = await openScene(t, scene, { viewport: DESKTOP, theme: 'dark', books: list.books });
      const page = ctx.page;
      await tabTo(page, `${list.row} .row-name`);
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BUTTON');
      assert.ok(await focusRing(page), 'a visible focus ring on the row\'s name');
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
    { scene: 'import fails', path: '/import', books: { 'importservice.start': down }, act: (p) => fill(p, { '#git_url': 'https://git.example.com/u.git', '#namespace': 'n' }).then(() => p.locator('#import-btn').click()), alert: '#import-alert .alert-danger' },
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
          if (how === 'click') await row.click(); else { await row.locator('.row-name').focus(); await ctx.page.keyboard.press('Enter'); }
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
  // `ready`: what a page shows once its whole load is in (a library's card
  // comes before its books' answer).
  const pages = [
    { path: '/', method: 'libraries.list', content: '#libraries-content', ready: '.book-row' },
    { path: '/collections', method: 'collections.list', content: '#collections-content', ready: 'table' },
    { path: '/health', method: 'server.health', content: '#health-content', ready: '.card' },
  ];
  test('the refresh button is busy with a spinning icon while the answer is out; the old content stays', async (t) => {
    for (const p of pages) {
      const ctx = await openPanel(t, { books: BOOKS });
      await ctx.goto(p.path);
      await ctx.page.locator(`${p.content} ${p.ready}`).first().waitFor();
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

describe('icons and names', () => {
  test('every icon is hidden from assistive technology, so tabs, buttons and headings are named by their words', async (t) => {
    for (const scene of SCENES) {
      const ctx = await openScene(t, scene, { viewport: DESKTOP, theme: 'dark' });
      const page = ctx.page;
      assert.deepEqual(await page.locator('i.bi:not([aria-hidden="true"])').evaluateAll((all) => all.map((i) => i.className)), [], scene.name);
      for (const label of ['Libraries', 'Collections', 'Import', 'Export', 'Health']) {
        assert.equal(await page.getByRole('link', { name: label, exact: true }).count(), 1, `${scene.name}: tab ${label}`);
      }
      assert.equal(await page.getByRole('link', { name: 'Vorn Books', exact: true }).count(), 1);
      if (['libraries', 'collections', 'health'].includes(scene.name)) {
        assert.equal(await page.getByRole('button', { name: 'Refresh', exact: true }).count(), 1, scene.name);
      }
      await ctx.close();
    }
  });
});

// Headings as assistive technology reads them: [level, text].
const headings = (page) => page.evaluate(() => [...document.querySelectorAll('h1, h2, h3, h4, h5, h6')]
  .filter((h) => h.getClientRects().length > 0 || h.classList.contains('visually-hidden'))
  .map((h) => [Number(h.getAttribute('aria-level') ?? h.tagName[1]), h.textContent.trim()]));

describe('page structure', () => {
  test('one h1, heading levels without jumps, the current tab marked, the skip link first', async (t) => {
    const titles = { libraries: 'Libraries', collections: 'Collections', import: 'Import', export: 'Export', health: 'Health' };
    for (const scene of SCENES) {
      const ctx = await openScene(t, scene, { viewport: DESKTOP, theme: 'light' });
      const page = ctx.page;
      const levels = await headings(page);
      assert.deepEqual(levels.filter(([level]) => level === 1), [[1, `Vorn Books \u2014 ${titles[scene.name]}`]], scene.name);
      assert.equal(levels[0][0], 1, scene.name);
      const jumps = levels.filter(([level], i) => i > 0 && level > levels[i - 1][0] + 1);
      assert.deepEqual(jumps, [], `${scene.name}: ${JSON.stringify(levels)}`);
      assert.deepEqual(await page.locator('[aria-current="page"]').allTextContents(), [titles[scene.name]]);

      await ctx.goto(scene.path);
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Skip to main content', scene.name);
      assert.ok(await focusRing(page), 'the skip link shows when focused');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'main-content');
      await ctx.close();
    }
  });

  test('the Health table has row headers; the source type is a named group; hints describe their fields', async (t) => {
    const health = await openScene(t, SCENES[4], { viewport: DESKTOP, theme: 'dark' });
    assert.deepEqual(await health.page.getByRole('rowheader').allTextContents(), ['Version', 'Uptime', 'Collections', 'Embedder', 'Started']);
    await health.close();

    const ctx = await openPanel(t, { books: BOOKS });
    await ctx.goto('/export');
    const page = ctx.page;
    assert.equal(await page.getByRole('group', { name: 'Source Type' }).getByRole('radio').count(), 2);
    const described = await page.evaluate(() => ['git_url', 'source_path', 'destination'].map((id) => {
      const input = document.getElementById(id);
      return [id, input.getAttribute('aria-describedby').split(' ').map((ref) => document.getElementById(ref).textContent).join(' ')];
    }));
    assert.deepEqual(described, [
      ['git_url', 'Repository will be cloned/updated and all collections exported.'],
      ['source_path', 'Local directory to walk recursively for collections.'],
      ['destination', 'Where the exported collections will be written.'],
    ]);
  });

  test('Export refusing an empty source marks the field invalid, describes it by the alert and focuses it', async (t) => {
    const ctx = await openPanel(t, { books: BOOKS });
    await ctx.goto('/export');
    const page = ctx.page;
    for (const [pick, id, message] of [['src_git', 'git_url', 'Git URL is required'], ['src_path', 'source_path', 'Source path is required']]) {
      await page.locator(`label[for="${pick}"]`).click();
      await page.fill('#destination', '/out');
      await page.locator('#export-btn').click();
      await page.locator('#export-alert .alert-danger').waitFor();
      const state = await page.evaluate((fieldId) => {
        const input = document.getElementById(fieldId);
        return {
          focused: document.activeElement === input,
          invalid: input.getAttribute('aria-invalid'),
          description: input.getAttribute('aria-describedby').split(' ').map((ref) => document.getElementById(ref).textContent).join(' | '),
        };
      }, id);
      assert.deepEqual(state, { focused: true, invalid: 'true', description: `${await page.locator(`#${id}-hint`).textContent()} | Export failed: ${message}` });
    }
    await page.fill('#source_path', '/src');
    await page.locator('#export-btn').click();
    await page.locator('#export-alert .alert-success').waitFor();
    assert.equal(await page.locator('[aria-invalid]').count(), 0, 'a good submission clears the marks');
    assert.equal(ctx.calls('collections.exportToDir').length, 1);
  });
});

describe('focus after a submit', () => {
  const forms = [
    { path: '/import', button: '#import-btn', method: 'importservice.start', before: 'push_ai', values: { '#git_url': 'https://git.example.com/u.git', '#namespace': 'n' }, ready: '#import-alert .alert-success' },
    { path: '/export', button: '#export-btn', method: 'collections.exportToDir', before: 'reset', values: { '#git_url': 'https://git.example.com/u.git', '#destination': 'd' }, ready: '#export-alert .alert-success' },
  ];
  test('the busy button keeps the focus and refuses a second submission; the focus order goes on from it', async (t) => {
    for (const form of forms) {
      const held = heldAnswer();
      const ctx = await openPanel(t, { books: { ...BOOKS, [form.method]: held.answer } });
      await ctx.goto(form.path);
      const page = ctx.page;
      await fill(page, form.values);
      await page.locator(form.button).focus();
      await page.keyboard.press('Enter');
      await held.arrived;
      const focusedId = () => page.evaluate(() => document.activeElement.id);
      assert.equal(await focusedId(), form.button.slice(1), `${form.path}: focus stays while busy`);
      assert.equal(await page.locator(form.button).getAttribute('aria-disabled'), 'true');
      await page.keyboard.press('Enter');
      await page.locator(form.button).click({ force: true });
      held.release(BOOKS[form.method]);
      await page.locator(form.ready).waitFor();
      assert.equal(await focusedId(), form.button.slice(1), `${form.path}: focus stays after the answer`);
      assert.equal(ctx.calls(form.method).length, 1, `${form.path}: one submission while busy`);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedId(), form.before, `${form.path}: the focus order goes on from the button`);
      await ctx.close();
    }
  });
});

describe('live announcements', () => {
  test('a refresh, an opened detail and a loading detail are told in the polite live region', async (t) => {
    const held = heldAnswer();
    const ctx = await openPanel(t, { books: { ...BOOKS, 'collections.get': held.answer } });
    await ctx.goto('/collections');
    const live = ctx.page.locator('#live-status');
    assert.equal(await live.getAttribute('role'), 'status');
    await live.filter({ hasText: 'Collections refreshed: 2 in the list' }).waitFor();
    await ctx.page.locator('.coll-row').first().click();
    await held.arrived;
    assert.equal(await ctx.page.getByRole('status', { name: 'Loading details...' }).count(), 0, 'a status is named by its content');
    assert.equal(await ctx.page.locator('#collection-detail [role="status"]').textContent(), 'Loading details...');
    held.release(BOOKS['collections.get']);
    await live.filter({ hasText: `Details of ${COLLECTION.name} shown` }).waitFor();

    await ctx.goto('/');
    await ctx.page.locator('.book-row').first().click();
    await ctx.page.locator('#live-status', { hasText: `Details of ${BOOK.name} shown` }).waitFor();
  });
});

// WCAG contrast of two rgb() colours.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The outline of the focused element and the page colour behind it.
const focusOutline = (page) => page.evaluate(() => {
  // A toggle button's input is hidden; its label shows the focus.
  const element = document.activeElement.matches('.btn-check') ? document.activeElement.nextElementSibling : document.activeElement;
  const style = getComputedStyle(element);
  let behind = element.parentElement;
  while (behind && ['rgba(0, 0, 0, 0)', 'transparent'].includes(getComputedStyle(behind).backgroundColor)) behind = behind.parentElement;
  return { style: style.outlineStyle, width: style.outlineWidth, color: style.outlineColor,
    background: getComputedStyle(behind ?? document.body).backgroundColor };
});

describe('focus rings and forced colours', () => {
  const targets = [
    { path: '/export', focus: '#git_url' },
    { path: '/export', focus: '#export-btn' },
    { path: '/export', focus: '#src_git', keyboard: true },
    { path: '/export', focus: '#pull', keyboard: true },
    { path: '/health', focus: 'button[title="Refresh"]', keyboard: true },
    { path: '/health', focus: '.nav-link', keyboard: true },
  ];
  test('every focus ring is a 2 px outline with at least 3:1 against the page, in both themes', async (t) => {
    for (const theme of ['dark', 'light']) {
      for (const target of targets) {
        const ctx = await openScene(t, { path: target.path, open: async () => {} }, { viewport: DESKTOP, theme });
        await tabTo(ctx.page, target.focus, 60);
        const ring = await focusOutline(ctx.page);
        assert.equal(ring.style, 'solid', `${target.focus} ${theme}`);
        assert.equal(ring.width, '2px', `${target.focus} ${theme}`);
        const ratio = contrast(ring.color, ring.background);
        assert.ok(ratio >= 3, `${target.focus} ${theme}: ${ring.color} on ${ring.background} is ${ratio.toFixed(2)}:1`);
        await ctx.close();
      }
    }
  });

  test('under forced colours the selected row, the selected source type, the current tab and the switch focus are outlined', async (t) => {
    const outline = (locator) => locator.evaluate((el) => {
      const style = getComputedStyle(el);
      return style.outlineStyle === 'none' ? 'none' : `${style.outlineStyle} ${style.outlineWidth}`;
    });
    for (const [path, row] of [['/', '.book-row'], ['/collections', '.coll-row']]) {
      const ctx = await openPanel(t, { books: BOOKS });
      await ctx.page.emulateMedia({ forcedColors: 'active' });
      await ctx.goto(path);
      assert.equal(await ctx.page.evaluate(() => matchMedia('(forced-colors: active)').matches), true);
      await ctx.page.locator(row).first().click();
      await ctx.page.mouse.move(0, 0);
      await ctx.page.locator(`${row}[aria-current="true"]`).waitFor();
      assert.equal(await outline(ctx.page.locator(`${row}[aria-current="true"]`)), 'solid 2px', `${path} selected row`);
      assert.equal(await outline(ctx.page.locator('.navbar .nav-link.active')), 'solid 2px', `${path} current tab`);
      assert.equal(await outline(ctx.page.locator(row).last()), 'none', `${path} other rows`);
      await ctx.screenshot(`forced-colours-${path === '/' ? 'libraries' : 'collections'}`);
      await ctx.close();
    }
    const ctx = await openPanel(t, { books: BOOKS });
    await ctx.page.emulateMedia({ forcedColors: 'active' });
    await ctx.goto('/export');
    const gitLabel = ctx.page.locator('label[for="src_git"]');
    const pathLabel = ctx.page.locator('label[for="src_path"]');
    assert.equal(await outline(gitLabel), 'solid 2px', 'the selected source type');
    assert.equal(await outline(pathLabel), 'none');
    await tabTo(ctx.page, '#src_git', 60);
    await ctx.page.keyboard.press('ArrowRight');
    assert.equal(await ctx.page.evaluate(() => document.activeElement.id), 'src_path');
    assert.equal(await outline(pathLabel), 'double 4px', 'the focused, selected source type');
    assert.equal(await outline(gitLabel), 'none');
    await ctx.screenshot('forced-colours-export');
  });
});
