// The operator's work on books from the Libraries page: a book's Export and
// Generate PDF, and Scan for books and Reindex search for all of them. The
// real panel in front of the real stand-in; each call checked as the browser
// sent it and as the stand-in logged it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, holdCalls, openDialog, openOnStandin, seriousViolations,
} from './lib/standin_pages.mjs';

async function openLibraries(t, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.goto('/');
  await ctx.page.locator('tr.book-row').first().waitFor();
  return ctx;
}

async function openBook(ctx, name) {
  await ctx.page.locator('tr.book-row', { hasText: name }).click();
  await ctx.page.locator('#book-actions').waitFor();
}

const bookButton = (ctx, name) => ctx.page.locator('#book-actions').getByRole('button', { name, exact: true });
const button = (ctx, name) => ctx.page.getByRole('button', { name, exact: true });

// operator_manual's Export asked for and confirmed, its call held until `held.release()`.
async function exportHeld(t) {
  const ctx = await openLibraries(t);
  await openBook(ctx, 'operator_manual');
  const held = await holdCalls(ctx.page, 'books.export');
  await bookButton(ctx, 'Export').click();
  await (await openDialog(ctx.page)).getByRole('button', { name: 'Export', exact: true }).click();
  await held.arrived;
  return { ctx, held };
}

describe('a book\'s Export and Generate PDF', () => {
  test('Export asks first, naming the book and its formats; Escape and Cancel send nothing', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    await openBook(ctx, 'operator_manual');
    for (const dismiss of ['Escape', 'Cancel']) {
      await bookButton(ctx, 'Export').click();
      const dialog = await openDialog(page);
      assert.equal(await dialog.getByRole('heading').textContent(), 'Export operator_manual?');
      assert.match(await dialog.locator('.modal-body').textContent(), /operator_manual in its export formats \(pdf, epub, html\)\. The files of an earlier export of it are overwritten\./);
      if (dismiss === 'Escape') await page.keyboard.press('Escape');
      else await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialogClosed(page);
      assert.equal(await focusedText(page), 'Export', `${dismiss}: the focus is back`);
    }
    assert.deepEqual(ctx.sent('books.export'), []);
    assert.deepEqual(await ctx.operations(), []);
  });

  test('Export, confirmed: busy while it runs, sent once however often it is pressed, its files shown in view', async (t) => {
    const { ctx, held } = await exportHeld(t);
    const { page } = ctx;
    const busy = page.locator('#book-actions button[aria-disabled="true"]');
    assert.equal((await busy.textContent()).trim(), 'Exporting...');
    await busy.evaluate((b) => { b.click(); b.click(); });
    assert.equal(await page.locator('.modal.show').count(), 0, 'no second question while it runs');
    held.release();
    const outcome = page.locator('#book-actions .alert-success');
    await outcome.waitFor();
    assert.match(await outcome.textContent(), /^Export of operator_manual finished\./);
    assert.match(await outcome.textContent(), /\/srv\/books\/exports\/larkspire\/operator_manual\/operator_manual\.epub/);
    assert.match(await outcome.textContent(), /Writtenfalse/, 'what the stand-in says of itself is shown as it is');
    assert.equal(await outcome.getAttribute('role'), 'alert');
    assert.ok(await outcome.evaluate((e) => { const r = e.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; }), 'in view');
    assert.deepEqual(ctx.sent('books.export').map((r) => r.params), [{ name: 'operator_manual', namespace: 'larkspire' }]);
    assert.deepEqual(await ctx.operations(), ['books.export']);
  });

  test('an export that is not answered: stopping the wait says the books server may still carry it out', async (t) => {
    const { ctx, held } = await exportHeld(t);
    const { page } = ctx;
    // The call's notice comes once the answer is late; a write's offers only Stop waiting.
    const notice = page.locator('#rpc-notice [data-notice="slow"]');
    await notice.waitFor({ timeout: 20000 });
    assert.equal(await notice.locator('[data-action="retry-call"]').count(), 0, 'no Retry for a write');
    await notice.locator('[data-action="stop-call"]').click();
    const outcome = page.locator('#book-actions .alert-warning');
    await outcome.waitFor();
    assert.equal(await outcome.textContent(), 'Stopped waiting for the export of operator_manual; the books server may still carry it out.');
    assert.equal((await bookButton(ctx, 'Export').textContent()).trim(), 'Export', 'the button is free again');
    held.release();
  });

  test('Generate PDF asks nothing and shows the cached file\'s hash', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    await openBook(ctx, 'field_reference');
    await bookButton(ctx, 'Generate PDF').click();
    const outcome = page.locator('#book-actions .alert-success');
    await outcome.waitFor();
    const { hash } = await ctx.books('books.pdf', { name: 'field_reference' });
    assert.match(hash, /^[0-9a-f]{16}$/);
    assert.match(await outcome.locator('strong').textContent(), new RegExp(`^PDF of field_reference ready; its cached file's hash is ${hash}\\.$`));
    assert.equal(await focusedText(page), 'Generate PDF');
    assert.deepEqual(ctx.sent('books.pdf').map((r) => r.params), [{ name: 'field_reference' }]);
  });
});

describe('Scan for books and Reindex search', () => {
  test('Scan asks which library; Escape sends nothing; all libraries sends no namespace, one sends its name', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    const scan = button(ctx, 'Scan for books');
    await scan.click();
    let dialog = await openDialog(page);
    assert.equal(await dialog.getByRole('heading').textContent(), 'Scan for books?');
    const choices = await dialog.getByLabel('Library to scan').locator('option').allTextContents();
    assert.deepEqual(choices, ['All libraries', 'Larkspire Handbooks', 'Brindlecove Field Notes', 'Quillmere Archive']);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Scan for books');
    assert.deepEqual(ctx.sent('books.scan'), []);

    await scan.click();
    dialog = await openDialog(page);
    await dialog.getByRole('button', { name: 'Scan', exact: true }).click();
    const outcome = page.locator('#library-actions-alert .alert-success');
    await outcome.waitFor();
    assert.match(await outcome.textContent(), /^Scan for books finished\..*Found7/);

    await scan.click();
    dialog = await openDialog(page);
    await dialog.getByLabel('Library to scan').selectOption('brindlecove');
    await dialog.getByRole('button', { name: 'Scan', exact: true }).click();
    await page.locator('#library-actions-alert .alert-success', { hasText: 'Scan for books in brindlecove finished.' }).waitFor();
    assert.deepEqual(ctx.sent('books.scan').map((r) => r.params), [{}, { namespace: 'brindlecove' }]);
    assert.deepEqual(await ctx.operations(), ['books.scan', 'books.scan']);
    assert.equal(ctx.sent('libraries.list').length, 3, 'the list is read again after each scan');
  });

  test('Reindex asks first with Force unticked; Cancel sends nothing; Force is sent as ticked', async (t) => {
    const ctx = await openLibraries(t);
    const { page } = ctx;
    const reindex = button(ctx, 'Reindex search');
    await reindex.click();
    let dialog = await openDialog(page);
    assert.equal(await dialog.getByRole('heading').textContent(), 'Reindex search?');
    assert.match(await dialog.locator('.modal-body').textContent(), /heavy work/);
    assert.equal(await dialog.getByLabel(/^Force/).isChecked(), false);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialogClosed(page);
    assert.deepEqual(ctx.sent('books.reindex'), []);

    for (const force of [false, true]) {
      await reindex.click();
      dialog = await openDialog(page);
      if (force) await dialog.getByLabel(/^Force/).check();
      await dialog.getByRole('button', { name: 'Reindex', exact: true }).click();
      await page.locator('#library-actions-alert .alert-success', { hasText: `Force${force}` }).waitFor();
    }
    assert.deepEqual(ctx.sent('books.reindex').map((r) => r.params), [{ force: false }, { force: true }]);
    const outcome = await page.locator('#library-actions-alert .alert-success').textContent();
    assert.match(outcome, /^Reindexing finished\.Books indexed7/, 'forced, every book is indexed again');
    assert.deepEqual(await ctx.operations(), ['books.reindex', 'books.reindex']);
  });

  test('the actions are reached with Tab and pressed with Enter; axe-clean with outcomes, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openLibraries(t, { viewport, theme });
        const { page } = ctx;
        await page.locator('main').focus();
        for (let i = 0; i < 10 && (await focusedText(page)) !== 'Scan for books'; i += 1) await page.keyboard.press('Tab');
        assert.equal(await focusedText(page), 'Scan for books', 'Tab reaches the first action');
        await page.keyboard.press('Enter');
        await (await openDialog(page)).getByRole('button', { name: 'Scan', exact: true }).press('Enter');
        await page.locator('#library-actions-alert .alert-success').waitFor();
        await openBook(ctx, 'operator_manual');
        await bookButton(ctx, 'Generate PDF').press('Enter');
        await page.locator('#book-actions .alert-success').waitFor();
        assert.deepEqual(await seriousViolations(page), [], `${width} ${theme}`);
        await ctx.screenshot(`book-actions-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});
