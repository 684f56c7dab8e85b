// The asset mode: with `--assets local` (or VORN_BOOKS_ASSETS=local) the pages
// load Bootstrap and its icons from the panel itself, which serves the npm
// packages' files; in the default cdn mode those paths do not exist.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { UI_BIN, startPanel, request, runToEnd, tempDir } from './lib/panel.mjs';

const SOURCE = process.env.VORN_SOURCE_DIR ?? '.';
const NODE_MODULES = join(SOURCE, 'node_modules');
const CDN = 'https://cdn.jsdelivr.net';
const PAGES = ['/', '/collections', '/import', '/export', '/health', '/methods'];
const CACHE = 'public, max-age=31536000, immutable';

const VENDOR = [
  { path: '/npm/bootstrap@5.3.3/dist/css/bootstrap.min.css', file: 'bootstrap/dist/css/bootstrap.min.css', type: 'text/css; charset=utf-8' },
  { path: '/npm/bootstrap@5.3.3/dist/js/bootstrap.bundle.min.js', file: 'bootstrap/dist/js/bootstrap.bundle.min.js', type: 'application/javascript; charset=utf-8' },
  { path: '/npm/bootstrap-icons@1.11.3/font/bootstrap-icons.min.css', file: 'bootstrap-icons/font/bootstrap-icons.min.css', type: 'text/css; charset=utf-8' },
  { path: '/npm/bootstrap-icons@1.11.3/font/fonts/bootstrap-icons.woff2', file: 'bootstrap-icons/font/fonts/bootstrap-icons.woff2', type: 'font/woff2' },
  { path: '/npm/bootstrap-icons@1.11.3/font/fonts/bootstrap-icons.woff', file: 'bootstrap-icons/font/fonts/bootstrap-icons.woff', type: 'font/woff' },
].map((v) => ({ ...v, bytes: readFileSync(join(NODE_MODULES, v.file)) }));

// Each <link>/<script> that carries an integrity attribute: its URL and hash.
function pinnedTags(html) {
  const tags = [...html.matchAll(/<(?:link|script)\b[^>]*\b(?:href|src)="([^"]+)"[^>]*\bintegrity="([^"]+)"[^>]*>/g)];
  return tags.map(([, url, integrity]) => ({ url, integrity }));
}

function sha384(bytes) {
  return `sha384-${createHash('sha384').update(bytes).digest('base64')}`;
}

describe('local asset mode', () => {
  let panel;
  before(async () => { panel = await startPanel({ args: ['serve', '--assets', 'local'] }); });
  after(() => panel.stop());

  test('serves each package file byte for byte with its type and a year of immutable caching', async () => {
    for (const vendor of VENDOR) {
      const res = await request(panel.socket, { path: vendor.path });
      assert.equal(res.status, 200, vendor.path);
      assert.ok(res.body.equals(vendor.bytes), `${vendor.path}: bytes differ from ${vendor.file}`);
      assert.equal(res.headers['content-type'], vendor.type, vendor.path);
      assert.equal(res.headers['cache-control'], CACHE, vendor.path);
      assert.equal(res.headers['content-length'], String(vendor.bytes.length), vendor.path);
    }
  });

  test('HEAD gives the GET headers without a body; a query string changes nothing', async () => {
    for (const vendor of VENDOR) {
      const head = await request(panel.socket, { method: 'HEAD', path: `${vendor.path}?v=1` });
      assert.equal(head.status, 200, vendor.path);
      assert.equal(head.body.length, 0, vendor.path);
      assert.equal(head.headers['content-length'], String(vendor.bytes.length), vendor.path);
      assert.equal(head.headers['cache-control'], CACHE, vendor.path);
      // The icons stylesheet asks for its fonts with a version query.
      const queried = await request(panel.socket, { path: `${vendor.path}?24e3eb84d0bcaf83d77f904c78ac1f47` });
      assert.ok(queried.body.equals(vendor.bytes), `${vendor.path} with a query`);
    }
  });

  test('the pages point their three pinned tags at the panel itself, hashes unchanged and matching', async () => {
    const cdnPanel = await startPanel();
    try {
      for (const path of PAGES) {
        const local = (await request(panel.socket, { path })).body.toString('utf8');
        const cdn = (await request(cdnPanel.socket, { path })).body.toString('utf8');
        assert.equal(local, cdn.replaceAll(`"${CDN}/npm/`, '"/npm/'), `${path}: only the origin of the tags differs`);
        const tags = pinnedTags(local);
        assert.deepEqual(tags.map((t) => t.url), VENDOR.slice(0, 3).map((v) => v.path).sort(byTagOrder), path);
        for (const tag of tags) {
          const served = await request(panel.socket, { path: tag.url });
          assert.equal(sha384(served.body), tag.integrity, `${path}: ${tag.url}`);
        }
      }
    } finally {
      await cdnPanel.stop();
    }
  });

  test('only the exact paths answer; other methods get 405 with allow GET,HEAD', async () => {
    for (const path of [
      '/npm/bootstrap@5.3.3/dist/css/bootstrap.css', '/npm/bootstrap@5.3.3/dist/css/bootstrap.min.css/',
      '/npm/bootstrap@5.3.2/dist/css/bootstrap.min.css', '/npm/bootstrap-icons@1.11.3/font/fonts/bootstrap-icons.ttf',
      '/npm/bootstrap@5.3.3/dist/css/../css/bootstrap.min.css', '/npm/', '/node_modules/bootstrap/package.json',
    ]) {
      assert.equal((await request(panel.socket, { path })).status, 404, path);
    }
    for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS']) {
      const res = await request(panel.socket, { method, path: VENDOR[0].path, body: method === 'POST' ? '{}' : undefined });
      assert.equal(res.status, 405, method);
      assert.equal(res.headers.allow, 'GET,HEAD', method);
    }
  });
});

// Stylesheet of Bootstrap, then the icons' stylesheet, then the script bundle at the end of the body.
function byTagOrder(a, b) {
  const order = (p) => (p.includes('bootstrap.min.css') ? 0 : p.includes('icons') ? 1 : 2);
  return order(a) - order(b);
}

describe('choosing the mode', () => {
  async function modeOf(args, env = {}) {
    const panel = await startPanel({ args, env });
    try {
      const page = (await request(panel.socket, { path: '/' })).body.toString('utf8');
      const asset = await request(panel.socket, { path: VENDOR[0].path });
      const local = page.includes(`href="${VENDOR[0].path}"`);
      assert.equal(asset.status, local ? 200 : 404, 'the asset routes follow the pages');
      assert.equal(local || page.includes(`href="${CDN}${VENDOR[0].path}"`), true, 'a page loads from one of the two');
      return local ? 'local' : 'cdn';
    } finally {
      await panel.stop();
    }
  }

  test('default cdn; the variable when the option is absent; the option over the variable', async () => {
    const cases = [
      { args: ['serve'], env: {}, mode: 'cdn' },
      { args: ['serve', '--assets', 'cdn'], env: {}, mode: 'cdn' },
      { args: ['serve', '--assets=local'], env: {}, mode: 'local' },
      { args: ['serve'], env: { VORN_BOOKS_ASSETS: 'local' }, mode: 'local' },
      { args: ['serve'], env: { VORN_BOOKS_ASSETS: 'cdn' }, mode: 'cdn' },
      { args: ['serve', '--assets', 'cdn'], env: { VORN_BOOKS_ASSETS: 'local' }, mode: 'cdn' },
      { args: ['serve', '--assets', 'local'], env: { VORN_BOOKS_ASSETS: 'cdn' }, mode: 'local' },
    ];
    for (const c of cases) {
      assert.equal(await modeOf(c.args, c.env), c.mode, `${c.args.join(' ')} ${JSON.stringify(c.env)}`);
    }
  });

  test('cdn mode: every asset path is 404, with GET and HEAD', async () => {
    const panel = await startPanel({ args: ['serve', '--assets', 'cdn'] });
    try {
      for (const vendor of VENDOR) {
        for (const method of ['GET', 'HEAD']) {
          assert.equal((await request(panel.socket, { method, path: vendor.path })).status, 404, `${method} ${vendor.path}`);
        }
      }
    } finally {
      await panel.stop();
    }
  });

  test('a value other than cdn or local is a usage error: exit 2, nothing served', async () => {
    const home = tempDir();
    const cases = [
      { args: ['serve', '--assets', 'offline'], env: {} },
      { args: ['serve', '--assets', 'LOCAL'], env: {} },
      { args: ['serve', '--assets'], env: {} },
      { args: ['serve', '--assets', ''], env: {} },
      { args: ['serve'], env: { VORN_BOOKS_ASSETS: 'cdn,local' } },
      { args: ['serve', '--socket', '/tmp/x.sock'], env: { VORN_BOOKS_ASSETS: 'none' } },
    ];
    for (const c of cases) {
      const what = `${c.args.join(' ')} ${JSON.stringify(c.env)}`;
      const result = await runToEnd(UI_BIN, c.args, { env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1', ...c.env } });
      assert.equal(result.code, 2, `${what}: ${result.stderr}`);
      assert.match(result.stderr, /--assets/, what);
      assert.doesNotMatch(result.stdout, /Listening/, what);
    }
  });

  test('serve --help names the option, its values and its variable', async () => {
    const result = await runToEnd(UI_BIN, ['serve', '--help'], { env: { PATH: process.env.PATH } });
    assert.equal(result.code, 0);
    assert.match(result.stdout, /--assets MODE\b.*(cdn|local)[\s\S]*VORN_BOOKS_ASSETS/);
  });
});
