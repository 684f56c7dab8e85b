// Status that never misleads: Health never shows its last report as current,
// an outcome's colour comes from the books server's result, and outcomes and
// notices stay where the operator can see them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel } from './lib/harness.mjs';
import { PHONE, openDialog, openOnStandin } from './lib/standin_pages.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const DOWN = { error: { code: -32000, message: 'Backend unavailable' } };
const HEALTH = { status: 'ok', version: '1.0', uptime: 5, collections_count: 1, embedder_connected: true, start_time: 't0' };
const ENTRY = (operation) => ({ time: '2026-01-01T00:00:00Z', operation, details: 'x' });
const COLLECTION = { name: 'alpha', page_count: 2, namespace: 'ns', books: [] };
const PAGES = Array.from({ length: 40 }, (_, i) => ({ title: `Page ${i}`, pagename: `p${i}`, book: 'b' }));
const DETAIL = { ...COLLECTION, path: '/srv/alpha', pages: PAGES };
const COLLECTIONS = { 'collections.list': { result: [COLLECTION] }, 'collections.get': { result: DETAIL } };
const VIEWPORT = { width: 1280, height: 800 };

describe('Health is never shown stale', () => {
  test('a failed Refresh shows "Connection failed:"; the report and the operations come back by themselves', async (t) => {
    const ctx = await openPanel(t, { books: { 'server.health': { result: HEALTH }, 'admin.logs.get': { result: { entries: [ENTRY('first.op')] } } } });
    const { page } = ctx;
    await ctx.goto('/health');
    await page.locator('#health-content .badge', { hasText: 'Healthy' }).waitFor();
    await page.locator('#operations-content li', { hasText: 'first.op' }).waitFor();

    ctx.answer({ 'server.health': DOWN, 'admin.logs.get': DOWN });
    await page.getByTitle('Refresh').click();
    const failed = page.locator('#health-content .alert-danger');
    await failed.waitFor();
    assert.match(await failed.textContent(), /^Connection failed: \[-32000\] Backend unavailable/);
    assert.equal(await page.locator('#health-content .badge').count(), 0, 'no "Healthy" badge while it is down');
    assert.equal(await page.locator('#health-content', { hasText: 'Uptime' }).count(), 0, 'no frozen uptime');

    ctx.answer({
      'server.health': { result: { ...HEALTH, version: '2.0', uptime: 9 } },
      'admin.logs.get': { result: { entries: [ENTRY('second.op')] } },
    });
    await page.locator('#health-content td', { hasText: '2.0' }).waitFor({ timeout: 8000 });
    await page.locator('#operations-content li', { hasText: 'second.op' }).waitFor({ timeout: 8000 });
    assert.equal(await page.locator('#operations-content', { hasText: 'Could not read the operations' }).count(), 0);
    assert.equal(await page.locator('#health-content .alert-danger').count(), 0);
  });

  test('a Refresh given up on does not leave the old report as if current', async (t) => {
    const ctx = await openPanel(t, { books: { 'server.health': { result: HEALTH }, 'admin.logs.get': { result: { entries: [] } } } });
    const { page } = ctx;
    await page.clock.install();
    await ctx.goto('/health');
    await page.locator('#health-content .badge', { hasText: 'Healthy' }).waitFor();
    await page.getByText('No operations recorded.').waitFor();
    const held = heldAnswer();
    ctx.answer({ 'server.health': held.answer, 'admin.logs.get': { result: { entries: [ENTRY('read again')] } } });
    await page.getByTitle('Refresh').click();
    await held.arrived;
    // The Refresh's other call (the operations) is answered before the 10 s pass: only the held one is slow.
    await page.locator('#operations-content li', { hasText: 'read again' }).waitFor();
    await page.clock.runFor(10000);
    await page.locator('#rpc-notice').getByRole('button', { name: 'Cancel' }).click();
    await page.locator('#health-content .badge').waitFor({ state: 'detached' });
    assert.match(await page.locator('#health-content').textContent(), /Cancelled/);
    held.release({ result: HEALTH });
  });
});

// Runs Process on the detail of `alpha` with the books server answering `result`.
async function processWith(ctx, result) {
  ctx.answer({ ...COLLECTIONS, 'collections.process': { result } });
  await ctx.page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
  await (await openDialog(ctx.page)).getByRole('button', { name: 'Process', exact: true }).click();
  // The outcome of this run: the one before stays until the new call goes out.
  const outcome = ctx.page.locator('#collection-actions .alert', { hasText: result.message });
  await outcome.waitFor();
  return outcome;
}

describe('the colour of an outcome', () => {
  const cases = [
    ['completed', 'alert-success'], ['ok', 'alert-success'], ['success', 'alert-success'], ['done', 'alert-success'],
    ['skipped', 'alert-warning'], ['partial', 'alert-warning'], ['warning', 'alert-warning'],
    ['failed', 'alert-danger'], ['error', 'alert-danger'],
    ['processed', 'alert-secondary'], ['queued', 'alert-secondary'], ['SKIPPED', 'alert-secondary'],
  ];
  test('comes from the result\'s status, with its message shown; only success can be dismissed', async (t) => {
    const ctx = await openPanel(t, { books: COLLECTIONS });
    await ctx.goto('/collections');
    await ctx.page.locator('tr.coll-row').click();
    await ctx.page.locator('#collection-actions').waitFor();
    for (const [status, kind] of cases) {
      const message = `the books server says ${status}`;
      const outcome = await processWith(ctx, { name: 'alpha', status, message });
      const classes = (await outcome.getAttribute('class')).split(/\s+/);
      const colours = classes.filter((c) => /^alert-(success|warning|danger|secondary|info|primary|light|dark)$/.test(c));
      assert.deepEqual(colours, [kind], status);
      assert.ok((await outcome.textContent()).includes(message), `${status}: the message is shown`);
      const close = outcome.getByRole('button', { name: 'Close' });
      assert.equal(await close.count(), kind === 'alert-success' ? 1 : 0, `${status}: dismissible only when it succeeded`);
      if (kind === 'alert-success') {
        await close.click();
        await outcome.waitFor({ state: 'detached' });
      }
    }
  });

  test('the stand-in\'s skipped run is yellow with its reason, not a green "finished"', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    await ctx.books('collections.process', { name: 'larkspire_ops' });
    await ctx.goto('/collections');
    await page.locator('tr.coll-row', { hasText: 'larkspire_ops' }).click();
    await page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
    await (await openDialog(page)).getByRole('button', { name: 'Process', exact: true }).click();
    const outcome = page.locator('#collection-actions .alert');
    await outcome.waitFor();
    assert.ok((await outcome.getAttribute('class')).split(/\s+/).includes('alert-warning'), await outcome.getAttribute('class'));
    assert.match(await outcome.textContent(), /skipped/);
    assert.match(await outcome.textContent(), /already processed; force processes it again/);
    assert.doesNotMatch(await outcome.textContent(), /finished/);
  });
});

// Scrolls so that the bottom of `locator` sits at the bottom edge of the window, as
// when the operator has scrolled the page to bring it just into sight.
async function atWindowBottom(locator) {
  await locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    window.scrollBy({ top: box.bottom - window.innerHeight + 2, behavior: 'instant' });
  });
}

const inWindow = (locator) => locator.evaluate((element) => {
  const box = element.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0;
});

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

describe('outcomes and notices in view', () => {
  for (const [width, viewport] of [['1280x800', VIEWPORT], ['390 px', PHONE]]) {
    for (const action of ['Scan', 'Process']) {
      test(`${width}: the outcome of ${action} is brought into view; its slow notice covers none of the buttons`, async (t) => {
        const held = heldAnswer();
        const method = `collections.${action.toLowerCase()}`;
        const ctx = await openPanel(t, { viewport, books: { ...COLLECTIONS, [method]: held.answer } });
        const { page } = ctx;
        await page.clock.install();
        await ctx.goto('/collections');
        await page.locator('tr.coll-row').click();
        const buttons = page.locator('#collection-actions button');
        await buttons.first().waitFor();
        const button = page.locator('#collection-actions').getByRole('button', { name: action, exact: true });
        await atWindowBottom(button);
        await button.click();
        await (await openDialog(page)).getByRole('button', { name: action, exact: true }).click();
        await held.arrived;
        await page.clock.runFor(10000);
        const notice = page.locator('#rpc-notice .rpc-notice-item');
        await notice.first().waitFor();
        const noticeBox = await notice.first().boundingBox();
        for (const one of await buttons.all()) {
          const label = (await one.textContent()).trim();
          assert.ok(await inWindow(one), `${label} is in the window while the notice shows`);
          assert.ok(!overlaps(noticeBox, await one.boundingBox()), `the notice covers ${label}: ${JSON.stringify(noticeBox)}`);
        }
        held.release({ result: { status: 'completed' } });
        const outcome = page.locator('#collection-actions .alert');
        await outcome.waitFor();
        await page.waitForFunction(() => {
          const box = document.querySelector('#collection-actions .alert').getBoundingClientRect();
          return box.top >= 0 && box.bottom <= window.innerHeight;
        }, null, { timeout: 3000 }).catch(() => {});
        const box = await outcome.evaluate((e) => {
          const r = e.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, window: window.innerHeight };
        });
        assert.ok(box.top >= 0 && box.bottom <= box.window, `the outcome is in the window: ${JSON.stringify(box)}`);
      });
    }
  }
});
