// The Libraries page in a real Chromium, in front of a scripted books server.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { openPanel } from './lib/harness.mjs';
import { BIN_DIR, Proc, tempDir, waitForSocket } from '../e2e/lib/panel.mjs';
import { until } from './lib/standin_pages.mjs';

const list = (...libraries) => ({ 'libraries.list': { result: { libraries } } });
const library = (name, bookCount = 1) => ({ name, displayName: `${name} shelf`, bookCount });

// libraries.get answered per library name: books array, or an error object.
function details(byName) {
  return {
    'libraries.get': (call) => {
      const answer = byName[call.params.name];
      return Array.isArray(answer) ? { result: { books: answer } } : answer;
    },
  };
}

async function openLibraries(t, books, options = {}) {
  const ctx = await openPanel(t, { books, ...options });
  await ctx.goto('/');
  await ctx.page.locator('#libraries-content .spinner-border').first().waitFor({ state: 'detached' });
  return ctx;
}

// The cards as a person reads them.
function cards(page) {
  return page.locator('#libraries-content .card').evaluateAll((all) => all.map((card) => ({
    title: card.querySelector('.card-header h5').textContent,
    badge: card.querySelector('.card-header .badge').textContent,
    rows: [...card.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent.trim())),
  })));
}

// The detail panel: title, subtitle and the sections as [label shown, value text].
function detail(page) {
  return page.locator('#book-detail').evaluate((panel) => ({
    hidden: panel.classList.contains('d-none'),
    title: panel.querySelector('.card-header h5')?.textContent,
    subtitle: panel.querySelector('.card-header small')?.textContent ?? null,
    sections: [...panel.querySelectorAll('.card-body > div')].map((s) => [
      s.querySelector('.detail-label').innerText,
      s.lastElementChild.textContent,
    ]),
    sectionClasses: [...panel.querySelectorAll('.card-body > div')].map((s) => s.className),
  }));
}

const FULL_BOOK = {
  name: 'Field Guide',
  subtitle: 'Second edition',
  pageCount: 120,
  imageCount: 14,
  fileCount: 3,
  author: 'r.lindqvist',
  namespace: 'nature',
  dirName: 'field_guide',
  keywords: ['birds', 'trees'],
  collections: ['guides', 'nordic'],
  style: { pageSize: 'A5', fontFamily: 'Lora', fontSize: '11pt' },
  generateToc: true,
  tocDepth: 3,
};

describe('list', () => {
  const emptyCases = {
    'no libraries': { result: { libraries: [] } },
    'no libraries member': { result: {} },
  };
  for (const [name, answer] of Object.entries(emptyCases)) {
    test(`${name}: the empty state, and no detail calls`, async (t) => {
      const ctx = await openLibraries(t, { 'libraries.list': answer });
      const empty = ctx.page.locator('#libraries-content > .text-center');
      assert.equal(await empty.locator('i.bi.bi-building.fs-1.text-muted.mb-3.d-block').count(), 1);
      assert.equal(await empty.locator('h4.text-muted').textContent(), 'No libraries found');
      assert.equal(await empty.locator('p.text-muted').textContent(), 'Import a library to get started.');
      assert.equal(await empty.locator('p a').getAttribute('href'), '/import');
      assert.deepEqual(ctx.calls().map((c) => c.method), ['libraries.list']);
      assert.equal((await detail(ctx.page)).hidden, true);
    });
  }

  test('three libraries, the middle detail failing: three cards in order, the middle one says why it has no books', async (t) => {
    // The details are answered only once all three calls have arrived, so
    // the page must have them in flight together.
    let arrived = 0;
    let allArrived;
    const gate = new Promise((resolve) => { allArrived = resolve; });
    const answers = {
      north: [{ name: 'Atlas', pageCount: 10, imageCount: 2 }, { name: 'Tides', pageCount: 4, imageCount: 0 }],
      middle: { error: { code: -32004, message: 'Library broken' } },
      south: [{ name: 'Dunes', pageCount: 7, imageCount: 1 }],
    };
    const ctx = await openLibraries(t, {
      ...list(library('north', 2), library('middle', 7), library('south', 1)),
      'libraries.get': async (call) => {
        if (++arrived === 3) allArrived();
        await gate;
        return details(answers)['libraries.get'](call);
      },
    });
    assert.deepEqual(await cards(ctx.page), [
      { title: 'north shelf', badge: '2 books', rows: [['Atlas', '10', '2'], ['Tides', '4', '0']] },
      { title: 'middle shelf', badge: '7 books', rows: [['Its books could not be read: [-32004] Library broken']] },
      { title: 'south shelf', badge: '1 books', rows: [['Dunes', '7', '1']] },
    ]);
    // In flight together, they may reach the books server in any order.
    assert.deepEqual(ctx.calls('libraries.get').map((c) => c.params.name).sort(), ['middle', 'north', 'south']);
    const unread = ctx.page.locator('td.text-danger', { hasText: 'could not be read' });
    assert.equal(await unread.getAttribute('colspan'), '3');
    assert.equal(await ctx.page.locator('#libraries-content > .alert').count(), 0, 'the other cards stay');
    await ctx.screenshot('libraries-three-cards');
  });

  test('a library whose detail has no books member shows "No books"', async (t) => {
    const ctx = await openLibraries(t, { ...list(library('bare', 0)), 'libraries.get': { result: {} } });
    assert.deepEqual(await cards(ctx.page), [{ title: 'bare shelf', badge: '0 books', rows: [['No books']] }]);
    const noBooks = ctx.page.locator('td.text-muted.text-center', { hasText: 'No books' });
    assert.equal(await noBooks.getAttribute('colspan'), '3');
  });

  test('the Images column falls back to 0 for every empty value', async (t) => {
    const books = [undefined, null, 0, false, ''].map((imageCount, i) => ({ name: `b${i}`, pageCount: i, imageCount }));
    const ctx = await openLibraries(t, { ...list(library('lib', 5)), ...details({ lib: books }) });
    const [{ rows }] = await cards(ctx.page);
    assert.deepEqual(rows, books.map((b, i) => [`b${i}`, `${i}`, '0']));
  });

  const failures = [
    { name: 'the list call fails', answer: { error: { code: -32001, message: '<b>list</b> failed' } }, text: '[-32001] <b>list</b> failed' },
    { name: 'the list result is null', answer: { result: null }, text: null },
  ];
  for (const { name, answer, text } of failures) {
    test(`${name}: a red alert and no cards`, async (t) => {
      const ctx = await openLibraries(t, { 'libraries.list': answer });
      const alert = ctx.page.locator('#libraries-content > .alert.alert-danger');
      assert.equal(await alert.count(), 1);
      if (text !== null) assert.equal(await alert.textContent(), text);
      assert.equal(await alert.locator('b').count(), 0, 'the message is shown as text');
      assert.equal(await ctx.page.locator('#libraries-content .card').count(), 0);
    });
  }

  test('books server down: the proxy\'s error shows as a red alert', async (t) => {
    const dir = tempDir('vbd');
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const ctx = await openLibraries(t, {}, { booksSocket: join(dir, 'missing.sock') });
    assert.equal(await ctx.page.locator('#libraries-content > .alert.alert-danger').textContent(), '[-32000] Backend unavailable');
    await ctx.screenshot('libraries-books-down');
  });

  test('a refresh keeps the cards until the new list arrives, hides the detail and drops the highlight', async (t) => {
    const books = { ...list(library('one', 1)), ...details({ one: [{ name: 'First', pageCount: 1 }] }) };
    const ctx = await openLibraries(t, books);
    await ctx.page.locator('.book-row').click();
    assert.equal((await detail(ctx.page)).hidden, false);

    let release;
    const held = new Promise((resolve) => { release = resolve; });
    ctx.answer({
      ...books,
      'libraries.list': async () => { await held; return { result: { libraries: [library('two', 3)] } }; },
      ...details({ two: [{ name: 'Second', pageCount: 2 }] }),
    });
    await ctx.page.getByTitle('Refresh').click();
    await ctx.page.waitForFunction(() => document.getElementById('book-detail').classList.contains('d-none'));
    assert.equal(await ctx.page.locator('.spinner-border').count(), 0, 'no spinner on a refresh');
    assert.equal((await cards(ctx.page))[0].title, 'one shelf', 'old cards stay while loading');

    release();
    await ctx.page.getByText('two shelf').waitFor();
    // The list comes first, then each card's books.
    await ctx.page.locator('#libraries-content .spinner-border').first().waitFor({ state: 'detached' });
    assert.deepEqual(await cards(ctx.page), [{ title: 'two shelf', badge: '3 books', rows: [['Second', '2', '0']] }]);
    assert.equal(await ctx.page.locator('.active-book').count(), 0);
  });
});

describe('book detail', () => {
  const sectionCases = [
    {
      name: 'a book with every member shows all eight sections',
      book: FULL_BOOK,
      subtitle: 'Second edition',
      sections: [
        ['STATISTICS', '120 pages14 images3 files'],
        ['AUTHOR', 'r.lindqvist'],
        ['LIBRARY / NAMESPACE', 'nature'],
        ['DIRECTORY NAME', 'field_guide'],
        ['KEYWORDS', 'birdstrees'],
        ['SOURCE COLLECTIONS', 'guidesnordic'],
        ['STYLE', 'Page size: A5Font: LoraSize: 11pt'],
        ['TABLE OF CONTENTS', 'Enabled (depth: 3)'],
      ],
    },
    {
      name: 'a bare book shows statistics with zero fallbacks and "Disabled"',
      book: { name: 'Bare', pageCount: 5 },
      subtitle: null,
      sections: [['STATISTICS', '5 pages0 images0 files'], ['TABLE OF CONTENTS', 'Disabled']],
    },
    {
      name: 'empty members count as missing; an empty style object still shows its section',
      book: {
        name: 'Hollow', subtitle: '', pageCount: 2, imageCount: null, fileCount: false, author: '', namespace: null,
        dirName: '', keywords: [], collections: [], style: {}, generateToc: false, tocDepth: 4,
      },
      subtitle: null,
      sections: [['STATISTICS', '2 pages0 images0 files'], ['STYLE', ''], ['TABLE OF CONTENTS', 'Disabled']],
    },
    {
      name: 'a partial style shows only its non-empty parts',
      book: { name: 'Styled', pageCount: 1, style: { pageSize: '', fontFamily: 'Inter', fontSize: '' } },
      subtitle: null,
      sections: [['STATISTICS', '1 pages0 images0 files'], ['STYLE', 'Font: Inter'], ['TABLE OF CONTENTS', 'Disabled']],
    },
  ];

  test('sections and fallbacks', async (t) => {
    const books = sectionCases.map((c) => c.book);
    const ctx = await openLibraries(t, { ...list(library('lib', books.length)), ...details({ lib: books }) });
    const callsBefore = ctx.calls().length;
    for (const [i, { name, book, subtitle, sections }] of sectionCases.entries()) {
      await ctx.page.locator('.book-row').nth(i).click();
      const sectionClasses = [...Array(sections.length - 1).fill('mb-3'), 'mb-2'];
      assert.deepEqual(await detail(ctx.page), { hidden: false, title: book.name, subtitle, sections, sectionClasses }, name);
    }
    // Drawn from the row before any answer; the book is then only read again, with its pages. The last
    // book's reads may still be on their way when its detail is drawn.
    const expected = books.flatMap((b) => [`books.get ${b.name}`, `books.getPages ${b.name}`]).sort();
    const reads = () => ctx.calls().slice(callsBefore).map((c) => `${c.method} ${c.params.name}`).sort();
    await until(() => expected.every((read) => reads().includes(read)), 'the reads of every book', 10000);
    assert.deepEqual(reads(), expected);
  });

  test('the detail markup: badges, code values, line breaks in the style', async (t) => {
    const ctx = await openLibraries(t, { ...list(library('lib')), ...details({ lib: [FULL_BOOK] }) });
    await ctx.page.locator('.book-row').click();
    const panel = ctx.page.locator('#book-detail');
    assert.equal(await panel.locator('.card.border-primary > .card-header.bg-primary.bg-opacity-10 h5.mb-0 i.bi-journal-richtext').count(), 1);
    assert.deepEqual(await panel.locator('.badge.bg-secondary.me-1').allTextContents(), ['birds', 'trees']);
    assert.deepEqual(await panel.locator('.badge.bg-info.me-1').allTextContents(), ['guides', 'nordic']);
    assert.deepEqual(await panel.locator('code').allTextContents(), ['r.lindqvist', 'field_guide']);
    assert.equal(await panel.locator('.mt-1.small br').count(), 2);
    assert.equal(await panel.locator('.d-flex.gap-3.mt-1 > span').count(), 3);
    assert.deepEqual(await panel.locator('.card-body .detail-label').evaluateAll((labels) => labels.map((l) => getComputedStyle(l).textTransform)),
      Array(8).fill('uppercase'));
    await ctx.screenshot('libraries-detail');
  });

  test('the highlight moves from a row of one card to a row of another', async (t) => {
    const ctx = await openLibraries(t, {
      ...list(library('east', 2), library('west', 1)),
      ...details({ east: [{ name: 'E1', pageCount: 1 }, { name: 'E2', pageCount: 2 }], west: [{ name: 'W1', pageCount: 3 }] }),
    });
    const highlighted = () => ctx.page.locator('.book-row.active-book td:first-child').allTextContents();
    await ctx.page.locator('.book-row', { hasText: 'E2' }).click();
    assert.deepEqual(await highlighted(), ['E2']);
    await ctx.page.locator('.book-row', { hasText: 'W1' }).click();
    assert.deepEqual(await highlighted(), ['W1']);
    assert.equal((await detail(ctx.page)).title, 'W1');

    // The tint must really show: Bootstrap paints table cells opaque by default.
    await ctx.page.mouse.move(0, 0);
    const paint = await ctx.page.locator('.book-row.active-book').evaluate((row) => [
      getComputedStyle(row).backgroundColor, getComputedStyle(row.cells[0]).backgroundColor]);
    assert.deepEqual(paint, ['rgba(13, 110, 253, 0.15)', 'rgba(0, 0, 0, 0)']);
  });

  test('a book name with markup is shown literally and its row still opens the detail', async (t) => {
    const name = `<img src=x onerror="window.__injected=1">&amp; "quoted" 'single' </td>`;
    const book = { name, subtitle: '<i>sub</i>', pageCount: 1, author: '<b>me</b>', keywords: ['<u>k</u>'] };
    const ctx = await openLibraries(t, { ...list({ name: 'lib', displayName: '<em>Shelf</em>', bookCount: '<s>1</s>' }), ...details({ lib: [book] }) });
    const [card] = await cards(ctx.page);
    assert.deepEqual(card, { title: '<em>Shelf</em>', badge: '<s>1</s> books', rows: [[name.trim(), '1', '0']] });

    await ctx.page.locator('.book-row').click();
    const shown = await detail(ctx.page);
    assert.equal(shown.title, name);
    assert.equal(shown.subtitle, '<i>sub</i>');
    assert.deepEqual(shown.sections.slice(1, 3), [['AUTHOR', '<b>me</b>'], ['KEYWORDS', '<u>k</u>']]);
    assert.deepEqual(await ctx.page.locator('.book-row').evaluate((row) => JSON.parse(row.dataset.book)), book);
    const injected = await ctx.page.evaluate(() => [
      document.querySelectorAll('main img, main em, main s, main b, main u, main i:not(.bi)').length, window.__injected]);
    assert.deepEqual(injected, [0, undefined]);
    assert.deepEqual(ctx.pageErrors, []);
  });
});

const STANDIN = join(BIN_DIR, 'tools/books_standin/books_standin');

test('in front of the books stand-in the sample libraries show and a book opens', { skip: !existsSync(STANDIN) }, async (t) => {
  const dir = tempDir('vbs');
  const socket = join(dir, 'books.sock');
  const standin = new Proc(STANDIN, ['--socket', socket, '--threads', '1']);
  t.after(async () => {
    standin.kill();
    await standin.exited;
    rmSync(dir, { recursive: true, force: true });
  });
  await waitForSocket(socket);
  const ctx = await openLibraries(t, {}, { booksSocket: socket });
  const shown = await cards(ctx.page);
  assert.ok(shown.length > 0 && shown.some((card) => card.rows[0].length === 3), JSON.stringify(shown));
  assert.equal(await ctx.page.locator('.alert').count(), 0);
  await ctx.page.locator('.book-row').first().click();
  assert.equal((await detail(ctx.page)).hidden, false);
  await ctx.page.mouse.move(0, 0);
  await ctx.screenshot('libraries-standin');
  assert.deepEqual(ctx.pageErrors, []);
});
