// The Health page in Chromium, through the real panel and its proxy.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { openPanel } from './lib/harness.mjs';
import { tempDir } from '../e2e/lib/panel.mjs';
import { startFakeBooks } from '../e2e/lib/fake_books.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const HEALTH = {
  status: 'ok',
  version: '0.1.5',
  uptime: 3600,
  collections_count: 4,
  embedder_connected: true,
  start_time: '2024-05-01T10:00:00Z',
};

async function openHealth(t, health) {
  const ctx = await openPanel(t, { books: { 'server.health': { result: health } } });
  await ctx.goto('/health');
  await ctx.page.locator('#health-content .card').waitFor();
  return ctx;
}

function report(page) {
  return page.evaluate(() => {
    const content = document.getElementById('health-content');
    const badge = content.querySelector('h5.card-title .badge');
    const embedder = content.querySelector('tbody tr:nth-child(4) td:last-child > span');
    return {
      title: content.querySelector('h5.card-title').textContent,
      badge: { text: badge.textContent, className: badge.className },
      rows: [...content.querySelectorAll('table tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
      labelsMuted: [...content.querySelectorAll('tbody tr')].every((tr) => tr.cells[0].matches('th[scope="row"].text-muted')),
      embedder: { className: embedder.className, icon: embedder.querySelector('i').className },
      injected: content.querySelectorAll('.badge b').length,
    };
  });
}

describe('report', () => {
  test('shows every member, uptime in plain seconds', async (t) => {
    const ctx = await openHealth(t, HEALTH);
    const state = await report(ctx.page);
    assert.equal(state.title, 'Healthy Vorn Books Server');
    assert.deepEqual(state.rows, [
      ['Version', '0.1.5'],
      ['Uptime', '3600s'],
      ['Collections', '4'],
      ['Embedder', ' Connected'],
      ['Started', '2024-05-01T10:00:00Z'],
    ]);
    assert.ok(state.labelsMuted);
    assert.deepEqual(state.embedder, { className: 'text-success', icon: 'bi bi-check-circle' });
    assert.deepEqual(ctx.calls('server.health').map((c) => c.params), [{}]);
  });

  const statuses = [
    ['ok', 'Healthy', 'badge bg-success me-2'],
    ['healthy', 'Healthy', 'badge bg-success me-2'],
    ['OK', 'OK', 'badge bg-warning me-2'],
    ['Healthy', 'Healthy', 'badge bg-warning me-2'],
    ['degraded <b>now</b>', 'degraded <b>now</b>', 'badge bg-warning me-2'],
  ];
  for (const [status, text, className] of statuses) {
    test(`status ${JSON.stringify(status)} shows "${text}" as ${className}`, async (t) => {
      const ctx = await openHealth(t, { ...HEALTH, status });
      const state = await report(ctx.page);
      assert.deepEqual(state.badge, { text, className });
      assert.equal(state.injected, 0);
    });
  }

  const embedders = [['false', { embedder_connected: false }], ['missing', {}]];
  for (const [what, members] of embedders) {
    test(`embedder_connected ${what} shows "Disconnected" with the cross`, async (t) => {
      const { embedder_connected: _, ...rest } = HEALTH;
      const ctx = await openHealth(t, { ...rest, ...members });
      const state = await report(ctx.page);
      assert.deepEqual(state.rows[3], ['Embedder', ' Disconnected']);
      assert.deepEqual(state.embedder, { className: 'text-danger', icon: 'bi bi-x-circle' });
    });
  }

  test('refresh asks again and keeps the old report until the new one arrives', async (t) => {
    const ctx = await openHealth(t, HEALTH);
    const held = heldAnswer();
    ctx.answer({ 'server.health': held.answer });
    await ctx.page.click('h2 button[title="Refresh"]');
    await held.arrived;
    assert.equal((await report(ctx.page)).rows[1][1], '3600s');
    held.release({ result: { ...HEALTH, uptime: 3661, status: 'starting' } });
    await ctx.page.locator('#health-content .badge.bg-warning').waitFor();
    assert.equal((await report(ctx.page)).rows[1][1], '3661s');
    assert.equal(ctx.calls('server.health').length, 2);
  });
});

describe('failure', () => {
  test('a books server error is shown literally in the "Connection failed:" alert', async (t) => {
    const ctx = await openPanel(t, {
      books: { 'server.health': { error: { code: -32603, message: 'store <b>locked</b>' } } },
    });
    await ctx.goto('/health');
    const alert = ctx.page.locator('#health-content .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.locator('strong').textContent(), 'Connection failed:');
    assert.equal(await alert.locator('b').count(), 0);
    assert.match(await alert.textContent(), /^Connection failed: \[-32603\] store <b>locked<\/b>/);
  });

  test('the books server down shows the alert with the hint; a refresh after it is back shows the report', async (t) => {
    const dir = tempDir('vbh');
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const ctx = await openPanel(t, { booksSocket: join(dir, 'books.sock') });
    await ctx.goto('/health');
    const alert = ctx.page.locator('#health-content .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.locator('i.bi.bi-exclamation-triangle.me-2').count(), 1);
    assert.equal(await alert.locator('strong').textContent(), 'Connection failed:');
    assert.equal(await alert.locator('p.text-muted').textContent(), 'Make sure the Vorn Books server is running.');
    assert.equal(await alert.textContent(),
      'Connection failed: [-32000] Backend unavailableMake sure the Vorn Books server is running.');

    const books = await startFakeBooks(dir, { 'server.health': { result: HEALTH } });
    t.after(() => books.close());
    await ctx.page.click('h2 button[title="Refresh"]');
    await ctx.page.locator('#health-content .card').waitFor();
    assert.equal((await report(ctx.page)).title, 'Healthy Vorn Books Server');
    assert.equal(await ctx.page.locator('#health-content .alert').count(), 0);
  });
});
