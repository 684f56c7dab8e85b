// Reading a collection on the Collections page: its pages, paged, in the
// reader; its images; its metadata; the links to the books that use it. The
// real panel in front of the real stand-in.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, openOnStandin, openedReader, readerFrame, seriousViolations,
} from './lib/standin_pages.mjs';

async function openCollection(t, name, options) {
  const ctx = await openOnStandin(t, options);
  await ctx.goto('/collections');
  await ctx.page.locator(`tr.coll-row[data-name="${name}"]`).click();
  await ctx.page.locator('#contents-pages .reader-open').first().waitFor();
  return ctx;
}

const tab = (page, name) => page.locator('#collection-contents').getByRole('tab', { name });

describe('a collection\'s contents', () => {
  test('its pages, 200 at a time: "Show more" brings the rest; each opens in the reader', async (t) => {
    const ctx = await openCollection(t, 'shared_glossary');
    const { page } = ctx;
    assert.deepEqual(ctx.sent('collections.getPages').map((r) => r.params), [{ name: 'shared_glossary' }]);
    const buttons = page.locator('#contents-pages .reader-open');
    assert.equal(await buttons.count(), 200);
    assert.match(await page.locator('#contents-pages .show-more').textContent(), /200 of 322 shown/);
    await page.locator('#contents-pages').getByRole('button', { name: 'Show more' }).click();
    await page.waitForFunction(() => document.querySelectorAll('#contents-pages .reader-open').length === 322);
    assert.equal(await focusedText(page), 'Glossary term 199', 'the focus is on the first new page');

    await page.keyboard.press('Enter');
    const dialog = await openedReader(page);
    const { frame } = await readerFrame(page);
    assert.equal(await frame.locator('h1').textContent(), 'Glossary term 199');
    assert.equal(await dialog.locator('#reader-where').textContent(), 'shared_glossary · Keeper\'s Almanac');
    assert.equal(await dialog.locator('#reader-position').textContent(), '201 of 322');
    assert.deepEqual(ctx.sent('collections.getPage').map((r) => r.params), [{ collection: 'shared_glossary', pageId: 'term_199' }]);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Glossary term 199');
  });

  test('its images open in the reader from the tab of images, one after the other', async (t) => {
    const ctx = await openCollection(t, 'larkspire_ops');
    const { page } = ctx;
    await tab(page, 'Images (3)').click();
    const images = page.locator('#contents-images button');
    assert.deepEqual((await images.allTextContents()).map((s) => s.trim()), ['topology.png', 'dashboard.png', 'backup_flow.png']);
    await images.nth(1).click();
    const dialog = await openedReader(page);
    const image = dialog.locator('#reader-body img');
    assert.equal(await image.getAttribute('alt'), 'dashboard.png');
    assert.deepEqual(await image.evaluate((img) => [img.naturalWidth, img.naturalHeight, img.src.slice(0, 22)]), [96, 64, 'data:image/png;base64,']);
    await dialog.getByRole('button', { name: 'Next' }).click();
    await page.locator('#reader-title', { hasText: 'backup_flow.png' }).waitFor();
    assert.deepEqual(ctx.sent('collections.getImage').map((r) => r.params),
      [{ collection: 'larkspire_ops', imageId: 'dashboard.png' }, { collection: 'larkspire_ops', imageId: 'backup_flow.png' }]);
  });

  test('its metadata, as labelled values; a collection without any says so', async (t) => {
    const ctx = await openCollection(t, 'larkspire_ops');
    const { page } = ctx;
    await tab(page, 'Metadata').click();
    const view = page.locator('#contents-metadata .metadata-view');
    await view.locator('dl').waitFor();
    const labels = await view.locator('dt').allTextContents();
    assert.deepEqual(labels, ['Description', 'Language', 'Owner', 'Reviewed', 'Tags (2)', 'Title']);
    assert.match(await view.textContent(), /TitleLarkspire operations/);
    assert.deepEqual(ctx.sent('collections.getMetadata').map((r) => r.params), [{ name: 'larkspire_ops' }]);

    await page.locator('tr.coll-row[data-name="drafts_inbox"]').click();
    await page.locator('#collection-detail .card-header h5', { hasText: 'drafts_inbox' }).waitFor();
    await tab(page, 'Metadata').click();
    await page.locator('#contents-metadata .metadata-view', { hasText: 'none' }).waitFor();
    assert.equal((await page.locator('#contents-pages').textContent()).trim(), 'No pages.');
    assert.equal((await page.locator('#contents-images').textContent()).trim(), 'No images listed.');
  });

  test('a book that uses it links to its detail on the Libraries page', async (t) => {
    const ctx = await openCollection(t, 'larkspire_reference');
    const link = ctx.page.locator('#collection-detail a', { hasText: 'field_reference' });
    assert.equal(await link.getAttribute('href'), '/#book=field_reference');
    await link.click();
    await ctx.page.locator('#book-detail .card-header h5', { hasText: 'field_reference' }).waitFor();
    assert.equal(await ctx.page.locator('tr.book-row.active-book td').first().textContent(), 'field_reference');
  });

  test('the tabs are reached with the keyboard; arrows move between them', async (t) => {
    const ctx = await openCollection(t, 'larkspire_ops');
    const { page } = ctx;
    await tab(page, 'Read pages').focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await focusedText(page), 'Images (3)');
    assert.equal(await tab(page, 'Images (3)').getAttribute('aria-selected'), 'true');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'contents-images', 'the panel of the tab');
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(page), 'topology.png');
    // Under forced colours the chosen tab is outlined, as the navbar's current one is.
    await page.emulateMedia({ forcedColors: 'active' });
    await page.mouse.move(0, 0);
    const outline = (name) => tab(page, name).evaluate((e) => `${getComputedStyle(e).outlineStyle} ${getComputedStyle(e).outlineWidth}`);
    assert.equal(await outline('Images (3)'), 'solid 2px');
    assert.match(await outline('Metadata'), /^none/);
  });

  test('axe-clean with the contents and with the reader open, 1280 and 390 px, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openCollection(t, 'larkspire_ops', { viewport, theme });
        const { page } = ctx;
        await page.locator('#contents-metadata .metadata-view dl').waitFor({ state: 'attached' });
        for (const name of ['Images (3)', 'Metadata']) {
          await tab(page, name).click();
          await page.locator('#collection-contents .tab-pane.active').waitFor();
          assert.deepEqual(await seriousViolations(page), [], `${name} ${width} ${theme}`);
        }
        await ctx.screenshot(`collection-contents-${width}-${theme}`);
        await tab(page, 'Images (3)').click();
        await page.locator('#contents-images button').first().click();
        await openedReader(page);
        assert.deepEqual(await seriousViolations(page), [], `image reader ${width} ${theme}`);
        await ctx.screenshot(`collection-image-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});
