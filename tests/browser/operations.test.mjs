// The Health page's "Recent operations": what the real books stand-in logged,
// newest first, refreshed with the page, and cleared only when confirmed.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, openDialog, openOnStandin, seriousViolations, until,
} from './lib/standin_pages.mjs';

// [time, operation, details] of each entry shown, or the whole text of one that is no object.
function operationRows(page) {
  return page.locator('#operations-content > ul > li').evaluateAll((items) => items.map((item) => {
    const part = (name) => item.querySelector(`.operation-${name}`)?.textContent.trim();
    return item.querySelector('.operation-name') ? [part('time'), part('name'), part('details')] : [item.textContent.trim()];
  }));
}

async function openHealth(ctx) {
  await ctx.goto('/health');
  await ctx.page.locator('#health-content .card').waitFor();
  await ctx.page.waitForFunction(() => !document.querySelector('#operations-content .spinner-border'));
}

describe('Recent operations from the stand-in', () => {
  test('newest first with time, operation and details; a failure is marked; Refresh reads them again', async (t) => {
    const ctx = await openOnStandin(t);
    await ctx.books('collections.process', { name: 'larkspire_ops' });
    await ctx.books('collections.remove', { name: 'nope' }).catch(() => {});
    await ctx.books('search.query', { query: 'tide' });
    await openHealth(ctx);
    const rows = await operationRows(ctx.page);
    assert.deepEqual(rows.map((r) => r[1]), ['search.query', 'collections.remove', 'collections.process']);
    assert.deepEqual(rows.map((r) => r[2]), [
      '{"query":"tide"} → 1 match(es)',
      'failed{"name":"nope"} → Collection not found: nope',
      '{"name":"larkspire_ops"} → processed 6 page(s)',
    ]);
    const logged = (await ctx.books('admin.logs.get')).entries;
    assert.deepEqual(rows.map((r) => r[0]), logged.map((e) => e.time).reverse());
    assert.equal(await ctx.page.locator('#operations-content .badge.bg-danger').count(), 1);

    await ctx.books('collections.scan', { path: '/srv/books/shared/glossary' });
    await ctx.page.locator('h2 button[title="Refresh"]').click();
    await ctx.page.locator('#operations-content li', { hasText: 'collections.scan' }).waitFor();
    assert.equal((await operationRows(ctx.page))[0][1], 'collections.scan');
    assert.equal(ctx.sent('admin.logs.get').length, 2, 'once at load, once per refresh');
  });

  test('Clear asks first: Escape and Cancel keep the log; Clear empties it and says so', async (t) => {
    const ctx = await openOnStandin(t);
    await ctx.books('search.query', { query: 'amber' });
    await ctx.books('search.query', { query: 'port' });
    await openHealth(ctx);
    const { page } = ctx;
    const clear = page.getByRole('button', { name: 'Clear', exact: true });
    for (const dismiss of ['Escape', 'Cancel']) {
      await clear.click();
      const dialog = await openDialog(page);
      assert.equal(await dialog.getByRole('heading').textContent(), 'Clear the operation log?');
      if (dismiss === 'Escape') await page.keyboard.press('Escape');
      else await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialogClosed(page);
      assert.equal(await focusedText(page), 'Clear');
    }
    assert.deepEqual(ctx.sent('admin.logs.clear'), []);
    assert.deepEqual(await ctx.operations(), ['search.query', 'search.query']);

    await clear.click();
    await (await openDialog(page)).getByRole('button', { name: 'Clear', exact: true }).click();
    await page.locator('#operations-alert .alert-success[role="alert"]', { hasText: 'Operation log cleared.' }).waitFor();
    await until(async () => (await operationRows(page)).length === 1, 'the reread log');
    assert.deepEqual((await operationRows(page)).map((r) => r.slice(1)), [['admin.logs.clear', '{} → 2 entries cleared']]);
    assert.deepEqual(ctx.sent('admin.logs.clear').map((r) => r.params), [{}]);
    assert.equal(await focusedText(page), 'Clear');
  });

  test('axe-clean with entries and with the dialog open, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openOnStandin(t, { viewport, theme });
        await ctx.books('collections.process', { name: 'larkspire_ops', generateEmbeddings: true });
        await ctx.books('collections.remove', { name: 'nope' }).catch(() => {});
        await openHealth(ctx);
        assert.deepEqual(await seriousViolations(ctx.page), [], `${width} ${theme}`);
        await ctx.screenshot(`operations-${width}-${theme}`);
        await ctx.page.getByRole('button', { name: 'Clear', exact: true }).click();
        await openDialog(ctx.page);
        assert.deepEqual(await seriousViolations(ctx.page), [], `dialog ${width} ${theme}`);
        await ctx.close();
      }
    }
  });
});

describe('Recent operations of other shapes', () => {
  const HEALTH = { 'server.health': { result: { status: 'ok' } } };
  const cases = [
    {
      name: 'the entries as the result itself, out of order, one without a time, markup in the texts',
      result: [
        { time: '2026-01-01T10:00:00Z', operation: 'a.first', details: 'old' },
        { operation: 'no.time', details: '<img src=x onerror=alert(1)>' },
        { time: '2026-01-01T12:00:00Z', operation: 'c.last', details: { params: { name: '<b>x</b>' }, pages: [1, 2] } },
      ],
      rows: [
        // The panel's JSON writer sorts members by name.
        ['2026-01-01T12:00:00Z', 'c.last', /^Pages \(2\)\s*1\s*2\s*Params\s*Name\s*<b>x<\/b>$/],
        ['2026-01-01T10:00:00Z', 'a.first', /^old$/],
        ['', 'no.time', /^<img src=x onerror=alert\(1\)>$/],
      ],
    },
    {
      // A log is kept in the order things happened: of two at the same time the later entry is newer.
      name: 'two entries at the same time, the later one first',
      result: [
        { time: '2026-01-01T10:00:00Z', operation: 'x.earlier', details: 'one' },
        { time: '2026-01-01T10:00:00Z', operation: 'x.later', details: 'two' },
      ],
      rows: [['2026-01-01T10:00:00Z', 'x.later', /^two$/], ['2026-01-01T10:00:00Z', 'x.earlier', /^one$/]],
    },
    { name: 'a `logs` member with an entry that is no object', result: { logs: ['plain text entry'] }, rows: [['plain text entry']] },
    { name: 'an empty log', result: { entries: [] }, text: 'No operations recorded.' },
    { name: 'a shape without entries', result: { note: 'rotated', total: 3 }, text: /^Note\s*rotated\s*Total\s*3$/ },
    { name: 'a plain text result', result: 'log rotated <now>', text: 'log rotated <now>' },
  ];
  for (const { name, result, rows, text } of cases) {
    test(name, async (t) => {
      const ctx = await openPanel(t, { books: { ...HEALTH, 'admin.logs.get': { result } } });
      await openHealth(ctx);
      if (rows) {
        const shown = await operationRows(ctx.page);
        assert.equal(shown.length, rows.length);
        rows.forEach((expected, i) => expected.forEach((cell, j) => {
          if (cell instanceof RegExp) assert.match(shown[i][j], cell);
          else assert.equal(shown[i][j], cell);
        }));
      } else {
        const shown = (await ctx.page.locator('#operations-content').textContent()).trim();
        if (text instanceof RegExp) assert.match(shown, text); else assert.equal(shown, text);
      }
      assert.equal(await ctx.page.locator('#operations-content img, #operations-content b').count(), 0);
      assert.deepEqual(ctx.pageErrors, []);
    });
  }

  test('a failed read says so inside the card without a second alert', async (t) => {
    const ctx = await openPanel(t, { books: { ...HEALTH, 'admin.logs.get': { error: { code: -32601, message: 'Method not found' } } } });
    await openHealth(ctx);
    assert.equal((await ctx.page.locator('#operations-content').textContent()).trim(),
      'Could not read the operations: [-32601] Method not found');
    assert.equal(await ctx.page.locator('[role="alert"]').count(), 0);
  });
});
