// The Export page in Chromium, through the real panel and its proxy.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { openPanel } from './lib/harness.mjs';
import { tempDir } from '../e2e/lib/panel.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const RESULT = {
  collectionCount: 2,
  totalFiles: 17,
  destination: '/srv/out/<dest>',
  source: 'https://git.example.com/org/repo.git',
  collections: [{ name: 'alpha', files: 10 }, { name: '<b>beta</b>', files: 7 }],
  errors: ['beta/<img src=x>: unreadable', 'gamma: skipped'],
};
const EXPORTED = { result: RESULT };

async function openExport(t, books = {}) {
  const ctx = await openPanel(t, { books });
  await ctx.goto('/export');
  return ctx;
}

function isHidden(page, selector) {
  return page.locator(selector).evaluate((el) => el.classList.contains('d-none'));
}

function exportCalls(ctx) {
  return ctx.rpcRequests.filter((r) => r.method === 'collections.exportToDir').map((r) => r.params);
}

async function submit(page) {
  await page.click('#export-btn');
  await page.locator('#export-alert .alert').waitFor();
}

// The result card as the text of each summary line, table row and error.
function resultState(page) {
  return page.evaluate(() => {
    const card = document.querySelector('#export-result-content .card .card-body');
    return {
      lines: [...card.querySelectorAll(':scope > div.mb-2, :scope > div.mb-3')].map((d) => d.textContent),
      rows: [...card.querySelectorAll('table tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
      head: [...card.querySelectorAll('table thead th')].map((th) => th.textContent),
      errors: [...card.querySelectorAll('.mt-2 ul.text-danger li')].map((li) => li.textContent),
      errorsLabel: card.querySelector('.mt-2 strong')?.textContent,
      injected: card.querySelectorAll('b, img').length,
    };
  });
}

describe('form', () => {
  test('opens with the form only and makes no call', async (t) => {
    const ctx = await openExport(t, { 'collections.exportToDir': EXPORTED });
    assert.equal(await isHidden(ctx.page, '#git-input'), false);
    assert.equal(await isHidden(ctx.page, '#path-input'), true);
    assert.equal(await isHidden(ctx.page, '#export-result'), true);
    await ctx.page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await ctx.page.fill('#destination', '/out');
    await submit(ctx.page);
    assert.deepEqual(ctx.rpcRequests.map((r) => [r.id, r.method]), [[101, 'collections.exportToDir']],
      'the submission is the first call of the page');
  });

  test('the source switch shows one block at a time and keeps what was typed', async (t) => {
    const ctx = await openExport(t);
    await ctx.page.fill('#git_url', 'https://git.example.com/org/kept.git');
    await ctx.page.click('label[for="src_path"]');
    assert.deepEqual([await isHidden(ctx.page, '#git-input'), await isHidden(ctx.page, '#path-input')], [true, false]);
    await ctx.page.click('label[for="src_git"]');
    assert.deepEqual([await isHidden(ctx.page, '#git-input'), await isHidden(ctx.page, '#path-input')], [false, true]);
    assert.equal(await ctx.page.inputValue('#git_url'), 'https://git.example.com/org/kept.git');
  });

  const sources = [
    { what: 'a git URL', pick: 'src_git', reset: true, pull: true,
      expected: { destination: ' /out dir ', pull: true, reset: true, gitUrl: ' https://git.example.com/org/repo.git ' } },
    { what: 'a local path (the git URL filled too)', pick: 'src_path', reset: false, pull: false,
      expected: { destination: ' /out dir ', pull: false, reset: false, path: ' /srv/collections ' } },
    // A field of only spaces counts as filled; a Git URL of only spaces is none (trust_forms).
    { what: 'a path of only spaces', pick: 'src_path', reset: false, pull: true, path: '   ',
      expected: { destination: ' /out dir ', pull: true, reset: false, path: '   ' } },
  ];
  for (const { what, pick, reset, pull, gitUrl, path, expected } of sources) {
    test(`sends exactly the params for ${what}, in member order`, async (t) => {
      const ctx = await openExport(t, { 'collections.exportToDir': EXPORTED });
      await ctx.page.fill('#git_url', gitUrl ?? ' https://git.example.com/org/repo.git ');
      await ctx.page.click('label[for="src_path"]');
      await ctx.page.fill('#source_path', path ?? ' /srv/collections ');
      await ctx.page.click(`label[for="${pick}"]`);
      await ctx.page.fill('#destination', ' /out dir ');
      await ctx.page.setChecked('#pull', pull);
      await ctx.page.setChecked('#reset', reset);
      await submit(ctx.page);
      const [sent] = exportCalls(ctx);
      assert.deepEqual(Object.keys(sent), Object.keys(expected));
      assert.deepEqual(sent, expected);
      assert.deepEqual(ctx.calls('collections.exportToDir').map((c) => c.params), [expected]);
    });
  }

  const required = [
    { pick: 'src_git', message: 'Export failed: Git URL is required' },
    { pick: 'src_path', message: 'Export failed: Source path is required' },
  ];
  for (const { pick, message } of required) {
    test(`an empty source field of ${pick} fails with "${message}" and sends nothing`, async (t) => {
      const ctx = await openExport(t, { 'collections.exportToDir': EXPORTED });
      await ctx.page.click(`label[for="${pick}"]`);
      await ctx.page.fill('#destination', '/out');
      await submit(ctx.page);
      const alert = ctx.page.locator('#export-alert .alert.alert-danger');
      assert.equal(await alert.textContent(), message);
      assert.equal(await isHidden(ctx.page, '#export-result'), true);
      assert.equal(await ctx.page.locator('#export-btn').textContent(), 'Export');
      assert.equal(await ctx.page.locator('#export-btn').isEnabled(), true);
      // The next, valid submission is the first call that arrives.
      await ctx.page.fill(pick === 'src_git' ? '#git_url' : '#source_path', pick === 'src_git' ? 'https://git.example.com/filled.git' : 'filled');
      await ctx.page.click('#export-btn');
      await ctx.page.locator('#export-alert .alert-success').waitFor();
      assert.equal(exportCalls(ctx).length, 1);
      assert.equal(ctx.calls('collections.exportToDir').length, 1);
    });
  }

  test('an empty destination is refused by the browser', async (t) => {
    const ctx = await openExport(t, { 'collections.exportToDir': EXPORTED });
    await ctx.page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await ctx.page.click('#export-btn');
    assert.equal(await ctx.page.locator('#destination').evaluate((el) => el.validity.valueMissing), true);
    assert.equal(await ctx.page.locator('#export-alert').innerHTML(), '');
    assert.equal(await ctx.page.locator('#export-btn').isEnabled(), true);
  });
});

describe('result', () => {
  test('shows the counts, the details as the server reports them, and its errors, all as text', async (t) => {
    const ctx = await openExport(t, { 'collections.exportToDir': EXPORTED });
    await ctx.page.fill('#git_url', 'https://git.example.com/org/typed.git');
    await ctx.page.fill('#destination', '/typed');
    await submit(ctx.page);
    assert.equal(await ctx.page.locator('#export-alert .alert.alert-success').textContent(),
      'Export complete: 2 collection(s), 17 file(s) exported.');
    assert.equal(await isHidden(ctx.page, '#export-result'), false);
    assert.deepEqual(await resultState(ctx.page), {
      lines: [
        'Destination: /srv/out/<dest>',
        'Source: https://git.example.com/org/repo.git',
        'Total files: 17',
      ],
      head: ['Collection', 'Files'],
      rows: [['alpha', '10'], ['<b>beta</b>', '7']],
      errors: ['beta/<img src=x>: unreadable', 'gamma: skipped'],
      errorsLabel: 'Errors:',
      injected: 0,
    });
  });

  test('no collections and no errors: the three summary lines only', async (t) => {
    const ctx = await openExport(t, {
      'collections.exportToDir': { result: { ...RESULT, collectionCount: 0, totalFiles: 0, collections: [], errors: [] } },
    });
    await ctx.page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await ctx.page.fill('#destination', '/out');
    await submit(ctx.page);
    const state = await resultState(ctx.page);
    assert.equal(state.lines.length, 3);
    assert.deepEqual([state.head, state.errors, state.errorsLabel], [[], [], undefined]);
  });

  test('a second submission clears the first outcome at once; its failure leaves the result hidden', async (t) => {
    const ctx = await openExport(t, { 'collections.exportToDir': EXPORTED });
    await ctx.page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await ctx.page.fill('#destination', '/out');
    await submit(ctx.page);
    assert.equal(await isHidden(ctx.page, '#export-result'), false);

    const held = heldAnswer();
    ctx.answer({ 'collections.exportToDir': held.answer });
    await ctx.page.click('#export-btn');
    await held.arrived;
    assert.equal(await ctx.page.locator('#export-alert').innerHTML(), '');
    assert.equal(await isHidden(ctx.page, '#export-result'), true);
    const button = ctx.page.locator('#export-btn');
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.textContent(), 'Exporting...');
    assert.equal(await button.locator('span.spinner-border.spinner-border-sm.me-1').count(), 1);

    held.release({ error: { code: -32030, message: 'disk <full> & "gone"' } });
    const alert = ctx.page.locator('#export-alert .alert.alert-danger');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'Export failed: [-32030] disk <full> & "gone"');
    assert.equal(await isHidden(ctx.page, '#export-result'), true);
    assert.equal(await button.isEnabled(), true);
    assert.equal(await button.textContent(), 'Export');
    assert.equal(await button.locator('i.bi.bi-box-arrow-up.me-1').count(), 1);
    assert.equal(await ctx.page.inputValue('#destination'), '/out', 'the form keeps its values');
  });

  test('the books server down shows the proxy error', async (t) => {
    const dir = tempDir('vbe');
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const ctx = await openPanel(t, { booksSocket: join(dir, 'absent.sock') });
    await ctx.goto('/export');
    await ctx.page.fill('#git_url', 'https://git.example.com/org/repo.git');
    await ctx.page.fill('#destination', '/out');
    await submit(ctx.page);
    assert.equal(await ctx.page.locator('#export-alert .alert.alert-danger').textContent(),
      'Export failed: [-32000] Backend unavailable');
  });
});
