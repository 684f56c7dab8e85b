// The Import page in Chromium, through the real panel and its proxy.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { openPanel } from './lib/harness.mjs';
import { tempDir } from '../e2e/lib/panel.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const NAMESPACES = [
  { name: 'larkspire', display_name: 'Larkspire Library' },
  { name: '<b>brindle</b>', display_name: '' },
  { name: 'plain' },
];
const STARTED = { result: { job_id: 'job-7', status: 'queued' } };
const URL_TYPED = ' https://git.example.com/org/repo.git ';

async function openImport(t, books) {
  const ctx = await openPanel(t, { books });
  await ctx.goto('/import');
  return ctx;
}

function listItems(page) {
  return page.locator('#namespaces-list .list-group-item').evaluateAll((items) => items.map((item) => [
    item.querySelector('strong').textContent, item.querySelector('span.text-muted.ms-2').textContent]));
}

async function fillForm(page, gitUrl = URL_TYPED, namespace = '  my ns ') {
  await page.fill('#git_url', gitUrl);
  await page.fill('#namespace', namespace);
}

// The `request` member as the browser wrote it, member order included.
function sentRequests(ctx) {
  return ctx.rpcRequests.filter((r) => r.method === 'importservice.start').map((r) => r.params);
}

describe('library list', () => {
  test('lists the namespaces in order, markup shown as text', async (t) => {
    const ctx = await openImport(t, { 'importservice.list_namespaces': { result: NAMESPACES } });
    await ctx.page.locator('#namespaces-list .list-group').waitFor();
    assert.deepEqual(await listItems(ctx.page), [
      ['larkspire', 'Larkspire Library'],
      ['<b>brindle</b>', ''],
      ['plain', ''],
    ]);
    assert.equal(await ctx.page.locator('#namespaces-list b').count(), 0);
    assert.deepEqual(ctx.calls('importservice.list_namespaces').map((c) => c.params), [{}]);
  });

  const lines = [
    ['an empty list', { result: [] }, 'No libraries available yet.'],
    ['an error with markup', { error: { code: -32011, message: 'no <b>index</b>' } },
      'Could not load namespaces: [-32011] no <b>index</b>'],
    // The proxy turns a null result into its own error before the page sees it.
    ['a null result', { result: null }, 'Could not load namespaces: [-32000] Backend unavailable'],
  ];
  for (const [what, answer, text] of lines) {
    test(`${what} shows the muted line "${text}"`, async (t) => {
      const ctx = await openImport(t, { 'importservice.list_namespaces': answer });
      const line = ctx.page.locator('#namespaces-list > p.text-muted');
      await line.waitFor();
      assert.equal(await line.textContent(), text);
      assert.equal(await line.locator('b').count(), 0);
    });
  }

  test('with the books server down: a muted line for the list, a red alert for the import', async (t) => {
    const dir = tempDir('vbi');
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const ctx = await openPanel(t, { booksSocket: join(dir, 'absent.sock') });
    await ctx.goto('/import');
    const line = ctx.page.locator('#namespaces-list > p.text-muted');
    await line.waitFor();
    assert.equal(await line.textContent(), 'Could not load namespaces: [-32000] Backend unavailable');
    assert.equal(await ctx.page.locator('#namespaces-list .alert').count(), 0);

    await fillForm(ctx.page);
    await ctx.page.click('#import-btn');
    const alert = ctx.page.locator('#import-alert .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'Import failed: [-32000] Backend unavailable');
    assert.equal(await ctx.page.locator('#import-btn').isEnabled(), true);
  });
});

describe('start', () => {
  const ticks = [
    { what: 'the served ticks', pull: true, pushAi: false },
    { what: 'pull unticked', pull: false, pushAi: false },
    { what: 'push_ai ticked', pull: true, pushAi: true },
  ];
  for (const { what, pull, pushAi } of ticks) {
    test(`sends the request in member order with ${what}, spaces kept and reset false`, async (t) => {
      const ctx = await openImport(t, { 'importservice.list_namespaces': { result: [] }, 'importservice.start': STARTED });
      await fillForm(ctx.page);
      await ctx.page.setChecked('#pull', pull);
      await ctx.page.setChecked('#push_ai', pushAi);
      await ctx.page.click('#import-btn');
      await ctx.page.locator('#import-alert .alert-success').waitFor();
      const expected = {
        source_type: 'git', git_url: URL_TYPED, namespace: '  my ns ', pull, reset: false, push_ai: pushAi,
      };
      const [sent] = sentRequests(ctx);
      assert.deepEqual(Object.keys(sent), ['request']);
      assert.deepEqual(Object.keys(sent.request), Object.keys(expected));
      assert.deepEqual(sent.request, expected);
      assert.deepEqual(ctx.calls('importservice.start').map((c) => c.params), [{ request: expected }]);
    });
  }

  test('the button is disabled while in flight; success shows the job and reloads the list', async (t) => {
    const ctx = await openImport(t, { 'importservice.list_namespaces': { result: NAMESPACES.slice(0, 1) } });
    await ctx.page.locator('#namespaces-list .list-group').waitFor();
    const start = heldAnswer();
    const reload = heldAnswer();
    ctx.answer({ 'importservice.start': start.answer, 'importservice.list_namespaces': reload.answer });
    await ctx.page.evaluate(() => {
      document.getElementById('import-alert').innerHTML = '<div id="earlier">earlier</div>';
    });

    await fillForm(ctx.page);
    await ctx.page.click('#import-btn');
    await start.arrived;
    const button = ctx.page.locator('#import-btn');
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.textContent(), 'Importing...');
    assert.equal(await button.locator('span.spinner-border.spinner-border-sm.me-1').count(), 1);
    assert.equal(await ctx.page.locator('#earlier').count(), 1, 'the alert area keeps what it showed');

    start.release({ result: { job_id: '<b>j-1</b>', status: 'running & "fine"' } });
    const alert = ctx.page.locator('#import-alert .alert.alert-success');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'Import started! Job ID: <b>j-1</b> (running & "fine")');
    await reload.arrived;
    assert.equal(await button.isEnabled(), true);
    assert.equal(await button.textContent(), 'Start Import');
    assert.equal(await button.locator('i.bi.bi-cloud-arrow-down.me-1').count(), 1);
    assert.deepEqual(await listItems(ctx.page), [['larkspire', 'Larkspire Library']], 'old list stays until the new one');

    reload.release({ result: [{ name: 'fresh', display_name: 'Fresh' }] });
    await ctx.page.locator('#namespaces-list strong', { hasText: 'fresh' }).waitFor();
    assert.deepEqual(await listItems(ctx.page), [['fresh', 'Fresh']]);
    assert.equal(await ctx.page.inputValue('#git_url'), URL_TYPED, 'the form keeps its values');
  });

  test('a failed start shows the message literally and brings the button back', async (t) => {
    const ctx = await openImport(t, {
      'importservice.list_namespaces': { result: [] },
      'importservice.start': { error: { code: -32020, message: 'repo <img src=x> not found' } },
    });
    await fillForm(ctx.page);
    await ctx.page.click('#import-btn');
    const alert = ctx.page.locator('#import-alert .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'Import failed: [-32020] repo <img src=x> not found');
    assert.equal(await alert.locator('img').count(), 0);
    assert.equal(await ctx.page.locator('#import-btn').textContent(), 'Start Import');
    assert.equal(await ctx.page.inputValue('#namespace'), '  my ns ');
    assert.equal(ctx.calls('importservice.list_namespaces').length, 1, 'no reload after a failed start');
  });

  for (const empty of ['git_url', 'namespace']) {
    test(`an empty ${empty} is refused by the browser and sends nothing`, async (t) => {
      const ctx = await openImport(t, { 'importservice.list_namespaces': { result: [] }, 'importservice.start': STARTED });
      await fillForm(ctx.page);
      await ctx.page.fill(`#${empty}`, '');
      await ctx.page.click('#import-btn');
      assert.equal(await ctx.page.locator(`#${empty}`).evaluate((el) => el.validity.valueMissing), true);
      // A valid submission afterwards is the first and only one that arrives.
      await fillForm(ctx.page, 'https://git.example.com/org/second.git', 'second');
      await ctx.page.click('#import-btn');
      await ctx.page.locator('#import-alert .alert-success').waitFor();
      assert.deepEqual(ctx.calls('importservice.start').map((c) => c.params.request.git_url),
        ['https://git.example.com/org/second.git']);
    });
  }
});
