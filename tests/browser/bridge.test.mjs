// The pages in a real Chromium through the real vorn_books_bridge, reached by
// its token link, in front of the real panel and the books stand-in: the
// cookie replaces the token, the pages load and call /rpc through the
// bridge, and no other page can frame them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser } from './lib/harness.mjs';
import { startBridgedPanel } from '../e2e/lib/bridge.mjs';

let bridged;
let bridge;
before(async () => {
  bridged = await startBridgedPanel();
  ({ bridge } = bridged);
});
after(() => bridged?.stop());

test('the token link opens the pages, which work through the bridge with its cookie alone', async () => {
  const context = await (await sharedBrowser()).newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    const origin = `http://127.0.0.1:${bridge.port}`;
    const calls = [];
    page.on('response', (response) => {
      if (response.url() === `${origin}/rpc`) calls.push(response.status());
    });

    await page.goto(`${origin}/?token=${bridge.token}`);
    assert.equal(page.url(), `${origin}/`, 'the token is gone from the address');
    await page.getByRole('heading', { name: 'Larkspire Handbooks' }).waitFor();
    const [cookie] = await context.cookies(origin);
    assert.deepEqual([cookie.name, cookie.value, cookie.httpOnly, cookie.sameSite, cookie.path],
      [`vorn_books_bridge_${bridge.port}`, bridge.token, true, 'Strict', '/']);
    assert.equal(await page.evaluate(() => document.cookie), '', 'no script reads it');

    await page.goto(`${origin}/collections`);
    await page.getByText('larkspire_ops').first().waitFor();
    assert.ok(calls.length >= 2 && calls.every((status) => status === 200), JSON.stringify(calls));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('a page of another origin cannot frame the pages, even with the cookie set', async () => {
  const context = await (await sharedBrowser()).newContext();
  try {
    const page = await context.newPage();
    const origin = `http://127.0.0.1:${bridge.port}`;
    await page.goto(`${origin}/?token=${bridge.token}`);
    await page.waitForLoadState('load');
    const framed = await context.newPage();
    await framed.setContent(`<iframe src="${origin}/collections" width="800" height="600"></iframe>`);
    const frame = framed.frames()[1];
    await frame.waitForLoadState('load').catch(() => {});
    await framed.waitForFunction(() => document.querySelector('iframe') !== null);
    assert.notEqual(frame.url(), `${origin}/collections`, 'the framed page did not load');
    assert.equal(await frame.locator('#add-collection-btn').count().catch(() => 0), 0);
  } finally {
    await context.close();
  }
});
