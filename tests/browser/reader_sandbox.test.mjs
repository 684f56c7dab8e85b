// A page's HTML from the books server is foreign: the reader shows it in a
// frame sandboxed without scripts and without the panel's origin, so none of
// its scripts runs and nothing of it reaches the panel's origin. The page
// here comes from a folder the real stand-in reads, whose Markdown lines that
// begin with '<' pass through unescaped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from '../e2e/lib/panel.mjs';
import { openOnStandin, openedReader, readerFrame, until } from './lib/standin_pages.mjs';

const TRAP = [
  '# Trap page',
  '<script>parent.postMessage("script ran", "*"); fetch("/leak-fetch"); parent.document.title = "owned";</script>',
  '<img src="data:image/png;base64,AAAA" alt="broken" onerror="parent.postMessage(\'onerror ran\', \'*\')">',
  '<img src="/leak-image.png" alt="a picture from the panel">',
  '<p><a id="js-link" href="javascript:parent.postMessage(\'javascript link ran\', \'*\')">a javascript: link</a></p>',
  '<p><a id="self-link" href="/leak-navigation" target="_self">a link into the panel</a></p>',
  '<link rel="stylesheet" href="/leak-style.css">',
  '<meta http-equiv="refresh" content="0; url=/leak-refresh">',
  '<form action="/rpc" method="post"><button id="send" type="submit">send</button></form>',
  '<div style="background-image: url(/leak-background.png)">styled</div>',
  '<iframe src="/leak-frame"></iframe>',
  'The amber light stays on.',
].join('\n');

function trapFolder(t) {
  const dir = tempDir('vtrap');
  mkdirSync(join(dir, 'trap_book'));
  writeFileSync(join(dir, 'trap_book', 'trap.md'), `${TRAP}\n`);
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The paths of what the page's requests brought to the panel's origin (a
// request the browser refuses, as under a policy, never gets here).
async function arrivals(page) {
  const arrived = [];
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.origin === 'http://panel.test') arrived.push(url.pathname);
    return route.fallback();
  });
  return arrived;
}

const foreign = (paths) => paths.filter((path) => !['/rpc', '/vorn-bootstrap-bridge.css'].includes(path));

test('page HTML with <script>, onerror and javascript: links runs nothing and reaches nothing', async (t) => {
  const ctx = await openOnStandin(t);
  const { page } = ctx;
  const { name } = await ctx.books('collections.add', { path: trapFolder(t), namespace: 'traps' });
  await ctx.goto('/collections');
  const arrived = await arrivals(page);
  await page.evaluate(() => {
    window.heard = [];
    window.addEventListener('message', (event) => window.heard.push(event.data));
  });
  await page.locator(`tr.coll-row[data-name="${name}"]`).click();
  await page.locator('#contents-pages .reader-open', { hasText: 'Trap page' }).click();
  await openedReader(page);
  const { element, frame } = await readerFrame(page);

  assert.equal(await element.getAttribute('sandbox'), '', 'sandboxed with no allowance at all');
  assert.equal(await element.getAttribute('src'), null);
  assert.match(await element.getAttribute('srcdoc'), /<script>parent\.postMessage/, 'the script is there, in the frame');
  assert.equal(await frame.locator('h1').textContent(), 'Trap page');
  // What a person does on the page: the links and the form's button.
  await frame.locator('#js-link').click();
  await frame.locator('#self-link').click();
  await frame.locator('#send').click();
  // A call of the page's own, answered, comes after anything the frame might have sent.
  await page.evaluate(() => rpc('server.health', {}));

  assert.equal(frame.url(), 'about:srcdoc', 'the frame never left the page');
  assert.equal(await frame.locator('h1').textContent(), 'Trap page');
  assert.deepEqual(await page.evaluate(() => window.heard), [], 'no script, handler or javascript: link ran');
  assert.equal(await page.title(), 'Vorn Books — Collections');
  assert.deepEqual(foreign(arrived), [], 'nothing of the page reached the panel\'s origin');
  assert.deepEqual(ctx.aborted, [], 'nor anywhere else');
  assert.deepEqual(ctx.pageErrors, []);
  assert.deepEqual(ctx.sent('collections.getPage').map((r) => r.params), [{ collection: name, pageId: 'trap' }]);
});

test('the same HTML in a frame without the sandbox and the policy would run and reach the origin', async (t) => {
  // The checks above can fail: here the page's own HTML, in a plain frame with
  // no policy, posts its messages, reaches into the panel and asks its origin.
  // (A frame sandboxed with only allow-scripts is not used: Chromium may put it
  // in a process of its own, whose requests Playwright does not always see.)
  const ctx = await openOnStandin(t);
  const { page } = ctx;
  const { name } = await ctx.books('collections.add', { path: trapFolder(t), namespace: 'traps' });
  const { html } = await ctx.books('collections.getPage', { collection: name, pageId: 'trap' });
  await ctx.goto('/health');
  const arrived = await arrivals(page);
  await page.evaluate((srcdoc) => {
    window.heard = [];
    window.addEventListener('message', (event) => window.heard.push(event.data));
    const frame = document.createElement('iframe');
    frame.srcdoc = srcdoc;
    document.body.append(frame);
  }, html);
  await page.waitForFunction(() => window.heard.includes('script ran') && window.heard.includes('onerror ran'));
  await until(() => foreign(arrived).some((path) => path.startsWith('/leak-')), 'a request of the page', 10000);
  assert.equal(await page.title(), 'owned');
});
