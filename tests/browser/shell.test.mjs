// The shell shared by every page: theme handling, frame theme sync, CDN
// integrity and the page-side `rpc` function, seen in a real Chromium.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPanel } from './lib/harness.mjs';
import { NODE_MODULES } from './lib/routes.mjs';

const NO_LIBRARIES = { 'libraries.list': { result: { libraries: [] } } };

// Records the theme in force when the body element first appears, i.e. at first paint.
function recordThemeAtBody() {
  new MutationObserver((_, observer) => {
    if (!document.body) return;
    window.__themeAtBody = document.documentElement.getAttribute('data-bs-theme');
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

async function openLoaded(t, options = {}) {
  const ctx = await openPanel(t, { books: NO_LIBRARIES, ...options });
  await ctx.context.addInitScript(recordThemeAtBody);
  await ctx.goto('/');
  await ctx.page.getByText('No libraries found').waitFor();
  return ctx;
}

// What the switch and the root show, read in the page (or a frame of it).
function themeState(target) {
  return target.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-bs-theme'),
    themeAtBody: window.__themeAtBody,
    sun: !document.getElementById('theme-icon-light').classList.contains('d-none'),
    moon: !document.getElementById('theme-icon-dark').classList.contains('d-none'),
    stored: localStorage.getItem('theme'),
  }));
}

describe('shell markup', () => {
  const PAGES = [
    { path: '/', title: 'Libraries' },
    { path: '/collections', title: 'Collections' },
    { path: '/import', title: 'Import' },
    { path: '/export', title: 'Export' },
    { path: '/health', title: 'Health' },
    { path: '/methods', title: 'Methods' },
  ];
  const TABS = [
    ['/', 'bi bi-building-fill me-1', 'Libraries'],
    ['/collections', 'bi bi-collection me-1', 'Collections'],
    ['/import', 'bi bi-cloud-arrow-down me-1', 'Import'],
    ['/export', 'bi bi-box-arrow-up me-1', 'Export'],
    ['/health', 'bi bi-heart-pulse me-1', 'Health'],
    ['/methods', 'bi bi-braces me-1', 'Methods'],
  ];

  test('every page has the same head, navbar, footer and script order, with its own tab active', async (t) => {
    const ctx = await openPanel(t, { books: NO_LIBRARIES });
    for (const { path, title } of PAGES) {
      const served = await (await ctx.goto(path)).text();
      assert.match(served, /^<!doctype html>\n<html lang="en">\n<head>\n<meta charset="UTF-8">\n/, path);
      assert.doesNotMatch(served, /<html[^>]*data-bs-theme/, 'the theme is set by script only');
      const shell = await ctx.page.evaluate(() => ({
        title: document.title,
        viewport: document.querySelector('meta[name=viewport]').content,
        bodyAttributes: document.body.getAttributeNames(),
        brand: [document.querySelector('a.navbar-brand').getAttribute('href'), document.querySelector('a.navbar-brand').innerHTML],
        toggler: document.querySelector('.navbar-toggler').outerHTML.replace(/\s+/g, ' '),
        tabs: [...document.querySelectorAll('#navbarNav ul.navbar-nav.nav-tabs.border-0.me-auto > li.nav-item > a')].map((a) => [
          a.getAttribute('href'), a.querySelector('i').className, a.textContent, a.className]),
        toggle: document.querySelector('#navbarNav > div.theme-toggle.ms-3')?.dataset.action,
        footer: document.querySelector('footer.bg-body-tertiary.border-top.py-3.mt-auto > div.container.text-center.text-muted > small').textContent,
        scripts: [...document.body.querySelectorAll(':scope > script')].map((s) => s.src || 'inline'),
        lastIsScript: document.body.lastElementChild.tagName,
      }));
      assert.deepEqual(shell, {
        title: `Vorn Books \u2014 ${title}`,
        viewport: 'width=device-width, initial-scale=1.0',
        bodyAttributes: [],
        brand: ['/', '<i class="bi bi-book me-2" aria-hidden="true"></i>Vorn Books'],
        toggler: '<button class="navbar-toggler" type="button" data-bs-toggle="collapse" data-bs-target="#navbarNav"'
          + ' aria-controls="navbarNav" aria-expanded="false" aria-label="Toggle navigation"> <span class="navbar-toggler-icon"></span> </button>',
        tabs: TABS.map(([href, icon, label]) => [href, icon, label, href === path ? 'nav-link active' : 'nav-link']),
        toggle: 'toggle-theme',
        footer: 'Vorn Books UI \u2014 Powered by Vorn OS',
        scripts: ['https://cdn.jsdelivr.net/npm/bootstrap@5.3.3/dist/js/bootstrap.bundle.min.js', 'inline', 'inline', 'inline'],
        lastIsScript: 'SCRIPT',
      }, path);
    }
  });
});

describe('theme', () => {
  const cases = [
    { stored: null, theme: 'dark', icon: 'moon' },
    { stored: '', theme: 'dark', icon: 'moon' },
    { stored: 'dark', theme: 'dark', icon: 'moon' },
    { stored: 'light', theme: 'light', icon: 'sun' },
    { stored: 'sepia', theme: 'sepia', icon: 'sun' },
  ];
  for (const { stored, theme, icon } of cases) {
    test(`stored ${JSON.stringify(stored)} opens ${theme} from the first paint with the ${icon}`, async (t) => {
      const ctx = await openLoaded(t);
      if (stored !== null) {
        await ctx.page.evaluate((value) => localStorage.setItem('theme', value), stored);
        await ctx.page.reload();
        await ctx.page.getByText('No libraries found').waitFor();
      }
      const state = await themeState(ctx.page);
      assert.deepEqual(
        { theme: state.theme, themeAtBody: state.themeAtBody, sun: state.sun, moon: state.moon },
        { theme, themeAtBody: theme, sun: icon === 'sun', moon: icon === 'moon' });
      assert.equal(state.stored, stored, 'opening a page never writes the choice');
    });
  }

  test('the switch toggles, stores the choice, and the next page opens with it', async (t) => {
    const ctx = await openLoaded(t);
    const toggle = ctx.page.locator('.theme-toggle');
    assert.equal(await toggle.getAttribute('title'), 'Toggle dark/light mode');

    await toggle.click();
    let state = await themeState(ctx.page);
    assert.deepEqual([state.theme, state.stored, state.sun, state.moon], ['light', 'light', true, false]);

    await ctx.goto('/collections');
    state = await themeState(ctx.page);
    assert.equal(state.themeAtBody, 'light');

    await ctx.page.locator('.theme-toggle').click();
    state = await themeState(ctx.page);
    assert.deepEqual([state.theme, state.stored, state.sun, state.moon], ['dark', 'dark', false, true]);
  });

  const blockings = {
    'every access to localStorage refused': () => {
      Object.defineProperty(window, 'localStorage', {
        get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
      });
    },
    'writes to localStorage refused': () => {
      Storage.prototype.setItem = () => { throw new DOMException('Quota exceeded', 'QuotaExceededError'); };
    },
  };
  for (const [name, block] of Object.entries(blockings)) {
    test(`${name}: the page opens dark and keeps working`, async (t) => {
      const ctx = await openPanel(t, { books: NO_LIBRARIES });
      await ctx.context.addInitScript(block);
      await ctx.goto('/');
      await ctx.page.getByText('No libraries found').waitFor();
      const icons = () => ctx.page.evaluate(() => [
        document.documentElement.getAttribute('data-bs-theme'),
        !document.getElementById('theme-icon-dark').classList.contains('d-none'),
      ]);
      assert.deepEqual(await icons(), ['dark', true]);
      await ctx.page.locator('.theme-toggle').click();
      assert.deepEqual(await icons(), ['light', false]);
      assert.deepEqual(ctx.pageErrors, []);
    });
  }
});

describe('frame theme sync', () => {
  // A parent page on the panel's own origin that frames the Libraries page
  // next to an unrelated frame and records the messages it gets.
  const FRAME_HOST = `<!doctype html><html><body>
<script>
window.received = [];
addEventListener('message', (e) => received.push({ data: e.data, fromPanel: e.source === frames[0] }));
</script>
<iframe id="panel" src="/" width="900" height="500"></iframe>
<iframe id="other" srcdoc="<p>other</p>"></iframe>
</body></html>`;

  async function openFramed(t) {
    const ctx = await openPanel(t, { books: NO_LIBRARIES, pages: { '/host': { body: FRAME_HOST } } });
    await ctx.goto('/host');
    const panel = await (await ctx.page.$('#panel')).contentFrame();
    const other = await (await ctx.page.$('#other')).contentFrame();
    await panel.getByText('No libraries found').waitFor();
    return { ctx, panel, other };
  }

  const sendToPanel = (ctx, message) => ctx.page.evaluate((m) => frames[0].postMessage(m, '*'), message);
  const rootStyle = (frame, name) => frame.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

  test('a framed page sends exactly one ready message', async (t) => {
    const { ctx, panel } = await openFramed(t);
    await panel.evaluate(() => parent.postMessage('fence', '*'));
    await ctx.page.waitForFunction(() => received.some((m) => m.data === 'fence'));
    const fromPanel = await ctx.page.evaluate(() => received.filter((m) => m.fromPanel).map((m) => m.data));
    assert.deepEqual(fromPanel, [{ type: 'vorn:theme-ready' }, 'fence']);
  });

  test('a page outside a frame sends no ready message', async (t) => {
    const ctx = await openPanel(t, { books: NO_LIBRARIES });
    await ctx.context.addInitScript(() => {
      window.__messages = [];
      addEventListener('message', (e) => window.__messages.push(e.data));
    });
    await ctx.goto('/');
    await ctx.page.getByText('No libraries found').waitFor();
    await ctx.page.evaluate(() => postMessage('fence', '*'));
    await ctx.page.waitForFunction(() => window.__messages.includes('fence'));
    assert.deepEqual(await ctx.page.evaluate(() => window.__messages), ['fence']);
  });

  test('a theme message from the parent sets -- properties and the mode, nothing else', async (t) => {
    const { ctx, panel } = await openFramed(t);
    await sendToPanel(ctx, {
      type: 'vorn:theme',
      mode: 'light',
      vars: { '--bs-body-bg': 'rgb(1, 2, 3)', '--vorn-accent': '#ff0000', color: 'red' },
    });
    await panel.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'light');
    assert.equal(await rootStyle(panel, '--vorn-accent'), '#ff0000');
    assert.equal(await rootStyle(panel, 'color'), '');
    assert.equal(await panel.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(1, 2, 3)');
    const state = await themeState(panel);
    assert.deepEqual([state.stored, state.sun, state.moon], [null, false, true], 'storage and icons untouched');

    // A later message overrides what it names again and keeps the rest.
    await sendToPanel(ctx, { type: 'vorn:theme', vars: { '--vorn-accent': 'blue', '--vorn-other': '1' } });
    await panel.waitForFunction(() => document.documentElement.style.getPropertyValue('--vorn-other') === '1');
    assert.equal(await rootStyle(panel, '--vorn-accent'), 'blue');
    assert.equal(await rootStyle(panel, '--bs-body-bg'), 'rgb(1, 2, 3)');
    assert.equal(await panel.evaluate(() => document.documentElement.getAttribute('data-bs-theme')), 'light');
  });

  test('messages of another type, without data, or from another window change nothing', async (t) => {
    const { ctx, panel, other } = await openFramed(t);
    const themeChange = { type: 'vorn:theme', mode: 'light', vars: { '--vorn-x': '1' } };
    for (const message of [{ ...themeChange, type: 'vorn:other' }, { mode: 'light' }, null, undefined, 'vorn:theme']) {
      await sendToPanel(ctx, message);
    }
    await other.evaluate((m) => parent.frames[0].postMessage(m, '*'), themeChange);
    await panel.evaluate((m) => postMessage(m, '*'), themeChange);
    // Messages reach the frame in the order sent: once the fence is applied, the others were seen.
    await sendToPanel(ctx, { type: 'vorn:theme', vars: { '--vorn-fence': '1' } });
    await panel.waitForFunction(() => document.documentElement.style.getPropertyValue('--vorn-fence') === '1');
    assert.equal(await rootStyle(panel, '--vorn-x'), '');
    assert.equal(await panel.evaluate(() => document.documentElement.getAttribute('data-bs-theme')), 'dark');
  });

  test('outside a frame a page ignores theme messages, even its own', async (t) => {
    const ctx = await openLoaded(t);
    await ctx.page.evaluate(() => new Promise((resolve) => {
      addEventListener('message', (e) => e.data === 'fence' && resolve());
      postMessage({ type: 'vorn:theme', mode: 'light', vars: { '--vorn-x': '1' } }, '*');
      postMessage('fence', '*');
    }));
    assert.equal(await rootStyle(ctx.page, '--vorn-x'), '');
    assert.equal((await themeState(ctx.page)).theme, 'dark');
  });
});

describe('CDN resources', () => {
  const RESOURCES = [
    { selector: 'link[href*="/bootstrap@5.3.3/"]', attr: 'href', file: 'bootstrap/dist/css/bootstrap.min.css' },
    { selector: 'link[href*="/bootstrap-icons@1.11.3/"]', attr: 'href', file: 'bootstrap-icons/font/bootstrap-icons.min.css' },
    { selector: 'script[src*="/bootstrap@5.3.3/"]', attr: 'src', file: 'bootstrap/dist/js/bootstrap.bundle.min.js' },
  ];
  const sri = (bytes) => `sha384-${createHash('sha384').update(bytes).digest('base64')}`;
  const cdnPath = (file) => {
    const [pkg] = file.split('/');
    return `/npm/${pkg}@${pkg === 'bootstrap' ? '5.3.3' : '1.11.3'}/${file.slice(pkg.length + 1)}`;
  };

  // What shows that each of the three files was accepted and used.
  const applied = (page) => page.evaluate(async () => ({
    bootstrapCss: getComputedStyle(document.querySelector('.navbar')).display === 'flex',
    iconFont: (await document.fonts.load('16px bootstrap-icons')).length > 0
      && getComputedStyle(document.querySelector('.bi-book'), '::before').content !== 'none',
    bundle: typeof window.bootstrap?.Collapse === 'function',
  }));

  test('each CDN tag carries the hash of the exact package file, and all three are applied', async (t) => {
    const ctx = await openLoaded(t);
    for (const { selector, attr, file } of RESOURCES) {
      const tag = ctx.page.locator(selector);
      assert.equal(await tag.getAttribute(attr), `https://cdn.jsdelivr.net${cdnPath(file)}`);
      assert.equal(await tag.getAttribute('integrity'), sri(readFileSync(join(NODE_MODULES, file))), file);
      assert.equal(await tag.getAttribute('crossorigin'), 'anonymous', file);
    }
    assert.deepEqual(await applied(ctx.page), { bootstrapCss: true, iconFont: true, bundle: true });
    const sheets = await ctx.page.evaluate(() => [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')));
    assert.deepEqual(sheets.map((h) => h.replace('https://cdn.jsdelivr.net', '')), [
      '/npm/bootstrap@5.3.3/dist/css/bootstrap.min.css',
      '/vorn-bootstrap-bridge.css',
      '/npm/bootstrap-icons@1.11.3/font/bootstrap-icons.min.css',
    ]);
  });

  test('a CDN file that differs from the hashed one is refused', async (t) => {
    const cdnOverrides = {};
    for (const { file } of RESOURCES) {
      cdnOverrides[cdnPath(file)] = Buffer.concat([readFileSync(join(NODE_MODULES, file)), Buffer.from('\n')]);
    }
    const ctx = await openLoaded(t, { cdnOverrides });
    const result = await applied(ctx.page);
    assert.deepEqual({ bootstrapCss: result.bootstrapCss, bundle: result.bundle }, { bootstrapCss: false, bundle: false });
    assert.equal(await ctx.page.evaluate(() => getComputedStyle(document.querySelector('.bi-book'), '::before').content), 'none');
  });
});

describe('rpc', () => {
  test('ids start at 101 and rise by one; the request members come in order', async (t) => {
    const ctx = await openLoaded(t, {
      books: { ...NO_LIBRARIES, 'server.health': { result: { status: 'ok' } } },
    });
    const results = await ctx.page.evaluate(async () => [await rpc('server.health', { deep: [1] }), await rpc('server.health')]);
    assert.deepEqual(results, [{ status: 'ok' }, { status: 'ok' }]);
    assert.deepEqual(ctx.rpcRequests, [
      { jsonrpc: '2.0', id: 101, method: 'libraries.list', params: {} },
      { jsonrpc: '2.0', id: 102, method: 'server.health', params: { deep: [1] } },
      { jsonrpc: '2.0', id: 103, method: 'server.health', params: {} },
    ]);
    assert.deepEqual(ctx.rpcRequests.map(Object.keys), Array(3).fill(['jsonrpc', 'id', 'method', 'params']));
    assert.deepEqual(ctx.calls('server.health').map((c) => c.params), [{ deep: [1] }, {}]);
  });

  test('a books server error rejects with "[code] message"', async (t) => {
    const ctx = await openLoaded(t, {
      books: { ...NO_LIBRARIES, 'books.get': { error: { code: -32004, message: 'Book <x> not found' } } },
    });
    const message = await ctx.page.evaluate(() => rpc('books.get', { name: 'x' }).then(() => 'resolved', (e) => e.message));
    assert.equal(message, '[-32004] Book <x> not found');
  });

  // Answers of /rpc as the browser gets them, whatever the proxy would send.
  const answers = [
    { name: 'error null with a result resolves', status: 200, body: '{"jsonrpc":"2.0","error":null,"result":[1,2],"id":1}', outcome: { resolved: [1, 2] } },
    { name: 'no result resolves to nothing', status: 200, body: '{"jsonrpc":"2.0","id":1}', outcome: { resolved: null } },
    { name: 'an error under HTTP 500 is still read', status: 500, body: '{"error":{"code":-32000,"message":"Backend unavailable"}}', outcome: { rejected: '[-32000] Backend unavailable' } },
    { name: 'a body that is not JSON rejects', status: 200, body: '<html>', outcome: { rejectedName: 'SyntaxError' } },
  ];
  test('answers are read whatever the HTTP status', async (t) => {
    const ctx = await openLoaded(t);
    for (const { name, status, body, outcome } of answers) {
      ctx.pages['/rpc'] = { status, body, contentType: 'application/json' };
      const got = await ctx.page.evaluate(() => rpc('any.method', {}).then(
        (value) => ({ resolved: value ?? null }),
        (e) => (e.name === 'SyntaxError' ? { rejectedName: e.name } : { rejected: e.message })));
      assert.deepEqual(got, outcome, name);
    }
  });
});
