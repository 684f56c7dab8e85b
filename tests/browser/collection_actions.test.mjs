// The operator's work on the Collections page, end to end: the real panel in
// front of the real books stand-in; every call is checked both as the
// browser sent it and as the stand-in recorded it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { SHOTS_DIR, openPanel } from './lib/harness.mjs';
import {
  DESKTOP, PHONE, SAMPLE_FOLDER, dialogClosed, focusedText, holdCalls, openDialog, openOnStandin, seriousViolations, until,
} from './lib/standin_pages.mjs';

async function openCollections(t, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.goto('/collections');
  await ctx.page.locator('tr.coll-row').first().waitFor();
  return ctx;
}

async function openDetail(ctx, name) {
  await ctx.page.locator('tr.coll-row', { hasText: name }).click();
  await ctx.page.locator('#collection-actions').waitFor();
}

const button = (ctx, name) => ctx.page.getByRole('button', { name, exact: true });

describe('Add collection', () => {
  test('a local path with a namespace adds it; the list shows it and the focus comes back', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    await button(ctx, 'Add collection').click();
    const dialog = await openDialog(page);
    assert.equal(await dialog.getByRole('heading').textContent(), 'Add collection');
    assert.equal(await page.getByRole('radio', { name: 'Local path' }).isChecked(), true);
    assert.equal(await page.getByRole('textbox', { name: 'Git repository URL' }).isVisible(), false, 'one source field at a time');
    await page.getByRole('textbox', { name: 'Collection folder' }).fill(SAMPLE_FOLDER);
    await page.getByLabel('Namespace (optional)').fill('larkspire');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await page.locator('#collection-actions-alert .alert-success', { hasText: 'Collection larkspire_field_notes added.' }).waitFor();
    await page.locator('tr.coll-row[data-name="larkspire_field_notes"]').waitFor();
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Add collection');
    assert.deepEqual(ctx.sent('collections.add').map((r) => r.params), [{ path: SAMPLE_FOLDER, namespace: 'larkspire' }]);
    const row = await page.locator('tr.coll-row[data-name="larkspire_field_notes"] td').allTextContents();
    assert.deepEqual(row.map((c) => c.trim()), ['larkspire_field_notes', '4', 'larkspire', '2 book(s)']);
    assert.equal(await page.locator('#collection-actions-alert [role="alert"]').count(), 1, 'the outcome is announced');
  });

  test('a failure stays in the form with the server\'s message; an empty source sends nothing', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    await ctx.books('collections.add', { path: SAMPLE_FOLDER });
    await button(ctx, 'Add collection').click();
    const dialog = await openDialog(page);
    const add = dialog.getByRole('button', { name: 'Add', exact: true });

    await add.click();
    await dialog.getByRole('alert').filter({ hasText: 'Local path is required' }).waitFor();
    const path = page.getByRole('textbox', { name: 'Collection folder' });
    assert.equal(await path.getAttribute('aria-invalid'), 'true');
    assert.equal(await focusedText(page), '', 'the focus is on the empty field');
    assert.equal(await path.evaluate((e) => e === document.activeElement), true);

    await path.fill(SAMPLE_FOLDER);
    await add.click();
    await dialog.getByRole('alert').filter({ hasText: 'Could not add the collection: [-32009] Collection already exists: larkspire_field_notes' }).waitFor();
    assert.equal(await path.getAttribute('aria-invalid'), null);

    await dialog.locator('label[for="add_src_git"]').click();
    assert.equal(await path.isVisible(), false);
    const git = page.getByRole('textbox', { name: 'Git repository URL' });
    await add.click();
    await dialog.getByRole('alert').filter({ hasText: 'Git URL is required' }).waitFor();
    await git.fill('https://git.example.org/org/notes.git');
    await add.click();
    await dialog.getByRole('alert').filter({ hasText: '[-32010] Cannot fetch https://git.example.org/org/notes.git' }).waitFor();
    assert.ok(await dialog.isVisible(), 'the form stays open');
    assert.deepEqual(ctx.sent('collections.add').map((r) => r.params),
      [{ path: SAMPLE_FOLDER }, { gitUrl: 'https://git.example.org/org/notes.git' }]);

    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Add collection');
    assert.equal((await ctx.books('collections.list')).length, 6, 'nothing more was added');
  });
});

describe('a collection\'s Scan, Process and Remove', () => {
  test('Scan asks its options; Escape sends nothing; Reset asks again and Cancel sends nothing', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    await openDetail(ctx, 'larkspire_ops');
    const scan = page.locator('#collection-actions').getByRole('button', { name: 'Scan', exact: true });

    await scan.click();
    let dialog = await openDialog(page);
    assert.equal(await dialog.getByRole('heading').textContent(), 'Scan larkspire_ops');
    assert.equal(await dialog.getByLabel('Pull').isChecked(), true);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Scan');

    await scan.click();
    dialog = await openDialog(page);
    await dialog.getByLabel('Pull').uncheck();
    await dialog.getByRole('button', { name: 'Scan', exact: true }).click();
    const outcome = page.locator('#collection-actions .alert-success');
    await outcome.waitFor();
    assert.match(await outcome.textContent(), /^Scan of larkspire_ops finished\./);
    assert.match(await outcome.textContent(), /Collections \(1\)/, 'an array member is counted');
    assert.equal(await outcome.getAttribute('role'), 'alert');
    assert.equal(await focusedText(page), 'Scan');

    await scan.click();
    dialog = await openDialog(page);
    await dialog.getByLabel('Reset local changes').check();
    await dialog.getByRole('button', { name: 'Scan', exact: true }).click();
    dialog = await openDialog(page);
    assert.match(await dialog.textContent(), /Reset local changes\?[\s\S]*larkspire_ops/);
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Scan');

    await scan.click();
    dialog = await openDialog(page);
    await dialog.getByLabel('Reset local changes').check();
    await dialog.getByRole('button', { name: 'Scan', exact: true }).click();
    await (await openDialog(page)).getByRole('button', { name: 'Reset and scan' }).click();
    await until(() => ctx.sent('collections.scan').length === 2, 'the second scan');
    await page.locator('#collection-actions .alert-success').waitFor();

    const path = (await ctx.books('collections.get', { name: 'larkspire_ops' })).path;
    assert.deepEqual(ctx.sent('collections.scan').map((r) => r.params),
      [{ path, pull: false, reset: false }, { path, pull: true, reset: true }]);
    assert.deepEqual(await ctx.operations(), ['collections.scan', 'collections.scan']);
  });

  test('Process sends its options, is busy while it runs and makes one call however often it is pressed', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    await openDetail(ctx, 'larkspire_reference');
    const process = page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true });
    const held = await holdCalls(page, 'collections.process');
    await process.click();
    const dialog = await openDialog(page);
    await dialog.getByLabel('Force').check();
    await dialog.getByLabel('Generate embeddings').uncheck();
    await dialog.getByRole('button', { name: 'Process', exact: true }).click();
    await held.arrived;
    const busy = page.locator('#collection-actions button[aria-disabled="true"]');
    assert.equal((await busy.textContent()).trim(), 'Processing...');
    await busy.evaluate((b) => { b.click(); b.click(); });
    assert.equal(await page.locator('.modal.show').count(), 0, 'no dialog while it runs');
    held.release();
    // The stand-in's run ends "completed": a green outcome.
    const outcome = page.locator('#collection-actions .alert-success');
    await outcome.waitFor();
    assert.match(await outcome.textContent(), /^Processing of larkspire_reference finished\./);
    assert.match(await outcome.textContent(), /Pages processed\s*\d+/);
    assert.equal((await process.textContent()).trim(), 'Process');
    assert.deepEqual(ctx.sent('collections.process').map((r) => r.params),
      [{ name: 'larkspire_reference', force: true, generateEmbeddings: false }]);
    assert.deepEqual(await ctx.operations(), ['collections.process']);
    assert.equal((await ctx.books('collections.get', { name: 'larkspire_reference' })).processed, true);
  });

  test('an action on a collection gone meanwhile shows the server\'s error in a red alert', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    await openDetail(ctx, 'shared_glossary');
    await ctx.books('collections.remove', { name: 'shared_glossary' });
    await page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
    await (await openDialog(page)).getByRole('button', { name: 'Process', exact: true }).click();
    const alert = page.locator('#collection-actions .alert-danger[role="alert"]');
    await alert.waitFor();
    assert.equal(await alert.textContent(), 'Processing of shared_glossary failed: [-32004] Collection not found: shared_glossary');
  });

  test('Remove asks in a dialog naming it; Escape and Cancel send nothing; Remove drops the row', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    await openDetail(ctx, 'brindlecove_survey');
    const remove = page.locator('#collection-actions').getByRole('button', { name: 'Remove', exact: true });
    for (const dismiss of ['Escape', 'Cancel', 'Close']) {
      await remove.click();
      const dialog = await openDialog(page);
      assert.equal(await dialog.getAttribute('aria-modal'), 'true');
      assert.match(await dialog.getByRole('heading').textContent(), /^Remove collection\?$/);
      assert.match(await dialog.locator('.modal-body').textContent(), /brindlecove_survey/);
      if (dismiss === 'Escape') await page.keyboard.press('Escape');
      else if (dismiss === 'Cancel') await dialog.getByRole('button', { name: 'Cancel', exact: true }).last().click();
      else await dialog.locator('.btn-close').click();
      await dialogClosed(page);
      assert.equal(await focusedText(page), 'Remove', `${dismiss}: the focus is back on Remove`);
    }
    assert.deepEqual(ctx.sent('collections.remove'), []);

    await remove.click();
    const dialog = await openDialog(page);
    // Tab stays inside the dialog.
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), `Tab ${i + 1} stays in the dialog`);
    }
    await dialog.getByRole('button', { name: 'Remove', exact: true }).click();
    const alert = page.locator('#collection-actions-alert .alert-success', { hasText: 'Collection brindlecove_survey removed.' });
    await alert.waitFor();
    assert.equal(await page.locator('tr.coll-row[data-name="brindlecove_survey"]').count(), 0);
    assert.ok(await page.locator('#collection-detail').evaluate((e) => e.classList.contains('d-none')));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'collection-actions-alert');
    assert.deepEqual(ctx.sent('collections.remove').map((r) => r.params), [{ name: 'brindlecove_survey' }]);
    assert.ok(!(await ctx.books('collections.list')).some((c) => c.name === 'brindlecove_survey'));
  });
});

describe('the source a scan sends', () => {
  const cases = [
    ['source_path before path', { source_path: '/src/a', path: '/other' }, { path: '/src/a' }],
    ['path', { path: '/srv/a' }, { path: '/srv/a' }],
    ['gitUrl', { gitUrl: 'https://git.example.org/a.git' }, { gitUrl: 'https://git.example.org/a.git' }],
    ['git_url', { git_url: 'https://git.example.org/b.git' }, { gitUrl: 'https://git.example.org/b.git' }],
    ['no source: no Scan button', {}, null],
  ];
  test('path from source_path or path, else gitUrl from gitUrl or git_url', async (t) => {
    for (const [name, source, sent] of cases) {
      const ctx = await openPanel(t, { books: {
        'collections.list': { result: [{ name: 'alpha', page_count: 1 }] },
        'collections.get': { result: { name: 'alpha', page_count: 1, ...source } },
        'collections.scan': { result: { ok: true } },
      } });
      await ctx.goto('/collections');
      await openDetail(ctx, 'alpha');
      const scan = ctx.page.locator('#collection-actions').getByRole('button', { name: 'Scan', exact: true });
      if (sent === null) {
        assert.equal(await scan.count(), 0, name);
      } else {
        await scan.click();
        await (await openDialog(ctx.page)).getByRole('button', { name: 'Scan', exact: true }).click();
        await ctx.page.locator('#collection-actions .alert-success').waitFor();
        assert.deepEqual(ctx.calls('collections.scan').map((c) => c.params), [{ ...sent, pull: true, reset: false }], name);
      }
      await ctx.close();
    }
  });
});

test('a name with markup is shown as text in the dialogs and the outcome, and sent as it is', async (t) => {
  const name = '<img src=x onerror=alert(1)> & "q"';
  const ctx = await openPanel(t, { books: {
    'collections.list': { result: [{ name, page_count: 1 }] },
    'collections.get': { result: { name, page_count: 1, path: '/srv/x' } },
    'collections.process': { result: { name, note: '<b>done</b>' } },
  } });
  await ctx.goto('/collections');
  await ctx.page.locator('tr.coll-row').click();
  await ctx.page.locator('#collection-actions').waitFor();
  await ctx.page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
  const dialog = await openDialog(ctx.page);
  assert.equal(await dialog.getByRole('heading').textContent(), `Process ${name}`);
  await dialog.getByRole('button', { name: 'Process', exact: true }).click();
  const outcome = ctx.page.locator('#collection-actions .alert-success');
  await outcome.waitFor();
  assert.match(await outcome.textContent(), /Note\s*<b>done<\/b>/);
  await ctx.page.locator('#collection-actions').getByRole('button', { name: 'Remove', exact: true }).click();
  assert.equal(await (await openDialog(ctx.page)).locator('.modal-body strong').textContent(), name);
  assert.equal(await ctx.page.locator('#collection-detail img, #collection-detail b, .modal img').count(), 0);
  assert.deepEqual(ctx.calls('collections.process').map((c) => c.params.name), [name]);
  assert.deepEqual(ctx.pageErrors, []);
});

describe('the new controls for every user', () => {
  test('the keyboard reaches every control: Tab to it, Enter or Space opens its dialog', async (t) => {
    const ctx = await openCollections(t);
    const { page } = ctx;
    const tabUntil = async (text) => {
      for (let i = 0; i < 40; i += 1) {
        await page.keyboard.press('Tab');
        if ((await focusedText(page)) === text) return;
      }
      assert.fail(`Tab never reached ${text}`);
    };
    await tabUntil('Add collection');
    await page.keyboard.press('Enter');
    await openDialog(page);
    assert.equal(await page.evaluate(() => document.activeElement.closest('.modal')?.id), 'add-collection-modal');
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    await page.locator('tr.coll-row', { hasText: 'larkspire_ops' }).getByRole('button', { name: 'larkspire_ops' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('#collection-actions').waitFor();
    for (const [name, title] of [['Scan', 'Scan larkspire_ops'], ['Process', 'Process larkspire_ops'], ['Remove', 'Remove collection?']]) {
      await tabUntil(name);
      await page.keyboard.press(' ');
      const dialog = await openDialog(page);
      assert.equal(await dialog.getByRole('heading').textContent(), title);
      await page.keyboard.press('Escape');
      await dialogClosed(page);
      assert.equal(await focusedText(page), name);
    }
    assert.deepEqual(ctx.rpcRequests.map((r) => r.method),
      ['collections.list', 'collections.get', 'collections.getPages', 'collections.getMetadata'], 'nothing sent, only read');
  });

  test('named, icons hidden, axe-clean with a dialog open and with an outcome, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openCollections(t, { viewport, theme });
        const { page } = ctx;
        const where = `${width} ${theme}`;
        assert.equal(await page.locator('main i.bi:not([aria-hidden="true"]), .modal i.bi:not([aria-hidden="true"])')
          .evaluateAll((icons) => icons.filter((i) => i.closest('#collection-toolbar, #collection-actions, .modal')).length), 0);
        await openDetail(ctx, 'larkspire_ops');
        await page.locator('#collection-actions').getByRole('button', { name: 'Process', exact: true }).click();
        await (await openDialog(page)).getByRole('button', { name: 'Process', exact: true }).click();
        await page.locator('#collection-actions .alert').waitFor();
        assert.deepEqual(await seriousViolations(page), [], `outcome ${where}`);
        await ctx.screenshot(`collection-actions-${width}-${theme}`);
        await button(ctx, 'Add collection').click();
        await openDialog(page);
        assert.deepEqual(await seriousViolations(page), [], `add dialog ${where}`);
        // The viewport only: a full-page shot shows the dialog's backdrop over the first screen alone.
        await page.screenshot({ path: join(SHOTS_DIR, `collection-add-${width}-${theme}.png`) });
        await page.keyboard.press('Escape');
        await dialogClosed(page);
        await page.locator('#collection-actions').getByRole('button', { name: 'Remove', exact: true }).click();
        await openDialog(page);
        assert.deepEqual(await seriousViolations(page), [], `remove dialog ${where}`);
        await page.screenshot({ path: join(SHOTS_DIR, `collection-remove-${width}-${theme}.png`) });
        await ctx.close();
      }
    }
  });
});
