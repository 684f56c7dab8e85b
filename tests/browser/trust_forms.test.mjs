// Forms: a Git URL that is none is refused before any call, with the reason
// under the field; a dialog takes what the operator types in its first field;
// rows that open a detail say so (their name is a button).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS_DIR, openPanel } from './lib/harness.mjs';
import { PHONE, openDialog, dialogClosed, seriousViolations } from './lib/standin_pages.mjs';
import { heldAnswer } from '../e2e/lib/held_answer.mjs';

const REFUSED = ['not a url', 'ftp://git.example.com/org/repo.git', 'https://', 'org/repo.git', 'git@git.example.com', 'C:\\repo'];
const ACCEPTED = [
  'https://git.example.com/org/repo.git', 'http://git.example.com/repo', 'ssh://git@git.example.com/org/repo.git',
  'git://git.example.com/repo.git', 'file:///srv/git/repo.git', 'git@git.example.com:org/repo.git', '/srv/git/repo.git',
  ' https://git.example.com/org/spaced.git ',
];

// The field is marked invalid, has the focus, and the text it is described by
// stands below it on screen and gives the reason.
async function assertRefusedAt(page, field, value) {
  assert.equal(await field.getAttribute('aria-invalid'), 'true', `${value}: marked invalid`);
  assert.ok(await field.evaluate((e) => e === document.activeElement), `${value}: the focus is on the field`);
  const reason = await field.evaluate((input) => {
    const described = (input.getAttribute('aria-describedby') ?? '').split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean);
    const below = described.find((e) => /Git URL/.test(e.textContent) && e.getBoundingClientRect().top >= input.getBoundingClientRect().bottom
      && e.getBoundingClientRect().height > 0 && e.closest('.mb-3, .mb-1') === input.closest('.mb-3, .mb-1'));
    return below?.textContent.trim() ?? null;
  });
  assert.ok(reason, `${value}: a reason under the field`);
  return reason;
}

describe('a Git URL that is none is refused before any call', () => {
  test('Import: each refused value sends nothing and says why under the field; each accepted one is sent as typed', async (t) => {
    const ctx = await openPanel(t, { books: {
      'importservice.list_namespaces': { result: [] },
      'importservice.start': { result: { job_id: 'j', status: 'queued' } },
    } });
    const { page } = ctx;
    await ctx.goto('/import');
    const field = page.locator('#git_url');
    await page.fill('#namespace', 'ns');
    for (const value of REFUSED) {
      await field.fill(value);
      await page.click('#import-btn');
      await assertRefusedAt(page, field, value);
    }
    assert.deepEqual(ctx.calls('importservice.start'), [], 'nothing was sent');
    for (const value of ACCEPTED) {
      await field.fill(value);
      await page.click('#import-btn');
      await page.waitForFunction((n) => document.querySelectorAll('#import-alert .alert-success').length === 1
        && document.getElementById('import-btn').getAttribute('aria-disabled') !== 'true', null);
      assert.equal(await field.getAttribute('aria-invalid'), null, `${value}: accepted`);
      await page.evaluate(() => { document.getElementById('import-alert').innerHTML = ''; });
    }
    assert.deepEqual(ctx.calls('importservice.start').map((c) => c.params.request.git_url), ACCEPTED);
  });

  test('Export and Add collection refuse "not a url" the same way', async (t) => {
    const ctx = await openPanel(t, { books: {
      'collections.list': { result: [] },
      'collections.exportToDir': { result: { collectionCount: 0, totalFiles: 0, destination: '/out', source: 's', collections: [], errors: [] } },
    } });
    const { page } = ctx;
    await ctx.goto('/export');
    await page.fill('#git_url', 'not a url');
    await page.fill('#destination', '/out');
    await page.click('#export-btn');
    const reason = await assertRefusedAt(page, page.locator('#git_url'), 'export');
    assert.equal(await page.locator('#export-alert .alert-danger').textContent(), `Export failed: ${reason}`);
    assert.deepEqual(ctx.calls('collections.exportToDir'), []);

    await ctx.goto('/collections');
    await page.getByRole('button', { name: 'Add collection', exact: true }).click();
    const dialog = await openDialog(page);
    await dialog.locator('label[for="add_src_git"]').click();
    await page.locator('#add_git_url').fill('not a url');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await assertRefusedAt(page, page.locator('#add_git_url'), 'add');
    assert.deepEqual(ctx.calls('collections.add'), []);
  });
});

describe('dialogs and rows', () => {
  const COLLECTION = { name: 'alpha', page_count: 1 };
  const BOOKS = {
    'collections.list': { result: [COLLECTION, { name: 'beta', page_count: 2 }] },
    'collections.get': (call) => ({ result: { ...COLLECTION, name: call.params.name, path: '/srv/alpha', pages: [] } }),
    'libraries.list': { result: { libraries: [{ name: 'main', displayName: 'Main', bookCount: 2 }] } },
    'libraries.get': { result: { books: [{ name: 'Atlas', pageCount: 1 }, { name: 'Book two', pageCount: 2 }] } },
  };

  test('each dialog focuses its first field, so what is typed lands there; a confirmation focuses Cancel', async (t) => {
    const ctx = await openPanel(t, { books: BOOKS });
    const { page } = ctx;
    await ctx.goto('/collections');
    await page.getByRole('button', { name: 'Add collection', exact: true }).click();
    await openDialog(page);
    await page.keyboard.type('/srv/typed');
    assert.equal(await page.locator('#add_path').inputValue(), '/srv/typed');
    await page.keyboard.press('Escape');
    await dialogClosed(page);

    await page.locator('tr.coll-row').first().click();
    await page.locator('#collection-actions').waitFor();
    for (const [action, first] of [['Scan', 'Pull'], ['Process', 'Force'], ['Remove', 'Cancel']]) {
      await page.locator('#collection-actions').getByRole('button', { name: action, exact: true }).click();
      const dialog = await openDialog(page);
      const focused = await page.evaluate(() => {
        const e = document.activeElement;
        return e.labels?.[0]?.textContent.trim() ?? e.textContent.trim();
      });
      assert.equal(focused, first, `${action}: the focus is on ${first}`);
      assert.ok(await dialog.evaluate((d) => d !== document.activeElement));
      await page.keyboard.press('Escape');
      await dialogClosed(page);
    }
    // The detail reads its contents; no dialog sent anything.
    assert.deepEqual(ctx.rpcRequests.map((r) => r.method),
      ['collections.list', 'collections.get', 'collections.getPages', 'collections.getMetadata'], 'nothing sent');
  });

  for (const [path, row, panel, name] of [['/', 'tr.book-row', '#book-detail', 'Book two'], ['/collections', 'tr.coll-row', '#collection-detail', 'beta']]) {
    test(`${path}: a row's name is a button that opens its detail`, async (t) => {
      const ctx = await openPanel(t, { books: BOOKS });
      const { page } = ctx;
      await ctx.goto(path);
      const button = page.locator(row).getByRole('button', { name, exact: true });
      await button.waitFor();
      assert.equal(await page.locator(row).getByRole('button').count(), 2, 'one per row');
      await button.focus();
      await page.keyboard.press('Enter');
      await page.locator(`${panel} h5`, { hasText: name }).waitFor();
      assert.equal(await page.locator(`${row}[aria-current="true"]`).count(), 1);
    });
  }
});

describe('what changed, for every user', () => {
  const RLO = '\u202E';
  const BOOKS = {
    'collections.list': { result: [{ name: 'test', page_count: 1 }, { name: `${RLO}tset`, page_count: 1 }, null, { name: 'alpha', page_count: 2 }] },
    'collections.get': (call) => ({ result: { name: call.params.name, page_count: 2, path: '/srv/alpha', pages: [{ title: 'P1', book: 'b' }, 7] } }),
    'importservice.list_namespaces': { result: [] },
  };
  for (const [width, viewport] of [['1280', { width: 1280, height: 800 }], ['390', PHONE]]) {
    for (const theme of ['dark', 'light']) {
      test(`${width} px, ${theme}: a slow write's notice, a skipped outcome, unreadable rows and a refused URL are axe-clean`, async (t) => {
        const held = heldAnswer();
        const ctx = await openPanel(t, { viewport, books: { ...BOOKS, 'collections.process': held.answer } });
        const { page } = ctx;
        await ctx.context.addInitScript((stored) => localStorage.setItem('theme', stored), theme);
        await page.clock.install();
        await ctx.goto('/collections');
        await page.locator('tr.coll-row[data-name="alpha"]').click();
        await page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
        await (await openDialog(page)).getByRole('button', { name: 'Process', exact: true }).click();
        await held.arrived;
        await page.clock.runFor(10000);
        await page.locator('#rpc-notice').getByRole('button', { name: 'Stop waiting' }).waitFor();
        assert.deepEqual(await seriousViolations(page), [], 'with the notice');
        await page.screenshot({ path: join(SHOTS_DIR, `trust-notice-${width}-${theme}.png`) });
        held.release({ result: { status: 'skipped', message: 'already processed; force processes it again' } });
        await page.locator('#collection-actions .alert-warning').waitFor();
        assert.deepEqual(await seriousViolations(page), [], 'with the outcome');
        await page.screenshot({ path: join(SHOTS_DIR, `trust-outcome-${width}-${theme}.png`) });
        await ctx.screenshot(`trust-collections-${width}-${theme}`);

        await ctx.goto('/import');
        await page.fill('#git_url', 'not a url');
        await page.fill('#namespace', 'ns');
        await page.click('#import-btn');
        await page.locator('#git_url-reason').waitFor();
        assert.deepEqual(await seriousViolations(page), [], 'with the refused URL');
        await page.screenshot({ path: join(SHOTS_DIR, `trust-import-${width}-${theme}.png`) });
      });
    }
  }
});
