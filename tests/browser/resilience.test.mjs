// The pages under a books server that is slow, stops answering, goes away
// and comes back, and under a panel that cannot be reached: what stays on
// screen, what the shared notice says, and how the page comes back by itself.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { openPanel } from './lib/harness.mjs';
import { tempDir } from '../e2e/lib/panel.mjs';
import { startFakeBooks } from '../e2e/lib/fake_books.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const DOWN = { error: { code: -32000, message: 'Backend unavailable' } };
const HEALTH = { status: 'ok', version: '1.0', uptime: 5, collections_count: 1, embedder_connected: true, start_time: 't0' };
const LIBRARY = (name) => ({ name, displayName: `${name} shelf`, bookCount: 1 });
const delayed = (ms, answer) => new Promise((resolve) => setTimeout(() => resolve(answer), ms));

const notice = (page) => page.locator('#rpc-notice');
const noticeItems = (page) => page.locator('#rpc-notice .rpc-notice-item').allTextContents();

// The browser's clock at each POST /rpc, by method: the page's own timers run
// on the same clock, so the pauses between tries can be read exactly. Also
// counts the answers the page has read, each taken in by the page's script
// before the next task.
function recordCallTimes() {
  window.__calls = [];
  window.__answersRead = 0;
  const original = window.fetch;
  window.fetch = async (url, init) => {
    if (url === '/rpc') window.__calls.push({ at: Date.now(), method: JSON.parse(init.body).method });
    const response = await original(url, init);
    const read = response.json.bind(response);
    response.json = () => read().finally(() => { window.__answersRead += 1; });
    return response;
  };
}

// The page's time then moves only when the test moves it.
async function pausedClock(page) {
  const start = new Date('2026-01-01T00:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1000));
}

describe('a slow books server', () => {
  test('each library card is drawn as its own answer arrives, in list order, under the list drawn first', async (t) => {
    const names = Array.from({ length: 20 }, (_, i) => `lib${String(i).padStart(2, '0')}`);
    const last = heldAnswer();
    const list = heldAnswer();
    const ctx = await openPanel(t, {
      books: {
        'libraries.list': list.answer,
        'libraries.get': (call) => (call.params.name === 'lib19'
          ? last.answer()
          : delayed(50, { result: { books: [{ name: `${call.params.name} book`, pageCount: 1 }] } })),
      },
    });
    await ctx.goto('/');
    await list.arrived;
    list.release({ result: { libraries: names.map(LIBRARY) } });
    await last.arrived;
    // Every card but the held one filled: their answers may come in any order.
    await ctx.page.locator('#libraries-content .book-row').nth(names.length - 2).waitFor();
    const state = await ctx.page.locator('#libraries-content .card').evaluateAll((all) => all.map((card) => [
      card.querySelector('h5').textContent,
      ...[...card.querySelector('tbody').rows].map((row) => [...row.cells].map((cell) => cell.textContent.trim()))]));
    assert.deepEqual(state, names.map((name) => [`${name} shelf`, name === 'lib19' ? ['Loading books...'] : [`${name} book`, '1', '0']]));
    assert.equal(await ctx.page.getByTitle('Refresh').getAttribute('aria-busy'), 'true', 'the load is still running');
    assert.deepEqual(ctx.rpcRequests.filter((r) => r.method === 'libraries.get').map((r) => r.params.name), names,
      'asked in list order, so the cards fill from the top');

    last.release({ result: { books: [{ name: 'last book', pageCount: 2 }] } });
    await ctx.page.locator('.book-row', { hasText: 'last book' }).waitFor();
    await ctx.page.waitForFunction(() => !document.querySelector('button[title="Refresh"]').hasAttribute('aria-busy'));
    assert.equal(await ctx.page.locator('#libraries-content .spinner-border').count(), 0);
  });

  test('through a real TCP bridge (6 connections per origin) the first cards fill while most are still loading', async (t) => {
    const names = Array.from({ length: 24 }, (_, i) => `lib${String(i).padStart(2, '0')}`);
    const ctx = await openPanel(t, {
      serveArgs: ['--assets', 'local'],
      books: {
        'libraries.list': { result: { libraries: names.map(LIBRARY) } },
        'libraries.get': (call) => delayed(400, { result: { books: [{ name: `${call.params.name} book`, pageCount: 1 }] } }),
      },
    });
    // The browser talks to a socket of its own here, so its limit per origin holds.
    const bridge = http.createServer((req, res) => {
      const upstream = http.request({ socketPath: ctx.panel.socket, method: req.method, path: req.url, headers: req.headers, agent: false },
        (answer) => { res.writeHead(answer.statusCode, answer.headers); answer.pipe(res); });
      req.pipe(upstream);
    });
    await new Promise((resolve) => bridge.listen(0, '127.0.0.1', resolve));
    t.after(() => new Promise((resolve) => { bridge.closeAllConnections(); bridge.close(resolve); }));
    const origin = `http://127.0.0.1:${bridge.address().port}`;
    await ctx.context.unroute('**/*');
    await ctx.context.route((url) => !url.href.startsWith(origin), (route) => route.abort());
    await ctx.context.addInitScript(() => {
      // The card filled first, and how many were still loading then, in the order the cards fill.
      window.__fills = [];
      new MutationObserver(() => {
        const cards = [...document.querySelectorAll('#libraries-content > .card')];
        for (const card of cards) {
          if (!card.dataset.seen && card.querySelector('.book-row')) {
            card.dataset.seen = '1';
            window.__fills.push([card.querySelector('h5').textContent, cards.filter((c) => c.querySelector('.spinner-border')).length]);
          }
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await ctx.page.goto(`${origin}/`);
    await ctx.page.waitForFunction((n) => window.__fills.length === n, names.length, { timeout: 15000 });
    const fills = await ctx.page.evaluate(() => window.__fills);
    assert.ok(fills[0][1] >= 12, `cards still loading when the first was filled: ${fills[0][1]}`);
    assert.deepEqual(fills.slice(0, 6).map(([title]) => title).sort(), names.slice(0, 6).map((n) => `${n} shelf`),
      'the first wave of answers fills the top cards');
  });

  test('a call unanswered for 10 s shows the notice; Cancel restores the control and the last content', async (t) => {
    const ctx = await openPanel(t, { books: { 'libraries.list': { result: { libraries: [LIBRARY('a')] } }, 'libraries.get': { result: { books: [] } } } });
    await pausedClock(ctx.page);
    await ctx.goto('/');
    await ctx.page.locator('#libraries-content .card').waitFor();
    await ctx.page.locator('#libraries-content .spinner-border').first().waitFor({ state: 'detached' });
    const before = await ctx.page.locator('#libraries-content').innerHTML();

    const held = heldAnswer();
    ctx.answer({ 'libraries.list': held.answer });
    await ctx.page.getByTitle('Refresh').click();
    await held.arrived;
    await ctx.page.clock.runFor(9900);
    assert.deepEqual(await noticeItems(ctx.page), [], 'nothing before 10 s');
    await ctx.page.clock.runFor(200);
    const slow = notice(ctx.page).locator('[data-notice="slow"]');
    await slow.waitFor();
    assert.match(await slow.textContent(), /^The books server has not answered yet\./);
    assert.equal(await notice(ctx.page).getAttribute('role'), 'status');

    await slow.getByRole('button', { name: 'Cancel' }).click();
    await ctx.page.waitForFunction(() => !document.querySelector('button[title="Refresh"]').hasAttribute('aria-busy'));
    assert.deepEqual(await noticeItems(ctx.page), []);
    assert.equal(await ctx.page.locator('#libraries-content').innerHTML(), before, 'the cards stay as they were');
    assert.equal(await ctx.page.evaluate(() => document.activeElement.title), 'Refresh', 'focus is back on the control');
    held.release({ result: { libraries: [] } });
  });

  test('Retry sends the call again and its answer is shown; the first one is given up', async (t) => {
    const first = heldAnswer();
    let calls = 0;
    const ctx = await openPanel(t, {
      books: {
        'server.health': () => (++calls === 1 ? first.answer() : { result: { ...HEALTH, version: 'second try' } }),
        'admin.logs.get': { result: { entries: [] } },
      },
    });
    await ctx.page.clock.install();
    await ctx.goto('/health');
    await first.arrived;
    // The page's other call (the recent operations) is answered before the 10 s pass: only the held one is slow.
    await ctx.page.getByText('No operations recorded.').waitFor();
    await ctx.page.clock.runFor(10000);
    await notice(ctx.page).getByRole('button', { name: 'Retry', exact: true }).click();
    await ctx.page.getByText('second try').waitFor();
    assert.deepEqual(await noticeItems(ctx.page), []);
    // The page's other call (the recent operations) goes out beside them.
    const health = ctx.rpcRequests.filter((r) => r.method === 'server.health').map((r) => r.id);
    assert.equal(health.length, 2, 'the call, then the one Retry sent');
    assert.ok(health[1] > health[0], `a new id for the second: ${health}`);
    first.release({ result: { ...HEALTH, version: 'first try' } });
    await ctx.page.evaluate(() => rpc('server.health', {}));
    assert.equal(await ctx.page.getByText('first try').count(), 0, 'the abandoned answer is never shown');
  });

  test('Cancel while nothing was loaded yet says so instead of spinning for ever', async (t) => {
    const held = heldAnswer();
    const ctx = await openPanel(t, { books: { 'server.health': held.answer } });
    await ctx.page.clock.install();
    await ctx.goto('/health');
    await held.arrived;
    await ctx.page.clock.runFor(10000);
    await notice(ctx.page).getByRole('button', { name: 'Cancel' }).click();
    await ctx.page.locator('#health-content > p.text-muted').waitFor();
    assert.equal(await ctx.page.locator('#health-content').textContent(), 'Cancelled: the books server had not answered.');
    assert.equal(await ctx.page.locator('#health-content .spinner-border').count(), 0);
  });

  test('Export: Stop waiting gives back the button and the last outcome', async (t) => {
    const EXPORTED = { collectionCount: 1, totalFiles: 2, destination: '/out', source: '/src', collections: [], errors: [] };
    const ctx = await openPanel(t, { books: { 'collections.exportToDir': { result: EXPORTED } } });
    await ctx.page.clock.install();
    await ctx.goto('/export');
    await ctx.page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await ctx.page.fill('#destination', '/out');
    await ctx.page.click('#export-btn');
    await ctx.page.locator('#export-alert .alert-success').waitFor();
    const outcome = await ctx.page.locator('#export-alert').innerHTML();

    const held = heldAnswer();
    ctx.answer({ 'collections.exportToDir': held.answer });
    await ctx.page.click('#export-btn');
    await held.arrived;
    assert.equal(await ctx.page.locator('#export-btn').textContent(), 'Exporting...');
    await ctx.page.clock.runFor(10000);
    await notice(ctx.page).getByRole('button', { name: 'Stop waiting' }).click();
    await ctx.page.locator('#export-btn', { hasText: /^Export$/ }).waitFor();
    assert.equal(await ctx.page.locator('#export-btn').isEnabled(), true);
    assert.equal(await ctx.page.locator('#export-alert').innerHTML(), outcome);
    assert.equal(await ctx.page.locator('#export-result').evaluate((el) => el.classList.contains('d-none')), false);
    // The live region takes its text a tick after it is emptied, so that a repeated text is read again.
    await ctx.page.waitForFunction((text) => document.getElementById('live-status').textContent === text,
      'Stopped waiting for the export; the books server may still carry it out.');
    held.release({ result: EXPORTED });
  });
});

describe('a books server that goes away and comes back', () => {
  test('Libraries keeps its cards, shows one notice, and restores itself when the server is back', async (t) => {
    const dir = tempDir('vbr');
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const socket = join(dir, 'books.sock');
    let books = await startFakeBooks(dir, {
      'libraries.list': { result: { libraries: [LIBRARY('old')] } },
      'libraries.get': { result: { books: [{ name: 'Old book', pageCount: 1 }] } },
    });
    t.after(() => books.close());
    const ctx = await openPanel(t, { booksSocket: socket });
    await ctx.goto('/');
    await ctx.page.locator('.book-row', { hasText: 'Old book' }).waitFor();
    const before = await ctx.page.locator('#libraries-content').innerHTML();

    await books.close();
    await ctx.page.getByTitle('Refresh').click();
    const unreachable = notice(ctx.page).locator('[data-notice="unreachable"]');
    await unreachable.waitFor();
    assert.match(await unreachable.textContent(), /^The books server cannot be reached\. Trying again/);
    assert.equal(await notice(ctx.page).locator('.rpc-notice-item').count(), 1, 'one notice');
    await ctx.page.waitForFunction(() => !document.querySelector('button[title="Refresh"]').hasAttribute('aria-busy'));
    assert.equal(await ctx.page.locator('#libraries-content').innerHTML(), before, 'what was shown is kept');
    assert.equal(await ctx.page.locator('.alert').count(), 0);

    books = await startFakeBooks(dir, {
      'server.health': { result: HEALTH },
      'libraries.list': { result: { libraries: [LIBRARY('new')] } },
      'libraries.get': { result: { books: [{ name: 'New book', pageCount: 2 }] } },
    });
    await ctx.page.locator('.book-row', { hasText: 'New book' }).waitFor({ timeout: 8000 });
    await unreachable.waitFor({ state: 'detached' });
    assert.equal(await ctx.page.getByText('old shelf').count(), 0);
  });

  test('the tries come after 1 s, then twice as long each time up to 30 s; one answer brings the page back', async (t) => {
    const ctx = await openPanel(t, { books: { 'collections.list': DOWN, 'server.health': DOWN } });
    await ctx.context.addInitScript(recordCallTimes);
    await pausedClock(ctx.page);
    await ctx.goto('/collections');
    const unreachable = notice(ctx.page).locator('[data-notice="unreachable"]');
    await unreachable.waitFor();
    assert.equal(await ctx.page.locator('#collections-content .alert-danger').textContent(), '[-32000] Backend unavailable',
      'nothing to keep yet: the first load shows the error');
    const pauses = [1, 2, 4, 8, 16, 30, 30];
    for (const [i, seconds] of pauses.entries()) {
      await unreachable.filter({ hasText: `next in ${seconds} s` }).waitFor();
      await ctx.page.clock.runFor(seconds * 1000);
      await ctx.page.waitForFunction((n) => window.__calls.length === n, i + 2);
      // The try's failure is taken in, so its next try is set: the notice reads the same before and after
      // when two pauses are alike (30 s, 30 s), and the last try must not find the server back below.
      await ctx.page.waitForFunction((n) => window.__answersRead === n, i + 2);
      if (i + 1 < pauses.length) await unreachable.filter({ hasText: `next in ${pauses[i + 1]} s` }).waitFor();
    }
    const calls = await ctx.page.evaluate(() => window.__calls);
    assert.deepEqual(calls.map((c) => c.method), ['collections.list', ...pauses.map(() => 'server.health')]);
    assert.deepEqual(calls.slice(1).map((c, i) => c.at - calls[i].at), pauses.map((s) => s * 1000));

    ctx.answer({ 'server.health': { result: HEALTH }, 'collections.list': { result: [{ name: 'back', page_count: 1 }] } });
    await notice(ctx.page).getByRole('button', { name: 'Retry now' }).click();
    await ctx.page.locator('tr.coll-row[data-name="back"]').waitFor();
    assert.deepEqual(await noticeItems(ctx.page), []);
    assert.equal(await ctx.page.locator('.alert').count(), 0);
  });

  test('Import, which has no refresh button, brings its library list back by itself', async (t) => {
    const ctx = await openPanel(t, { books: { 'importservice.list_namespaces': DOWN, 'server.health': DOWN } });
    await ctx.goto('/import');
    await ctx.page.locator('#namespaces-list > p.text-muted').waitFor();
    ctx.answer({ 'server.health': { result: HEALTH }, 'importservice.list_namespaces': { result: [{ name: 'ns', display_name: 'Back' }] } });
    await ctx.page.locator('#namespaces-list strong', { hasText: 'ns' }).waitFor({ timeout: 8000 });
    assert.deepEqual(await noticeItems(ctx.page), []);
  });
});

describe('which part cannot be reached', () => {
  test('a failing fetch names the panel, on Health and in the notice; the page returns with the panel', async (t) => {
    const ctx = await openPanel(t, { books: { 'server.health': { result: HEALTH } } });
    await ctx.page.route('**/rpc', (route) => route.abort('connectionrefused'));
    await ctx.goto('/health');
    const alert = ctx.page.locator('#health-content .alert-danger');
    await alert.waitFor();
    assert.equal(await alert.locator('p.text-muted').textContent(),
      'The panel itself cannot be reached: make sure vorn_books_ui is running and the page is served through it.');
    const unreachable = notice(ctx.page).locator('[data-notice="unreachable"]');
    assert.match(await unreachable.textContent(), /^The panel cannot be reached\./);

    await ctx.page.unroute('**/rpc');
    await ctx.page.locator('#health-content .card').waitFor({ timeout: 8000 });
    await unreachable.waitFor({ state: 'detached' });
  });

  test('"Backend unavailable" names the books server', async (t) => {
    const ctx = await openPanel(t, { books: { 'server.health': DOWN, 'admin.logs.get': DOWN } });
    await ctx.goto('/health');
    await ctx.page.locator('#health-content .alert-danger').waitFor();
    assert.equal(await ctx.page.locator('#health-content p.text-muted').textContent(), 'Make sure the Vorn Books server is running.');
    assert.match(await notice(ctx.page).textContent(), /^The books server cannot be reached\./);
  });
});
