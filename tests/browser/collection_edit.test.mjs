// Editing a collection's metadata, checking a folder before it is added, and
// the question before a collection used by books is removed. The real panel
// in front of the real stand-in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DESKTOP, PHONE, SAMPLE_FOLDER, dialogClosed, focusedText, holdCalls, openDialog, openOnStandin, seriousViolations,
} from './lib/standin_pages.mjs';

async function openCollection(t, name, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.goto('/collections');
  await ctx.page.locator(`tr.coll-row[data-name="${name}"]`).click();
  await ctx.page.locator('#collection-contents').waitFor();
  await ctx.page.locator('#collection-contents').getByRole('tab', { name: 'Metadata' }).click();
  await ctx.page.locator('#contents-metadata .metadata-view dl').waitFor();
  return ctx;
}

const editor = (page) => page.locator('#metadata-modal');
const text = (page) => page.getByRole('textbox', { name: /^Metadata of/ });

async function openEditor(ctx) {
  await ctx.page.getByRole('button', { name: 'Edit metadata' }).click();
  await openDialog(ctx.page);
  return editor(ctx.page);
}

describe('Edit metadata', () => {
  test('the editor holds the metadata as it is now; what is not a JSON object is refused and nothing is sent', async (t) => {
    const ctx = await openCollection(t, 'larkspire_ops');
    const { page } = ctx;
    await ctx.books('collections.putMetadata', { name: 'larkspire_ops', metadata: { title: 'changed meanwhile' } });
    const dialog = await openEditor(ctx);
    assert.equal(await dialog.getByRole('heading').textContent(), 'Edit metadata');
    assert.deepEqual(JSON.parse(await text(page).inputValue()), { title: 'changed meanwhile' }, 'read again when it opens');
    await page.waitForFunction(() => document.activeElement?.id === 'metadata-json');
    const refusals = [
      ['{ "title": ', /^This is not JSON: /],
      ['["a list"]', /^The metadata must be a JSON object/],
      ['"a string"', /^The metadata must be a JSON object/],
      ['null', /^The metadata must be a JSON object/],
    ];
    for (const [value, message] of refusals) {
      await text(page).fill(value);
      await dialog.getByRole('button', { name: 'Save', exact: true }).click();
      const alert = dialog.getByRole('alert');
      await alert.waitFor();
      assert.match(await alert.textContent(), message, value);
      assert.equal(await text(page).getAttribute('aria-invalid'), 'true');
      assert.equal(await text(page).evaluate((e) => e === document.activeElement), true, 'the focus is on the text');
    }
    assert.ok(await dialog.isVisible(), 'the editor stays open');
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Edit metadata');
    assert.deepEqual(ctx.sent('collections.putMetadata'), []);
  });

  test('saving asks first, naming the collection; Cancel brings the editor back with the text; Save replaces it whole', async (t) => {
    const ctx = await openCollection(t, 'larkspire_ops');
    const { page } = ctx;
    let dialog = await openEditor(ctx);
    const edited = { title: 'Larkspire operations', owner: 'Night shift <ops>' };
    await text(page).fill(JSON.stringify(edited));
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    let confirm = await openDialog(page);
    assert.equal(await confirm.getByRole('heading').textContent(), 'Save metadata?');
    assert.equal(await confirm.locator('.modal-body').textContent(), 'The metadata of larkspire_ops is replaced whole by the edited JSON.');
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    dialog = editor(page);
    await page.locator('#metadata-modal.show').waitFor();
    assert.deepEqual(JSON.parse(await text(page).inputValue()), edited, 'the edited text is kept');
    await page.waitForFunction(() => document.activeElement?.id === 'metadata-json');
    assert.deepEqual(ctx.sent('collections.putMetadata'), []);

    const held = await holdCalls(page, 'collections.putMetadata');
    // Save pressed twice in a row asks once.
    await dialog.evaluate(() => {
      const form = document.getElementById('metadata-form');
      form.requestSubmit();
      form.requestSubmit();
    });
    confirm = await openDialog(page);
    await confirm.getByRole('button', { name: 'Save metadata' }).click();
    await held.arrived;
    const busy = page.locator('#contents-metadata button[aria-disabled="true"]');
    assert.equal((await busy.textContent()).trim(), 'Saving...');
    await busy.evaluate((b) => b.click());
    held.release();
    const outcome = page.locator('#contents-metadata .alert-success');
    await outcome.waitFor();
    assert.equal(await outcome.textContent(), 'Metadata of larkspire_ops saved.');
    await page.locator('#contents-metadata .metadata-view', { hasText: 'Night shift <ops>' }).waitFor();
    assert.deepEqual(await page.locator('#contents-metadata .metadata-view dt').allTextContents(), ['Owner', 'Title']);
    assert.deepEqual(ctx.sent('collections.putMetadata').map((r) => r.params), [{ name: 'larkspire_ops', metadata: edited }]);
    assert.deepEqual(await ctx.books('collections.getMetadata', { name: 'larkspire_ops' }), edited);
    assert.deepEqual(await ctx.operations(), ['collections.putMetadata']);
    assert.equal(await focusedText(page), 'Edit metadata');
  });

  test('axe-clean with the editor refusing a text, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openCollection(t, 'larkspire_ops', { viewport, theme });
        const dialog = await openEditor(ctx);
        await text(ctx.page).fill('[1, 2]');
        await dialog.getByRole('button', { name: 'Save', exact: true }).click();
        await dialog.getByRole('alert').waitFor();
        assert.deepEqual(await seriousViolations(ctx.page), [], `${width} ${theme}`);
        await ctx.screenshot(`metadata-editor-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});

describe('Check folder before adding, and Remove', () => {
  test('"Check folder" shows what a folder holds and adds nothing; an empty field or a missing folder is said', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    await ctx.goto('/collections');
    await page.locator('tr.coll-row').first().waitFor();
    await page.getByRole('button', { name: 'Add collection' }).click();
    const dialog = await openDialog(page);
    const check = dialog.getByRole('button', { name: 'Check folder' });
    await check.click();
    await dialog.getByRole('alert').filter({ hasText: 'Local path is required' }).waitFor();
    assert.deepEqual(ctx.sent('collections.scan'), []);

    await page.getByRole('textbox', { name: 'Collection folder' }).fill(SAMPLE_FOLDER);
    await check.click();
    const found = dialog.locator('#add-collection-found .alert-info');
    await found.waitFor();
    assert.equal(await found.textContent(), 'Found 1 collection(s), 4 page(s) in all.larkspire_field_notes: 4 page(s) (not added yet)');
    assert.equal(await focusedText(page), 'Check folder');
    assert.equal((await ctx.books('collections.list')).length, 5, 'nothing was added');

    await page.getByRole('textbox', { name: 'Collection folder' }).fill('/no/such/folder');
    await check.click();
    await dialog.locator('#add-collection-found .alert-danger', { hasText: 'The check failed: [-32004] Path does not exist: /no/such/folder' }).waitFor();

    await dialog.locator('label[for="add_src_git"]').click();
    assert.equal((await dialog.locator('#add-collection-found').textContent()), '', 'a new source clears what was found');
    const gitUrl = page.getByRole('textbox', { name: 'Git repository URL' });
    await gitUrl.fill('not a url');
    await dialog.getByRole('button', { name: 'Check repository' }).click();
    await dialog.locator('#add_git_url-reason', { hasText: 'Not a Git URL' }).waitFor();
    assert.equal(await gitUrl.getAttribute('aria-invalid'), 'true');
    assert.equal(await dialog.locator('#add-collection-found').textContent(), '', 'refused before any call');
    await gitUrl.fill('https://git.example.org/org/notes.git');
    await dialog.getByRole('button', { name: 'Check repository' }).click();
    await dialog.locator('#add-collection-found .alert-danger', { hasText: 'Cannot fetch https://git.example.org/org/notes.git' }).waitFor();
    assert.deepEqual(ctx.sent('collections.scan').map((r) => r.params),
      [{ path: SAMPLE_FOLDER }, { path: '/no/such/folder' }, { gitUrl: 'https://git.example.org/org/notes.git' }]);
  });

  test('the question before Remove names the books that use the collection, or says none does', async (t) => {
    const ctx = await openOnStandin(t);
    const { page } = ctx;
    await ctx.goto('/collections');
    const cases = [
      ['larkspire_reference', '2 books use it: operator_manual, field_reference.'],
      ['larkspire_ops', 'One book uses it: operator_manual.'],
      ['shared_glossary', 'No book uses it.'],
    ];
    for (const [name, books] of cases) {
      await page.locator(`tr.coll-row[data-name="${name}"]`).click();
      await page.locator('#collection-actions').getByRole('button', { name: 'Remove', exact: true }).click();
      const dialog = await openDialog(page);
      assert.equal(await dialog.locator('.modal-body').textContent(),
        `Remove the collection ${name} from the books server's library?${books}`);
      await page.keyboard.press('Escape');
      await dialogClosed(page);
    }
    assert.deepEqual(ctx.sent('collections.remove'), []);
  });
});
