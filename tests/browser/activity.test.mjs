// The navbar's Activity: every action the operator started in this browser
// tab, on any page, with its state and outcome, kept across page changes and
// reloads. Against the real panel in front of the real books stand-in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { SHOTS_DIR, openPanel } from './lib/harness.mjs';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, holdCalls, openDialog, openOnStandin, seriousViolations, until,
} from './lib/standin_pages.mjs';

// Every text the polite live region is given, in order.
function recordAnnouncements() {
  window.__announced = [];
  new MutationObserver((records) => {
    for (const record of records) {
      const node = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
      const region = node?.closest('#live-status');
      if (region?.textContent) window.__announced.push(region.textContent);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const announced = (page, pattern) => page.evaluate((source) => window.__announced.some((text) => new RegExp(source).test(text)),
  pattern.source);

async function openRecorded(t, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.context.addInitScript(recordAnnouncements);
  return ctx;
}

const toggle = (page) => page.locator('#activity-toggle');
const panel = (page) => page.locator('#activity-panel');

async function openActivity(page) {
  await toggle(page).click();
  await panel(page).locator('.offcanvas-body').waitFor();
  await page.waitForFunction(() => document.getElementById('activity-panel').classList.contains('show')
    && document.getElementById('activity-panel').contains(document.activeElement));
}

async function closeActivity(page) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#activity-panel.show, .offcanvas-backdrop'));
}

// Each entry of the list as the operator reads it.
function entries(page) {
  return page.locator('#activity-list > li').evaluateAll((items) => items.map((item) => {
    const text = (selector) => item.querySelector(selector)?.textContent.trim() ?? null;
    return {
      method: text('.activity-method'),
      name: text('.activity-name'),
      state: text('.activity-state'),
      message: text('.activity-message'),
      job: text('.activity-job code bdi'),
      link: item.querySelector('a.activity-link')?.getAttribute('href') ?? null,
      when: item.querySelector('time')?.getAttribute('datetime') ?? null,
      where: text('.activity-when'),
    };
  }));
}

async function runningCount(page) {
  const badge = page.locator('#activity-count');
  return (await badge.isVisible()) ? Number((await badge.textContent()).replace(/\D/g, '')) : 0;
}

async function openCollection(ctx, name) {
  await ctx.goto('/collections');
  await ctx.page.locator('tr.coll-row', { hasText: name }).click();
  await ctx.page.locator('#collection-actions').waitFor();
}

// Presses the detail's Process and its dialog's Process.
async function startProcess(page) {
  await page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
  await (await openDialog(page)).getByRole('button', { name: 'Process', exact: true }).click();
  await dialogClosed(page);
}

describe('the list of what was started', () => {
  test('an action on Collections is listed with its outcome on Health, after a page change and a reload', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    await openCollection(ctx, 'larkspire_ops');
    const started = Date.now();
    await startProcess(page);
    await page.locator('#collection-actions .alert').waitFor();

    await ctx.goto('/health');
    await page.locator('#health-content .card').waitFor();
    for (const step of ['after a page change', 'after a reload']) {
      await openActivity(page);
      const [entry, ...rest] = await entries(page);
      assert.deepEqual(rest, [], step);
      assert.deepEqual({ ...entry, when: null, where: null, message: null }, {
        method: 'collections.process', name: 'larkspire_ops', state: 'Done', message: null, job: null,
        link: '/collections#collection=larkspire_ops', when: null, where: null,
      }, step);
      assert.match(entry.where, /, on Collections$/);
      // The result's first plain members, as the stand-in answered them.
      assert.match(entry.message, /^\w+: [^,]+(, \w+: [^,]+){0,2}$/);
      assert.match(entry.message, /name: larkspire_ops/);
      assert.ok(Math.abs(Date.parse(entry.when) - started) < 60000, `${entry.when} is when it started`);
      await closeActivity(page);
      if (step === 'after a page change') await page.reload();
    }

    await openActivity(page);
    await panel(page).locator('a.activity-link').click();
    await page.locator('#collection-detail .card', { hasText: 'larkspire_ops' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/collections');
  });

  test('failed, with the server\'s message; an import with its job id and a link to its library', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    await openCollection(ctx, 'shared_glossary');
    await ctx.books('collections.remove', { name: 'shared_glossary' });
    await startProcess(page);
    await page.locator('#collection-actions .alert-danger').waitFor();
    await until(() => announced(page, /^collections\.process shared_glossary: failed$/), 'a failure announced');

    await ctx.goto('/import');
    await page.fill('#git_url', 'https://git.example.org/org/notes.git');
    await page.fill('#namespace', 'larkspire');
    await page.click('#import-btn');
    await page.locator('#import-alert .alert:not(.alert-danger)').waitFor();

    await openActivity(page);
    const [imported, failed] = await entries(page);
    assert.equal(failed.state, 'Failed');
    assert.match(failed.message, /\[-32004\] Collection not found: shared_glossary/);
    assert.deepEqual([imported.method, imported.name, imported.state, imported.job, imported.link],
      ['importservice.start', 'larkspire', 'Done', 'import-1', '/#library=larkspire']);
    await until(() => announced(page, /^importservice\.start larkspire: done$/), 'the end announced');
  });

  test('the count of what runs, in the navbar; an action left running is "not waited for" after a reload', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    await openCollection(ctx, 'larkspire_ops');
    assert.equal(await runningCount(page), 0);
    const held = await holdCalls(page, 'collections.process');
    await startProcess(page);
    await held.arrived;
    await until(async () => (await runningCount(page)) === 1, 'one running');
    await page.locator('tr.coll-row', { hasText: 'larkspire_reference' }).click();
    await page.locator('#collection-detail .card', { hasText: 'larkspire_reference' }).waitFor();
    await page.locator('#collection-actions').waitFor();
    await startProcess(page);
    await until(async () => (await runningCount(page)) === 2, 'two running');
    assert.match(await toggle(page).getAttribute('aria-label') ?? await toggle(page).textContent(), /2 running/);

    await openActivity(page);
    assert.deepEqual((await entries(page)).map((e) => [e.name, e.state]),
      [['larkspire_reference', 'Running'], ['larkspire_ops', 'Running']]);
    await panel(page).getByRole('link', { name: 'Open larkspire_ops' }).focus();
    held.release();
    await until(async () => (await runningCount(page)) === 0, 'none running');
    await until(async () => (await entries(page)).every((e) => e.state === 'Done'), 'the list brought up to date while open');
    assert.equal(await focusedText(page), 'Open larkspire_ops', 'the focus stays on the link it was on');
    for (const name of ['larkspire_ops', 'larkspire_reference']) {
      await until(() => announced(page, new RegExp(`^collections\\.process ${name}: done$`)), `the end of ${name} announced`);
    }
    await closeActivity(page);

    const again = await holdCalls(page, 'collections.process');
    await startProcess(page);
    await again.arrived;
    await until(async () => (await runningCount(page)) === 1, 'running again');
    await page.reload();
    await page.locator('tr.coll-row').first().waitFor();
    assert.equal(await runningCount(page), 0, 'a page sees only what it waits for');
    await openActivity(page);
    const [left] = await entries(page);
    assert.equal(left.state, 'Not waited for');
    assert.match(await panel(page).locator('#activity-list > li').first().textContent(), /may still run on the books server/);
    assert.equal(ctx.sent('collections.process').length, 2, 'the reload sends nothing again');
    assert.deepEqual(await ctx.operations(), ['collections.process', 'collections.process']);
  });

  test('a call on the Methods page is listed when it may change something; a read is not', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    const form = page.locator('#method-form');
    await ctx.goto('/methods#method=collections.get');
    await page.locator('#method-title', { hasText: 'collections.get' }).waitFor();
    await form.getByLabel('name', { exact: true }).fill('larkspire_ops');
    await form.getByRole('button', { name: 'Call', exact: true }).click();
    await page.locator('#method-answer .json-view').waitFor();

    await ctx.goto('/methods#method=collections.remove');
    await page.locator('#method-title', { hasText: 'collections.remove' }).waitFor();
    await form.getByLabel('name', { exact: true }).fill('no_such');
    await form.getByRole('button', { name: 'Call', exact: true }).click();
    await (await openDialog(page)).getByRole('button', { name: 'Call', exact: true }).click();
    await page.locator('#method-answer .alert-danger').waitFor();
    await openActivity(page);
    const listed = await entries(page);
    assert.deepEqual(listed.map((e) => [e.method, e.name, e.state, e.link]),
      [['collections.remove', 'no_such', 'Failed', '/collections#collection=no_such']]);
    assert.equal(listed[0].message, '[-32004] Collection not found: no_such');
  });

  test('Cancel on the call\'s notice: not waited for, and the Methods page says the server may still run it', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    await ctx.goto('/methods#method=collections.process');
    await page.locator('#method-title', { hasText: 'collections.process' }).waitFor();
    await page.locator('#method-form').getByLabel('name', { exact: true }).fill('larkspire_ops');
    const held = await holdCalls(page, 'collections.process');
    await page.locator('#method-form').getByRole('button', { name: 'Call', exact: true }).click();
    await (await openDialog(page)).getByRole('button', { name: 'Call', exact: true }).click();
    await held.arrived;
    // The notice comes once the call has waited past the call's limit; a
    // write's notice may offer only to stop waiting.
    const cancel = page.locator('#rpc-notice').getByRole('button', { name: /^(Cancel|Stop waiting)$/ });
    await cancel.waitFor({ timeout: 30000 });
    await cancel.click();
    await page.locator('#method-answer .alert-warning', { hasText: 'the books server may still run the call' }).waitFor();
    await openActivity(page);
    const [entry] = await entries(page);
    assert.deepEqual([entry.method, entry.name, entry.state], ['collections.process', 'larkspire_ops', 'Not waited for']);
    assert.match(entry.where, /, on Methods$/);
    held.release();
  });

  test('"Clear list" asks, then forgets every entry and sends nothing', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    await openCollection(ctx, 'larkspire_ops');
    await startProcess(page);
    await page.locator('#collection-actions .alert').waitFor();
    await openActivity(page);
    const sent = ctx.rpcRequests.length;
    const clear = panel(page).getByRole('button', { name: 'Clear list' });

    await clear.click();
    await panel(page).getByText('Forget the 1 entry of this list?').waitFor();
    await panel(page).getByRole('button', { name: 'Cancel', exact: true }).click();
    assert.equal(await focusedText(page), 'Clear list');
    assert.equal((await entries(page)).length, 1, 'Cancel keeps the list');

    await clear.click();
    await panel(page).getByRole('button', { name: 'Clear', exact: true }).click();
    await panel(page).getByText('Nothing started yet in this tab.').waitFor();
    assert.deepEqual(await entries(page), []);
    assert.equal(ctx.rpcRequests.length, sent, 'nothing was sent');
    await closeActivity(page);
    await page.reload();
    await page.locator('tr.coll-row').first().waitFor();
    await openActivity(page);
    assert.deepEqual(await entries(page), [], 'forgotten for good');
  });
});

// A list as a long session leaves it: every state, and the server's texts with markup.
function storedList() {
  const hostile = '<img src=x onerror="window.__hit=1">';
  const entry = (n, state, more = {}) => ({
    id: `seed-${n}`, method: 'collections.process', name: `collection_${n}`, page: '/collections',
    link: `/collections#collection=collection_${n}`, started: new Date(Date.UTC(2027, 0, 3, 18, n)).toISOString(),
    state, message: `Processing of collection_${n} finished.`, ...more,
  });
  return [
    entry(1, 'unwaited', { message: null }),
    entry(2, 'failed', { name: hostile, message: `[-32004] Collection not found: ${hostile}` }),
    entry(3, 'warning', { message: 'Export complete with 2 error(s).' }),
    entry(4, 'done', { method: 'importservice.start', name: 'larkspire', link: '/#library=larkspire', job: `import-${hostile}` }),
    entry(5, 'done', { name: `collection-${'x'.repeat(90)}-end` }),
  ];
}

describe('Activity for every user', () => {
  test('keyboard: the toggle opens the panel, Tab stays inside, Escape closes it and gives the focus back', async (t) => {
    const ctx = await openRecorded(t);
    const { page } = ctx;
    await ctx.goto('/health');
    await page.locator('#health-content .card').waitFor();
    await toggle(page).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('activity-panel').contains(document.activeElement));
    assert.equal(await panel(page).getAttribute('role'), 'dialog');
    assert.equal(await page.locator(`#${await panel(page).getAttribute('aria-labelledby')}`).textContent(), 'Activity');
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await panel(page).evaluate((p) => p.contains(document.activeElement)), `Tab ${i + 1} stays in the panel`);
    }
    await closeActivity(page);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'activity-toggle');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.getElementById('activity-panel').contains(document.activeElement));
    await panel(page).getByRole('button', { name: 'Close' }).click();
    await page.waitForFunction(() => document.activeElement.id === 'activity-toggle');
  });

  test('axe-core with every state and hostile names, 1280 and 390 px, both themes; nothing runs from the list', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openRecorded(t, { viewport, theme });
        await ctx.context.addInitScript((list) => {
          if (!sessionStorage.getItem('vorn-activity')) sessionStorage.setItem('vorn-activity', JSON.stringify(list));
        }, storedList());
        const { page } = ctx;
        await openCollection(ctx, 'larkspire_ops');
        const held = await holdCalls(page, 'collections.process');
        await startProcess(page);
        await held.arrived;
        assert.deepEqual(await seriousViolations(page), [], `navbar with a count ${width} ${theme}`);
        await openActivity(page);
        const shown = await entries(page);
        assert.deepEqual(shown.map((e) => e.state), ['Running', 'Not waited for', 'Failed', 'Warning', 'Done', 'Done']);
        assert.equal(shown[2].name, '<img src=x onerror="window.__hit=1">');
        assert.equal(await page.locator('#activity-panel img').count(), 0);
        assert.deepEqual(await seriousViolations(page), [], `panel ${width} ${theme}`);
        const wide = await panel(page).evaluate((p) => p.scrollWidth - p.clientWidth);
        assert.equal(wide, 0, `the panel does not scroll sideways (${width})`);
        // The window only: the panel stands over the first screen.
        mkdirSync(SHOTS_DIR, { recursive: true });
        await page.screenshot({ path: join(SHOTS_DIR, `activity-${width}-${theme}.png`) });
        held.release();
        await until(async () => (await runningCount(page)) === 0, 'done');
        assert.equal(await page.evaluate(() => window.__hit), undefined);
        await ctx.close();
      }
    }
  });

  test('without session storage the list still works for the page', async (t) => {
    const ctx = await openPanel(t, { books: {
      'collections.list': { result: [{ name: 'alpha', page_count: 1 }] },
      'collections.get': { result: { name: 'alpha', page_count: 1, path: '/srv/alpha' } },
      'collections.process': { result: { status: 'processed' } },
    } });
    await ctx.context.addInitScript(() => {
      Object.defineProperty(window, 'sessionStorage', { get() { throw new DOMException('blocked', 'SecurityError'); } });
    });
    await openCollection(ctx, 'alpha');
    await startProcess(ctx.page);
    await ctx.page.locator('#collection-actions .alert').waitFor();
    await openActivity(ctx.page);
    assert.deepEqual((await entries(ctx.page)).map((e) => [e.method, e.name, e.state]), [['collections.process', 'alpha', 'Done']]);
    assert.deepEqual(ctx.pageErrors, []);
  });
});

