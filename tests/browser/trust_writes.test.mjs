// Writes under a slow books server: a write is never sent twice, the notice
// about a slow call names it and offers only what is safe for it, and giving
// up on a write says that it may still run and reads again what it touched.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import { openDialog, until } from './lib/standin_pages.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const COLLECTION = { name: 'alpha', page_count: 2, namespace: 'ns', books: [] };
const COLLECTIONS = {
  'collections.list': { result: [COLLECTION] },
  'collections.get': { result: { ...COLLECTION, path: '/srv/alpha', pages: [] } },
};
const HEALTH = { status: 'ok', version: '1.0', uptime: 5, collections_count: 1, embedder_connected: true, start_time: 't0' };
const HEALTH_PAGE = {
  'server.health': { result: HEALTH },
  'admin.logs.get': { result: { entries: [{ time: '2026-01-01T00:00:00Z', operation: 'search.query', details: 'x' }] } },
};

const noticeItem = (page, method) => page.locator('#rpc-notice .rpc-notice-item', { hasText: method });
const buttonTexts = (locator) => locator.getByRole('button').allTextContents();

async function openCollectionDetail(page) {
  await page.locator('tr.coll-row').first().click();
  await page.locator('#collection-actions').waitFor();
}

async function confirmIn(page, label) {
  await (await openDialog(page)).getByRole('button', { name: label, exact: true }).click();
}

async function detailAction(page, label) {
  await openCollectionDetail(page);
  await page.locator('#collection-actions').getByRole('button', { name: label, exact: true }).click();
  await confirmIn(page, label);
}

// Each write the pages make: how the operator starts it, what it touched (the
// read that must come again once it is given up and once it ends), and what
// the page says when the operator stops waiting.
const WRITES = [
  {
    method: 'collections.add', path: '/collections', books: COLLECTIONS, touched: 'collections.list', said: /^Stopped waiting/,
    async start(page) {
      await page.getByRole('button', { name: 'Add collection', exact: true }).click();
      const dialog = await openDialog(page);
      await page.locator('#add_path').fill('/srv/new');
      await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    },
  },
  {
    method: 'collections.scan', path: '/collections', books: COLLECTIONS, touched: 'collections.get', said: /^Stopped waiting/,
    start: (page) => detailAction(page, 'Scan'),
  },
  {
    method: 'collections.process', path: '/collections', books: COLLECTIONS, touched: 'collections.get', said: /^Stopped waiting/,
    start: (page) => detailAction(page, 'Process'),
  },
  {
    method: 'collections.remove', path: '/collections', books: COLLECTIONS, touched: 'collections.list', said: /^Stopped waiting/,
    start: (page) => detailAction(page, 'Remove'),
  },
  {
    method: 'admin.logs.clear', path: '/health', books: HEALTH_PAGE, touched: 'admin.logs.get', said: /^Stopped waiting/,
    async start(page) {
      await page.locator('#operations-content li').first().waitFor();
      await page.getByRole('button', { name: 'Clear', exact: true }).click();
      await confirmIn(page, 'Clear');
    },
  },
  {
    method: 'collections.exportToDir', path: '/export', books: {}, touched: null, said: null,
    async start(page) {
      await page.fill('#git_url', 'https://git.example.com/org/repo.git');
      await page.fill('#destination', '/out');
      await page.click('#export-btn');
    },
  },
  {
    method: 'importservice.start', path: '/import', books: { 'importservice.list_namespaces': { result: [] } },
    touched: 'importservice.list_namespaces', said: null,
    async start(page) {
      await page.fill('#git_url', 'https://git.example.com/org/repo.git');
      await page.fill('#namespace', 'ns');
      await page.click('#import-btn');
    },
  },
];

describe('a write the books server is slow to answer', () => {
  for (const write of WRITES) {
    test(`${write.method}: the notice names it, offers only "Stop waiting", and it is sent once`, async (t) => {
      const held = heldAnswer();
      const ctx = await openPanel(t, { books: { ...write.books, [write.method]: held.answer } });
      const { page } = ctx;
      await page.clock.install();
      await ctx.goto(write.path);
      await write.start(page);
      await held.arrived;
      await page.clock.runFor(10000);

      const item = noticeItem(page, write.method);
      await item.waitFor();
      assert.deepEqual(await buttonTexts(item), ['Stop waiting'], 'no Retry for a write');
      assert.match(await item.textContent(), /the books server may still carry it out/);
      assert.equal(await page.locator('#rpc-notice .rpc-notice-item').count(), 1, 'one notice for the one slow call');

      const readsBefore = write.touched ? ctx.calls(write.touched).length : 0;
      await item.getByRole('button', { name: 'Stop waiting' }).click();
      await item.waitFor({ state: 'detached' });
      if (write.touched) {
        await until(() => ctx.calls(write.touched).length > readsBefore, `${write.touched} once given up`);
      }
      if (write.said) {
        const said = page.locator('main .alert', { hasText: write.said });
        await said.waitFor();
        const text = await said.textContent();
        assert.match(text, /the books server may still carry it out/, text);
        assert.doesNotMatch(text, /failed|Could not/, text);
      }
      assert.equal(await page.locator('main [aria-disabled="true"], main button:disabled').count(), 0, 'the control is free again');

      const readsGivenUp = write.touched ? ctx.calls(write.touched).length : 0;
      held.release({ result: { status: 'done' } });
      if (write.touched) {
        await until(() => ctx.calls(write.touched).length > readsGivenUp, `${write.touched} once the write ended`);
      }
      assert.equal(ctx.calls(write.method).length, 1, `${write.method} reached the books server once`);
    });
  }
});

describe('one notice per slow call', () => {
  test('two slow reads and a slow write each get their own notice; Retry sends only its own read again', async (t) => {
    const health = heldAnswer();
    const logs = heldAnswer();
    const clear = heldAnswer();
    let healthCalls = 0;
    const ctx = await openPanel(t, { books: {
      'server.health': () => (++healthCalls === 1 ? health.answer() : { result: { ...HEALTH, version: 'again' } }),
      'admin.logs.get': logs.answer,
      'admin.logs.clear': clear.answer,
    } });
    const { page } = ctx;
    await page.clock.install();
    await ctx.goto('/health');
    await Promise.all([health.arrived, logs.arrived]);
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await confirmIn(page, 'Clear');
    await clear.arrived;
    await page.clock.runFor(10000);

    for (const method of ['server.health', 'admin.logs.get', 'admin.logs.clear']) await noticeItem(page, method).waitFor();
    assert.equal(await page.locator('#rpc-notice .rpc-notice-item').count(), 3);
    assert.deepEqual(await buttonTexts(noticeItem(page, 'server.health')), ['Retry', 'Cancel']);
    assert.deepEqual(await buttonTexts(noticeItem(page, 'admin.logs.get')), ['Retry', 'Cancel']);
    assert.deepEqual(await buttonTexts(noticeItem(page, 'admin.logs.clear')), ['Stop waiting']);

    await noticeItem(page, 'server.health').getByRole('button', { name: 'Retry' }).click();
    await page.getByText('again').waitFor();
    assert.equal(ctx.calls('server.health').length, 2);
    assert.equal(ctx.calls('admin.logs.get').length, 1, 'the other read waits on');
    assert.equal(ctx.calls('admin.logs.clear').length, 1);
    await noticeItem(page, 'admin.logs.get').waitFor();
    await noticeItem(page, 'admin.logs.clear').waitFor();
    logs.release({ result: { entries: [] } });
    clear.release({ result: true });
  });
});
