// The books server stand-in on its own, and behind the real panel: every call
// the pages make comes back through the panel's /rpc with the members the
// pages read and under the browser's id.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import { crc32, inflateSync } from 'node:zlib';
import { rawExchange, request, runToEnd, startPanel, tempDir } from './lib/panel.mjs';
import { STANDIN_BIN, rpc, startStandin } from './lib/books_standin.mjs';

const STANDIN_DIR = join(process.env.VORN_SOURCE_DIR ?? '.', 'tools/books_standin');
const SAMPLE = JSON.parse(readFileSync(join(STANDIN_DIR, 'sample_data.json'), 'utf8'));
// The bundled folder a collection can be added from: two books, four pages.
const SAMPLE_FOLDER = join(STANDIN_DIR, 'sample_collections/larkspire_field_notes');

// The served document, as the build embeds it.
const DOCUMENT_TEXT = readFileSync(join(process.env.VORN_SOURCE_DIR ?? '.', 'pages/openrpc.json'), 'utf8');
const DOCUMENT = JSON.parse(DOCUMENT_TEXT);
// Every book of the sample, with the library that holds it.
const BOOKS = SAMPLE.libraries.flatMap((l) => l.books.map((book) => ({ book, library: l.name })));

const RFC3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

function call(method, params = {}, id = 1) {
  return { jsonrpc: '2.0', id, method, params };
}

// Asserts a successful reply under `id` and returns its result.
async function resultOf(socket, method, params, id = 1) {
  const { status, headers, json } = await rpc(socket, call(method, params, id));
  assert.equal(status, 200);
  assert.match(headers['content-type'], /^application\/json/);
  assert.equal(json.error, undefined, `${method}: ${JSON.stringify(json.error)}`);
  assert.deepEqual(json.id, id);
  return json.result;
}

async function errorOf(socket, body, id) {
  const { status, json } = await rpc(socket, body);
  assert.equal(status, 200);
  assert.deepEqual(json.id, id);
  assert.equal(json.result, undefined);
  return json.error;
}

function assertTypes(object, types, where) {
  for (const [key, type] of Object.entries(types)) {
    const actual = Array.isArray(object[key]) ? 'array' : typeof object[key];
    assert.equal(actual, type, `${where}.${key} should be ${type}: ${JSON.stringify(object)}`);
  }
}

function assertStringArray(value, where) {
  assert.ok(Array.isArray(value) && value.every((v) => typeof v === 'string'), `${where}: ${JSON.stringify(value)}`);
}

// Stops a process started here even when a test failed half-way.
async function stopped(proc) {
  if (proc.child.exitCode === null && proc.child.signalCode === null) return proc.interrupt();
  return proc.exited;
}

describe('books_standin on its own', () => {
  let dir;
  let standin;

  before(async () => {
    dir = tempDir('bs');
    standin = await startStandin({ socket: join(dir, 'b.sock') });
  });
  after(async () => {
    if (standin) await stopped(standin.proc);
    rmSync(dir, { recursive: true, force: true });
  });

  it('chooses its socket: --socket, then VORN_BOOKS_SOCKET, then HOME', async () => {
    const home = tempDir('bh');
    const cases = [
      { env: { HOME: home }, expected: join(home, 'vorn/var/sockets/vorn_books_server.sock') },
      { env: { HOME: home, VORN_BOOKS_SOCKET: join(home, 'env.sock') }, expected: join(home, 'env.sock') },
      {
        env: { HOME: home, VORN_BOOKS_SOCKET: join(home, 'env.sock') },
        socket: join(home, 'opt.sock'),
        expected: join(home, 'opt.sock'),
      },
    ];
    try {
      for (const { env, socket, expected } of cases) {
        const s = await startStandin({ env, socket });
        try {
          assert.equal(s.socket, expected);
          assert.ok(statSync(expected).isSocket(), `${expected} is a socket`);
          assert.equal((await resultOf(expected, 'server.health', {})).status, 'ok');
        } finally {
          await stopped(s.proc);
        }
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });

  it('answers HTTP: 405 with allow for other methods, 404 for other paths', async () => {
    const cases = [
      { method: 'GET', path: '/rpc', status: 405 },
      { method: 'PUT', path: '/rpc', status: 405, body: '{}' },
      { method: 'POST', path: '/', status: 404, body: '{}' },
      { method: 'POST', path: '/rpc/', status: 404, body: '{}' },
      { method: 'GET', path: '/openrpc.json', status: 404 },
    ];
    for (const { method, path, status, body } of cases) {
      const res = await request(standin.socket, { method, path, body });
      assert.equal(res.status, status, `${method} ${path}`);
      assert.equal(res.body.length, 0, `${method} ${path} has an empty body`);
      if (status === 405) assert.equal(res.headers.allow, 'POST');
    }
  });

  it('keeps a connection for the next request, and closes an HTTP/1.0 one', async () => {
    const post = (version, id) => {
      const body = JSON.stringify(call('server.health', {}, id));
      return `POST /rpc HTTP/${version}\r\nhost: localhost\r\ncontent-type: application/json\r\n` +
        `content-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
    };
    const both = await rawExchange(standin.socket, post('1.1', 11) + post('1.1', 12), {
      until: (text) => text.includes('"id":12'),
    });
    assert.equal(both.match(/HTTP\/1\.1 200 OK/g)?.length, 2, both);
    assert.ok(both.indexOf('"id":11') < both.indexOf('"id":12'), 'answers come in request order');

    // Without `until` this returns only when the server closes the connection.
    const once = await rawExchange(standin.socket, post('1.0', 13), { timeoutMs: 3000 });
    assert.match(once, /^HTTP\/1\.1 200 OK\r\n/);
    assert.match(once, /connection: close/i);
    assert.match(once, /"id":13/);
  });

  it('reads a refused request\'s body and goes on with the connection', async () => {
    const body = JSON.stringify(call('server.health', {}, 21));
    const head = (path) => `POST ${path} HTTP/1.1\r\nhost: localhost\r\ncontent-length: ${body.length}\r\n\r\n`;
    const text = await rawExchange(standin.socket, head('/nothing') + body + head('/rpc') + body, {
      until: (t) => t.includes('"id":21'),
    });
    assert.match(text, /^HTTP\/1\.1 404 Not Found\r\n[\s\S]*HTTP\/1\.1 200 OK\r\n/);
  });

  it('refuses a declared body over 2 MiB with 413 without waiting for it', async () => {
    const text = await rawExchange(
      standin.socket,
      `POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-length: ${2 * 1024 * 1024 + 1}\r\n\r\n{`,
      { timeoutMs: 3000 },
    );
    assert.match(text, /^HTTP\/1\.1 413 /);
  });

  it('answers a client that expects 100-continue before it sends the body', async () => {
    const body = JSON.stringify(call('libraries.list', {}, 22));
    const s = net.connect(standin.socket);
    let got = '';
    let bodySent = false;
    const done = new Promise((resolve, reject) => {
      s.on('error', reject);
      s.on('data', (d) => {
        got += d;
        if (!bodySent && got.startsWith('HTTP/1.1 100 Continue\r\n\r\n')) {
          bodySent = true;
          s.write(body);
        }
        if (got.includes('"id":22')) resolve();
      });
    });
    s.setEncoding('latin1');
    s.write(`POST /rpc HTTP/1.1\r\nhost: localhost\r\nexpect: 100-continue\r\ncontent-length: ${body.length}\r\n\r\n`);
    try {
      await done;
    } finally {
      s.destroy();
    }
    assert.match(got, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 OK\r\n/);
  });

  it('answers JSON-RPC errors with their codes and the request id', async () => {
    const cases = [
      { body: '{"jsonrpc":"2.0","id":3,', id: null, code: -32700, message: 'Parse error' },
      { body: '[]', id: null, code: -32600, message: 'Invalid Request' },
      { body: { jsonrpc: '2.0', id: 4 }, id: 4, code: -32600, message: 'Invalid Request' },
      { body: { jsonrpc: '1.0', id: 4, method: 'server.health' }, id: 4, code: -32600, message: 'Invalid Request' },
      { body: call('books.nothing', {}, 'x-5'), id: 'x-5', code: -32601, message: 'Method not found' },
      { body: call('libraries.get', { name: 'nope' }, 6), id: 6, code: -32004, message: 'Library not found: nope' },
      { body: call('collections.get', { name: 'nope' }, 7), id: 7, code: -32004, message: 'Collection not found: nope' },
      { body: call('libraries.get', {}, 8), id: 8, code: -32602, message: 'Invalid params: name is required' },
      { body: call('collections.get', { name: 3 }, 9), id: 9, code: -32602, message: 'Invalid params: name must be a string' },
      { body: call('libraries.get', ['larkspire'], 10), id: 10, code: -32602 },
    ];
    for (const { body, id, code, message } of cases) {
      const error = await errorOf(standin.socket, body, id);
      assert.equal(error.code, code, JSON.stringify(body));
      if (message) assert.equal(error.message, message);
    }
  });

  it('refuses an export without a destination or without exactly one source', async () => {
    const base = { destination: join(dir, 'out'), pull: true, reset: false };
    const cases = [
      [{ pull: true, reset: false, gitUrl: 'https://git.example.org/org/repo.git' }, /destination is required/],
      [{ ...base, destination: '' , path: '/srv/books' }, /destination is required/],
      [base, /gitUrl or path/],
      [{ ...base, gitUrl: 'https://git.example.org/org/repo.git', path: '/srv/books' }, /not both/],
      [{ ...base, path: '/srv/books', pull: 'yes' }, /pull must be a boolean/],
      [{ ...base, path: 42 }, /path must be a string/],
    ];
    for (const [params, message] of cases) {
      const error = await errorOf(standin.socket, call('collections.exportToDir', params, 'e'), 'e');
      assert.equal(error.code, -32602, JSON.stringify(params));
      assert.match(error.message, /^Invalid params: /);
      assert.match(error.message, message);
    }
  });

  it('reports what an export would write and writes nothing', async () => {
    const destination = join(dir, 'export-out');
    const result = await resultOf(standin.socket, 'collections.exportToDir', {
      destination, pull: false, reset: true, path: '/srv/books/larkspire',
    });
    const list = await resultOf(standin.socket, 'collections.list', {});
    assert.equal(result.collectionCount, list.length);
    assert.deepEqual(result.collections.map((c) => c.name), list.map((c) => c.name));
    assert.equal(result.totalFiles, result.collections.reduce((sum, c) => sum + c.files, 0));
    for (const c of result.collections) {
      assert.ok(c.files >= list.find((l) => l.name === c.name).page_count, `${c.name} exports its pages`);
    }
    assert.equal(result.destination, destination);
    assert.equal(result.source, '/srv/books/larkspire');
    assert.deepEqual(result.errors, []);
    assert.equal(existsSync(destination), false);
  });

  it('refuses an import request it cannot queue', async () => {
    const good = { source_type: 'git', git_url: 'https://git.example.org/org/repo.git', namespace: 'x',
      pull: true, reset: false, push_ai: false };
    const cases = [
      [{}, /request is required/],
      [{ request: 'git' }, /request must be an object/],
      [{ request: { ...good, source_type: 'path' } }, /source_type must be "git"/],
      [{ request: { ...good, git_url: '' } }, /git_url is required/],
      [{ request: { ...good, namespace: undefined } }, /namespace is required/],
      [{ request: { ...good, push_ai: 1 } }, /push_ai must be a boolean/],
    ];
    for (const [params, message] of cases) {
      const error = await errorOf(standin.socket, call('importservice.start', params, 'i'), 'i');
      assert.equal(error.code, -32602, JSON.stringify(params));
      assert.match(error.message, message);
    }
    const names = (await resultOf(standin.socket, 'importservice.list_namespaces', {})).map((n) => n.name);
    assert.deepEqual(names, SAMPLE.namespaces.map((n) => n.name), 'refused imports add no namespace');
  });

  it('makes an imported namespace known once, with a new job id per import', async () => {
    const request = { source_type: 'git', git_url: 'https://git.example.org/org/rivermoor.git',
      namespace: 'rivermoor', pull: true, reset: false, push_ai: true };
    const first = await resultOf(standin.socket, 'importservice.start', { request });
    const second = await resultOf(standin.socket, 'importservice.start', { request });
    assert.equal(first.status, 'queued');
    assert.notEqual(first.job_id, second.job_id);
    const namespaces = await resultOf(standin.socket, 'importservice.list_namespaces', {});
    assert.equal(namespaces.filter((n) => n.name === 'rivermoor').length, 1);
    assert.equal(namespaces.length, SAMPLE.namespaces.length + 1);
  });

  it('answers many concurrent calls on separate connections', async () => {
    const ids = Array.from({ length: 200 }, (_, i) => i + 1000);
    const results = await Promise.all(ids.map((id) => rpc(standin.socket, call('libraries.list', {}, id))));
    assert.deepEqual(results.map((r) => r.json.id), ids);
    assert.ok(results.every((r) => r.json.result.libraries.length === SAMPLE.libraries.length));
  });
});

describe('books_standin start and stop', () => {
  it('stops with status 0 on SIGINT and on SIGTERM', async () => {
    const dir = tempDir('bs');
    try {
      for (const signal of ['SIGINT', 'SIGTERM']) {
        const s = await startStandin({ socket: join(dir, 'b.sock') });
        s.proc.child.kill(signal);
        assert.deepEqual(await s.proc.exited, { code: 0, signal: null }, signal);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('replaces a stale socket but never a live one or another file', async () => {
    const dir = tempDir('bs');
    const socket = join(dir, 'b.sock');
    const env = { PATH: process.env.PATH };
    try {
      const first = await startStandin({ socket });
      try {
        const second = await runToEnd(STANDIN_BIN, ['--socket', socket], { env });
        assert.equal(second.code, 1);
        assert.match(second.stderr, /Another server is listening on /);
        assert.equal((await resultOf(socket, 'server.health', {})).status, 'ok', 'the first one still answers');
      } finally {
        await stopped(first.proc);
      }
      // The first one left its socket file behind, and nobody listens on it now.
      assert.ok(statSync(socket).isSocket());
      const again = await startStandin({ socket });
      await stopped(again.proc);

      const file = join(dir, 'notes.txt');
      writeFileSync(file, 'keep me');
      const refused = await runToEnd(STANDIN_BIN, ['--socket', file], { env });
      assert.equal(refused.code, 1);
      assert.match(refused.stderr, /exists and is not a socket/);
      assert.equal(readFileSync(file, 'utf8'), 'keep me');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('refuses a data file that lacks what it serves, naming the fault', async () => {
    const dir = tempDir('bs');
    const cases = [
      ['{"libraries": [', /not valid JSON/],
      [{ libraries: [{ name: 'a', displayName: 'A' }], collections: [], namespaces: [] }, /libraries\[0\]: missing member "books"/],
      [{ libraries: [], collections: [{ name: 'c' }, { name: 'c' }], namespaces: [] }, /two collections are named "c"/],
      [{ libraries: [], collections: [], namespaces: [{ display_name: 'x' }] }, /namespaces\[0\]: missing member "name"/],
    ];
    try {
      for (const [content, message] of cases) {
        const data = join(dir, 'data.json');
        writeFileSync(data, typeof content === 'string' ? content : JSON.stringify(content));
        const r = await runToEnd(STANDIN_BIN, ['--socket', join(dir, 'b.sock'), '--data', data], {
          env: { PATH: process.env.PATH },
        });
        assert.equal(r.code, 1, r.stderr);
        assert.match(r.stderr, message);
        assert.equal(existsSync(join(dir, 'b.sock')), false, 'no socket without data');
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('books_standin behind the panel', () => {
  let dir;
  let standin;
  let panel;

  before(async () => {
    dir = tempDir('bp');
    standin = await startStandin({ socket: join(dir, 'b.sock') });
    // Our own HOME for the panel, so it is cleaned up even when the panel fails to start.
    panel = await startPanel({ args: ['serve', '--socket', standin.socket], home: join(dir, 'h') });
  });
  after(async () => {
    if (panel) await panel.stop();
    if (standin) await stopped(standin.proc);
    rmSync(dir, { recursive: true, force: true });
  });

  it('libraries.list and libraries.get carry every member the Libraries page reads', async () => {
    const { libraries } = await resultOf(panel.socket, 'libraries.list', {}, 'lib-1');
    assert.equal(libraries.length, SAMPLE.libraries.length);
    const books = [];
    for (const [i, library] of libraries.entries()) {
      assertTypes(library, { name: 'string', displayName: 'string', bookCount: 'number' }, 'library');
      const detail = await resultOf(panel.socket, 'libraries.get', { name: library.name }, 100 + i);
      assert.ok(Array.isArray(detail.books));
      assert.equal(detail.books.length, library.bookCount);
      books.push(...detail.books);
    }
    for (const book of books) assertTypes(book, { name: 'string' }, 'book');

    // The sample shows both the full detail panel and its fallbacks.
    const full = books.find((b) => b.keywords?.length && b.collections?.length && b.generateToc === true);
    assert.ok(full, 'a book with keywords, collections and a table of contents');
    assertTypes(full, { subtitle: 'string', pageCount: 'number', imageCount: 'number', fileCount: 'number',
      author: 'string', namespace: 'string', dirName: 'string', keywords: 'array', collections: 'array',
      generateToc: 'boolean', tocDepth: 'number' }, 'book');
    assertStringArray(full.keywords, 'keywords');
    assertStringArray(full.collections, 'collections');
    const styled = books.find((b) => b.style?.pageSize && b.style?.fontFamily && b.style?.fontSize);
    assert.ok(styled, 'a book with a complete style');
    assertTypes(styled.style, { pageSize: 'string', fontFamily: 'string', fontSize: 'string' }, 'style');
    assert.ok(books.some((b) => b.imageCount === undefined && b.fileCount === undefined), 'a book without counts');
    assert.ok(books.some((b) => b.generateToc === false), 'a book without a table of contents');
  });

  it('collections.list and collections.get carry every member the Collections page reads', async () => {
    const list = await resultOf(panel.socket, 'collections.list', {}, 'coll-list');
    assert.ok(Array.isArray(list));
    assert.equal(list.length, SAMPLE.collections.length);
    const details = [];
    for (const summary of list) {
      assertTypes(summary, { name: 'string', page_count: 'number' }, 'collection');
      const detail = await resultOf(panel.socket, 'collections.get', { name: summary.name }, `get-${summary.name}`);
      assertTypes(detail, { name: 'string', page_count: 'number', pages: 'array' }, 'detail');
      assert.equal(detail.name, summary.name);
      assert.equal(detail.page_count, detail.pages.length);
      assert.equal(summary.page_count, detail.page_count);
      assert.deepEqual(detail.books, summary.books);
      assert.equal(detail.namespace, summary.namespace);
      for (const page of detail.pages) assertTypes(page, { pagename: 'string', book: 'string' }, 'page');
      details.push(detail);
    }
    const full = details.find((d) => d.namespace && d.path && d.books?.length);
    assert.ok(full, 'a collection with namespace, path and books');
    assertStringArray(full.books, 'books');
    assertTypes(full.pages[0], { title: 'string', pagename: 'string', book: 'string' }, 'page');
    assert.ok(details.some((d) => d.namespace === undefined && d.books === undefined), 'one without namespace and books');
    assert.ok(details.some((d) => d.path === undefined && d.pages.length === 0), 'one without path and pages');
    assert.ok(details.some((d) => d.pages.some((p) => !p.title)), 'a page without a title');
    assert.ok(details.some((d) => d.pages.length >= 20), 'a page table that scrolls');
  });

  it('collections.exportToDir answers the Export page for a git URL and for a path', async () => {
    for (const source of [{ gitUrl: 'https://git.example.org/org/repo.git' }, { path: '/srv/books' }]) {
      const params = { destination: join(dir, 'exported'), pull: true, reset: false, ...source };
      const result = await resultOf(panel.socket, 'collections.exportToDir', params, 77);
      assertTypes(result, { collectionCount: 'number', totalFiles: 'number', destination: 'string', source: 'string',
        collections: 'array', errors: 'array' }, 'export');
      assert.equal(result.source, Object.values(source)[0]);
      assert.equal(result.destination, params.destination);
      assert.ok(result.collections.length > 0);
      for (const c of result.collections) assertTypes(c, { name: 'string', files: 'number' }, 'exported');
      assertStringArray(result.errors, 'errors');
    }
    const error = await errorOf(panel.socket, call('collections.exportToDir', { destination: '/x', pull: true, reset: false }, 78), 78);
    assert.equal(error.code, -32602);
  });

  it('server.health carries every member the Health page reads', async () => {
    const health = await resultOf(panel.socket, 'server.health', {}, 'h');
    assertTypes(health, { status: 'string', version: 'string', uptime: 'number', collections_count: 'number',
      embedder_connected: 'boolean', start_time: 'string' }, 'health');
    assert.equal(health.status, 'ok');
    assert.ok(Number.isInteger(health.uptime) && health.uptime >= 0);
    assert.equal(health.collections_count, SAMPLE.collections.length);
    assert.match(health.start_time, RFC3339);
    const started = Date.parse(health.start_time);
    assert.ok(Math.abs(Date.now() - health.uptime * 1000 - started) < 5000, 'start_time and uptime agree');
  });

  it('importservice calls answer the Import page, and a started import shows on reload', async () => {
    const before = await resultOf(panel.socket, 'importservice.list_namespaces', {}, 'ns-1');
    assert.ok(Array.isArray(before) && before.length > 0);
    for (const entry of before) assertTypes(entry, { name: 'string' }, 'namespace');
    assert.ok(before.some((n) => typeof n.display_name === 'string'));

    const request = { source_type: 'git', git_url: 'https://git.example.org/org/saltmarsh.git',
      namespace: 'saltmarsh', pull: true, reset: false, push_ai: false };
    const started = await resultOf(panel.socket, 'importservice.start', { request }, 'imp');
    assertTypes(started, { job_id: 'string', status: 'string' }, 'import');
    assert.equal(started.status, 'queued');
    const after = await resultOf(panel.socket, 'importservice.list_namespaces', {}, 'ns-2');
    assert.deepEqual(after.slice(0, before.length), before);
    assert.equal(after.at(-1).name, 'saltmarsh');
  });

  it('brings the new views\' results through whole: a rendered page, an image, metadata, the document', async () => {
    const calls = [
      ['books.getPage', { namespace: 'larkspire', book: 'operator_manual', page: 'backups' }],
      ['collections.getPages', { name: 'shared_glossary' }],
      ['collections.getPage', { collection: 'larkspire_ops', pageId: 'backups' }],
      ['collections.getImage', { collection: 'brindlecove_survey', imageId: 'tide_curve.png' }],
      ['collections.getMetadata', { name: 'brindlecove_survey' }],
      ['books.pdf', { name: 'field_reference' }],
      ['rpc.discover', {}],
    ];
    for (const [method, params] of calls) {
      const direct = await resultOf(standin.socket, method, params);
      assert.deepEqual(await resultOf(panel.socket, method, params, `p-${method}`), direct, method);
    }
  });

  it('passes the stand-in\'s errors through under the browser\'s id', async () => {
    const unknown = await errorOf(panel.socket, call('books.nothing', {}, 'b-9'), 'b-9');
    assert.deepEqual(unknown, { code: -32601, message: 'Method not found' });
    const missing = await errorOf(panel.socket, call('libraries.get', { name: 'nowhere' }, 31), 31);
    assert.deepEqual(missing, { code: -32004, message: 'Library not found: nowhere' });
  });

  // Last: it stops the stand-in.
  it('answers -32000 "Backend unavailable" once the stand-in has stopped', async () => {
    assert.deepEqual(await stopped(standin.proc), { code: 0, signal: null });
    const error = await errorOf(panel.socket, call('server.health', {}, 'down'), 'down');
    assert.deepEqual(error, { code: -32000, message: 'Backend unavailable' });
  });
});

describe('books_standin operations: collections added, scanned, processed, removed; search; the log', () => {
  let dir;
  let standin;
  const ok = (method, params, id) => resultOf(standin.socket, method, params, id);
  const failed = (method, params) => errorOf(standin.socket, call(method, params, 'op'), 'op');
  const names = async () => (await ok('collections.list', {})).map((c) => c.name);

  // Each test starts from the sample data alone.
  beforeEach(async () => {
    dir = tempDir('bo');
    standin = await startStandin({ socket: join(dir, 'b.sock') });
  });
  afterEach(async () => {
    if (standin) await stopped(standin.proc);
    rmSync(dir, { recursive: true, force: true });
  });

  it('adds the bundled folder: its books and pages are listed, read and counted by health', async () => {
    const added = await ok('collections.add', { path: SAMPLE_FOLDER, namespace: 'larkspire' });
    assert.equal(added.name, 'larkspire_field_notes');
    assert.equal(added.path, SAMPLE_FOLDER);
    assert.equal(added.namespace, 'larkspire');
    assert.deepEqual(added.books, ['field_reference', 'operator_manual']);
    assert.deepEqual(added.pages.map((p) => [p.book, p.pagename, p.title]), [
      ['field_reference', 'error_codes', 'Error codes'],
      ['field_reference', 'ports', 'Ports and firewalls'],
      ['operator_manual', 'log_rotation', 'Log rotation'],
      ['operator_manual', 'night_shift', 'Night shift checklist'],
    ]);
    assert.equal(added.page_count, 4);
    assert.deepEqual(await names(), [...SAMPLE.collections.map((c) => c.name), 'larkspire_field_notes']);
    assert.deepEqual(await ok('collections.get', { name: 'larkspire_field_notes' }), added);
    const summary = (await ok('collections.list', {})).at(-1);
    assert.deepEqual(summary, { name: 'larkspire_field_notes', page_count: 4, namespace: 'larkspire',
      books: ['field_reference', 'operator_manual'] });
    assert.equal((await ok('server.health', {})).collections_count, SAMPLE.collections.length + 1);
    const exported = await ok('collections.exportToDir', { destination: join(dir, 'x'), path: '/srv' });
    assert.equal(exported.collectionCount, SAMPLE.collections.length + 1);

    // A path spelt otherwise names the same folder, which is taken now.
    const again = await errorOf(standin.socket, call('collections.add', { path: SAMPLE_FOLDER }, 2), 2);
    assert.deepEqual(again, { code: -32009, message: 'Collection already exists: larkspire_field_notes' });
    assert.equal((await failed('collections.add', { path: `${SAMPLE_FOLDER}/../larkspire_field_notes/` })).code, -32009);
    const added2 = await ok('collections.add', { path: join(SAMPLE_FOLDER, 'field_reference') });
    assert.equal(added2.page_count, 0, 'a folder without book folders has no pages');
  });

  it('refuses an add it cannot do, naming the fault, and adds nothing', async () => {
    const file = join(dir, 'notes.md');
    writeFileSync(file, '# Not a folder\n');
    const missing = join(dir, 'nowhere');
    const cases = [
      [{ path: missing }, -32004, `Path does not exist: ${missing}`],
      [{ path: file }, -32602, `Invalid params: path is not a folder: ${file}`],
      [{ namespace: 'larkspire' }, -32602, 'Invalid params: a source is required, gitUrl or path'],
      [{ path: SAMPLE_FOLDER, gitUrl: 'https://git.example.org/a.git' }, -32602,
        'Invalid params: give either gitUrl or path, not both'],
      [{ gitUrl: 'https://git.example.org/org/notes.git' }, -32010,
        'Cannot fetch https://git.example.org/org/notes.git: this server has no network access; give a local path'],
      [{ path: SAMPLE_FOLDER, namespace: 7 }, -32602, 'Invalid params: namespace must be a string'],
      [{ path: ['/srv'] }, -32602, 'Invalid params: path must be a string'],
    ];
    for (const [params, code, message] of cases) {
      assert.deepEqual(await failed('collections.add', params), { code, message }, JSON.stringify(params));
    }
    assert.deepEqual(await names(), SAMPLE.collections.map((c) => c.name));
  });

  it('scans: a sample collection counts its pages, a held folder is reread, another folder is only reported', async () => {
    const ops = SAMPLE.collections.find((c) => c.name === 'larkspire_ops');
    const sample = await ok('collections.scan', { path: ops.path, pull: true, reset: false });
    assert.deepEqual(sample, { source: ops.path, total_pages: ops.pages.length,
      collections: [{ name: 'larkspire_ops', page_count: ops.pages.length, held: true }] });

    const folder = join(dir, 'harbour_notes');
    cpSync(SAMPLE_FOLDER, folder, { recursive: true });
    const found = await ok('collections.scan', { path: folder });
    assert.deepEqual(found.collections, [{ name: 'harbour_notes', page_count: 4, held: false }]);
    assert.deepEqual(await names(), SAMPLE.collections.map((c) => c.name), 'a scan adds nothing');

    await ok('collections.add', { path: folder });
    writeFileSync(join(folder, 'operator_manual', 'handover.md'), '# Handover\nSign the shift log.\n');
    writeFileSync(join(folder, 'operator_manual', 'draft.txt'), 'not a page');
    const rescanned = await ok('collections.scan', { path: folder, reset: true });
    assert.deepEqual(rescanned.collections, [{ name: 'harbour_notes', page_count: 5, held: true }]);
    const detail = await ok('collections.get', { name: 'harbour_notes' });
    assert.equal(detail.page_count, 5);
    assert.ok(detail.pages.some((p) => p.pagename === 'handover' && p.title === 'Handover'));

    rmSync(folder, { recursive: true });
    assert.deepEqual(await failed('collections.scan', { path: folder }),
      { code: -32004, message: `Path does not exist: ${folder}` });
    const cases = [
      [{}, -32602, /a source is required/],
      [{ gitUrl: 'https://git.example.org/org/notes.git', pull: true }, -32010, /^Cannot fetch /],
      [{ path: ops.path, pull: 'yes' }, -32602, /pull must be a boolean/],
      [{ path: ops.path, reset: 1 }, -32602, /reset must be a boolean/],
    ];
    for (const [params, code, message] of cases) {
      const error = await failed('collections.scan', params);
      assert.equal(error.code, code, JSON.stringify(params));
      assert.match(error.message, message);
    }
  });

  it('processes a collection once, again only with force, and marks it processed', async () => {
    const name = 'larkspire_reference';
    const pages = SAMPLE.collections.find((c) => c.name === name).pages.length;
    const first = await ok('collections.process', { name, force: false, generateEmbeddings: true });
    assert.deepEqual(first, { name, status: 'completed', pages_processed: pages, embeddings_generated: pages });
    const detail = await ok('collections.get', { name });
    assert.equal(detail.processed, true);
    assert.equal(detail.embeddings, true);
    assert.match(detail.processed_at, RFC3339);
    assert.equal((await ok('collections.list', {})).find((c) => c.name === name).processed, true);

    const skipped = await ok('collections.process', { name });
    assert.equal(skipped.status, 'skipped');
    assert.equal(skipped.pages_processed, 0);
    const forced = await ok('collections.process', { name, force: true, generateEmbeddings: false });
    assert.deepEqual(forced, { name, status: 'completed', pages_processed: pages, embeddings_generated: 0 });
    assert.equal((await ok('collections.get', { name })).embeddings, false);

    assert.deepEqual(await failed('collections.process', { name: 'nope' }),
      { code: -32004, message: 'Collection not found: nope' });
    assert.equal((await failed('collections.process', {})).message, 'Invalid params: name is required');
    assert.equal((await failed('collections.process', { name, force: 'true' })).message,
      'Invalid params: force must be a boolean');
  });

  it('removes a collection: gone from the list, its detail and the health count', async () => {
    const name = 'brindlecove_survey';
    const pages = SAMPLE.collections.find((c) => c.name === name).pages.length;
    assert.deepEqual(await ok('collections.remove', { name }), { name, page_count: pages });
    assert.deepEqual(await names(), SAMPLE.collections.map((c) => c.name).filter((n) => n !== name));
    assert.deepEqual(await failed('collections.get', { name }), { code: -32004, message: `Collection not found: ${name}` });
    assert.deepEqual(await failed('collections.remove', { name }), { code: -32004, message: `Collection not found: ${name}` });
    assert.equal((await ok('server.health', {})).collections_count, SAMPLE.collections.length - 1);
    assert.equal((await failed('collections.remove', { name: '' })).message, 'Invalid params: name is required');
  });

  it('search.query finds the query in titles and texts, case aside, best first, within library and limit', async () => {
    await ok('collections.add', { path: SAMPLE_FOLDER, namespace: 'larkspire' });
    const amber = await ok('search.query', { query: 'AMBER' });
    assert.equal(amber.query, 'AMBER');
    assert.equal(amber.total, 2);
    assert.deepEqual(amber.results.map((r) => [r.collection, r.library, r.book, r.page, r.title, r.score]), [
      ['larkspire_field_notes', 'larkspire', 'field_reference', 'ports', 'Ports and firewalls', 1],
      ['larkspire_field_notes', 'larkspire', 'operator_manual', 'night_shift', 'Night shift checklist', 1],
    ]);
    for (const r of amber.results) assert.match(r.text, /amber/);
    assert.match(amber.results[0].text, /^…/, 'the passage starts near the match, not at the page');

    // A title match counts twice; sample pages are found by their titles.
    const log = await ok('search.query', { query: 'log' });
    assert.equal(log.results[0].page, 'log_rotation');
    assert.ok(log.results[0].score > log.results.at(-1).score);
    const tide = await ok('search.query', { query: 'tide tables' });
    assert.deepEqual(tide.results.map((r) => [r.collection, r.library, r.book, r.title]),
      [['brindlecove_survey', 'brindlecove', 'Tides & <Currents>', 'Reading the "spring" tide tables']]);

    assert.equal((await ok('search.query', { query: 'amber', library: 'brindlecove' })).total, 0);
    assert.equal((await ok('search.query', { query: 'amber', book: 'operator_manual' })).total, 1);
    const limited = await ok('search.query', { query: 'amber', limit: 1, topics: ['ops'] });
    assert.equal(limited.total, 2);
    assert.equal(limited.results.length, 1);
    const cases = [
      [{}, 'Invalid params: query is required'],
      [{ query: 'a', limit: 0 }, 'Invalid params: limit must be a positive integer'],
      [{ query: 'a', limit: 1.5 }, 'Invalid params: limit must be a positive integer'],
      [{ query: 'a', topics: [1] }, 'Invalid params: topics must be an array of strings'],
      [{ query: 'a', library: 3 }, 'Invalid params: library must be a string'],
    ];
    for (const [params, message] of cases) {
      assert.deepEqual(await failed('search.query', params), { code: -32602, message }, JSON.stringify(params));
    }
  });

  it('logs every operation with its outcome, oldest first; clear empties it and says so', async () => {
    assert.deepEqual(await ok('admin.logs.get', {}), { count: 0, entries: [] });
    await ok('collections.process', { name: 'larkspire_ops' });
    await failed('collections.remove', { name: 'nope' });
    await ok('search.query', { query: 'tide' });
    await ok('collections.list', {});
    await ok('admin.logs.get', {});
    const { count, entries } = await ok('admin.logs.get', {});
    assert.equal(count, 3, 'reads are not operations');
    assert.deepEqual(entries.map((e) => [e.id, e.operation, e.status, e.details]), [
      [1, 'collections.process', 'ok', '{"name":"larkspire_ops"} → processed 8 page(s)'],
      [2, 'collections.remove', 'error', '{"name":"nope"} → Collection not found: nope'],
      [3, 'search.query', 'ok', '{"query":"tide"} → 1 match(es)'],
    ].map(([id, op, status, details]) => [id, op, status, details.replace('8', String(
      SAMPLE.collections.find((c) => c.name === 'larkspire_ops').pages.length))]));
    for (const e of entries) assert.match(e.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(entries.every((e, i) => i === 0 || e.time >= entries[i - 1].time), 'oldest first');

    assert.equal(await ok('admin.logs.clear', {}), true);
    const cleared = await ok('admin.logs.get', {});
    assert.deepEqual(cleared.entries.map((e) => [e.id, e.operation, e.details]),
      [[4, 'admin.logs.clear', '{} → 3 entries cleared']]);
    assert.equal((await failed('admin.logs.get', ['x'])).code, -32602);
  });

  it('answers U+FFFD for names and texts on disk that are not UTF-8', async () => {
    const folder = join(dir, 'raw');
    const book = Buffer.concat([Buffer.from(`${folder}/bo`), Buffer.from([0xff]), Buffer.from('k')]);
    mkdirSync(book, { recursive: true });
    writeFileSync(Buffer.concat([book, Buffer.from('/p'), Buffer.from([0xfe]), Buffer.from('.md')]),
      Buffer.concat([Buffer.from('# T'), Buffer.from([0xff]), Buffer.from('itle\ntext '), Buffer.from([0xc3]), Buffer.from(' here\n')]));
    const added = await ok('collections.add', { path: folder });
    assert.deepEqual(added.pages, [{ book: 'bo\ufffdk', pagename: 'p\ufffd', title: 'T\ufffditle' }]);
    assert.deepEqual(added.books, ['bo\ufffdk']);
    const found = await ok('search.query', { query: 'here' });
    assert.equal(found.results[0].text, 'text \ufffd here ');
    assert.equal((await ok('admin.logs.get', {})).count, 2);
  });

  it('keeps its state whole under concurrent calls from many connections', async () => {
    const folder = join(dir, 'racing');
    cpSync(SAMPLE_FOLDER, folder, { recursive: true });
    const adds = Array.from({ length: 40 }, (_, i) => rpc(standin.socket, call('collections.add', { path: folder }, i)));
    const reads = Array.from({ length: 40 }, (_, i) => rpc(standin.socket, call('collections.list', {}, 100 + i)));
    const processes = Array.from({ length: 20 }, (_, i) =>
      rpc(standin.socket, call('collections.process', { name: 'larkspire_ops', force: true }, 200 + i)));
    const answers = await Promise.all([...adds, ...reads, ...processes]);
    const addAnswers = answers.slice(0, 40).map((a) => a.json);
    assert.equal(addAnswers.filter((a) => a.result).length, 1, 'one add wins');
    assert.ok(addAnswers.filter((a) => a.error).every((a) => a.error.code === -32009));
    for (const { json } of answers.slice(40, 80)) {
      const listed = json.result.map((c) => c.name);
      assert.ok(listed.length === SAMPLE.collections.length || listed.at(-1) === 'racing', JSON.stringify(listed));
    }
    assert.ok(answers.slice(80).every((a) => a.json.result?.status === 'completed'));
    assert.equal((await names()).filter((n) => n === 'racing').length, 1);
    const { count, entries } = await ok('admin.logs.get', {});
    assert.equal(count, 60);
    assert.deepEqual(entries.map((e) => e.id), Array.from({ length: 60 }, (_, i) => i + 1));
  });
});

// Checks that `base64` is a whole PNG file (signature, every chunk's CRC, the
// image data inflating to one filter byte and `width` indices per row, every
// index in the palette) and returns its size.
function pngSize(base64) {
  const png = Buffer.from(base64, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  const chunks = {};
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    assert.equal(png.readUInt32BE(at + 8 + length), crc32(png.subarray(at + 4, at + 8 + length)), `${type} CRC`);
    chunks[type] = png.subarray(at + 8, at + 8 + length);
    at += 12 + length;
  }
  assert.deepEqual(Object.keys(chunks), ['IHDR', 'PLTE', 'IDAT', 'IEND']);
  const width = chunks.IHDR.readUInt32BE(0);
  const height = chunks.IHDR.readUInt32BE(4);
  const rows = inflateSync(chunks.IDAT);
  assert.equal(rows.length, (width + 1) * height);
  const colours = chunks.PLTE.length / 3;
  for (let y = 0; y < height; y++) {
    const row = rows.subarray(y * (width + 1), (y + 1) * (width + 1));
    assert.equal(row[0], 0, 'filter type');
    assert.ok(row.subarray(1).every((i) => i < colours), `row ${y} indexes the palette`);
  }
  return { width, height };
}

// The parts a rendered page must have to show a reader: a title heading, a
// list and an image whose data: URL holds a PNG.
function assertRendered(page, title) {
  assertTypes(page, { html: 'string', title: 'string' }, 'page');
  assert.equal(page.title, title);
  assert.match(page.html, /^<article>\n<h1>/);
  assert.ok(page.html.includes(`<h1>${title.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;')}</h1>`), page.html.slice(0, 200));
  assert.match(page.html, /<h2>[^<]+<\/h2>/);
  assert.match(page.html, /<ul>\n<li>/);
  const image = /<img src="data:image\/png;base64,([A-Za-z0-9+/=]+)" width="(\d+)" height="(\d+)" alt="[^"]+">/.exec(page.html);
  assert.ok(image, 'an image as a data: URL');
  assert.deepEqual(pngSize(image[1]), { width: Number(image[2]), height: Number(image[3]) });
  return image[1];
}

describe('books_standin answers every method of the served document', () => {
  let dir;
  let standin;
  const ok = (method, params, id) => resultOf(standin.socket, method, params, id);
  const failed = (method, params) => errorOf(standin.socket, call(method, params, 'm'), 'm');

  beforeEach(async () => {
    dir = tempDir('bm');
    standin = await startStandin({ socket: join(dir, 'b.sock') });
  });
  afterEach(async () => {
    if (standin) await stopped(standin.proc);
    rmSync(dir, { recursive: true, force: true });
  });

  const ops = SAMPLE.collections.find((c) => c.name === 'larkspire_ops');
  // The collection that pages: its own pages, then a series of many.
  const glossary = SAMPLE.collections.find((c) => c.pageSeries);
  const tides = BOOKS.find(({ book }) => book.name === 'Tides & <Currents>');

  // Per method: valid params and a check of the result. Run in document order
  // on one stand-in, so a call may see what an earlier one changed.
  const CASES = {
    'server.health': [{}, (r) => assert.equal(r.collections_count, SAMPLE.collections.length)],
    'rpc.discover': [{}, (r) => assert.deepEqual(r, DOCUMENT)],
    'libraries.list': [{}, (r) => assert.deepEqual(r.libraries.map((l) => l.name), SAMPLE.libraries.map((l) => l.name))],
    'libraries.get': [{ name: 'brindlecove' }, (r) => assert.deepEqual(r.books, SAMPLE.libraries[1].books)],
    'collections.scan': [{ path: SAMPLE_FOLDER, pull: false, reset: false },
      (r) => assert.deepEqual(r.collections, [{ name: 'larkspire_field_notes', page_count: 4, held: false }])],
    'collections.list': [{}, (r) => assert.deepEqual(r.map((c) => c.name), SAMPLE.collections.map((c) => c.name))],
    'collections.get': [{ name: 'larkspire_ops' }, (r) => assert.deepEqual(r.pages, ops.pages)],
    'collections.process': [{ name: 'larkspire_ops', force: true, generateEmbeddings: false },
      (r) => assert.equal(r.pages_processed, ops.pages.length)],
    'collections.getPages': [{ name: glossary.name }, (r) => {
      assert.equal(r.length, glossary.pages.length + glossary.pageSeries.count);
      assert.deepEqual(r.slice(0, glossary.pages.length), glossary.pages);
      const book = "Keeper's Almanac";
      assert.deepEqual(r[glossary.pages.length], { title: 'Glossary term 1', pagename: 'term_001', book });
      assert.deepEqual(r.at(-1), { title: 'Glossary term 320', pagename: 'term_320', book });
    }],
    'collections.getPage': [{ collection: 'larkspire_ops', pageId: 'daily_checks' }, (r) => {
      assertRendered(r, 'Daily checks');
      assert.deepEqual([r.collection, r.pageId, r.book], ['larkspire_ops', 'daily_checks', 'operator_manual']);
    }],
    'collections.getImage': [{ collection: 'larkspire_ops', imageId: 'dashboard.png' }, (r) => {
      assertTypes(r, { data: 'string', mimeType: 'string' }, 'image');
      assert.equal(r.mimeType, 'image/png');
      assert.deepEqual(pngSize(r.data), { width: r.width, height: r.height });
    }],
    'collections.getMetadata': [{ name: 'larkspire_ops' }, (r) => assert.deepEqual(r, ops.metadata)],
    'collections.putMetadata': [{ name: 'larkspire_ops', metadata: { title: 'Ops' } }, (r) => assert.equal(r, true)],
    'admin.logs.get': [{}, (r) => assert.deepEqual(r.entries.map((e) => e.operation),
      ['collections.scan', 'collections.process', 'collections.putMetadata'])],
    'admin.logs.clear': [{}, (r) => assert.equal(r, true)],
    'books.scan': [{}, (r) => assert.deepEqual([r.found, r.added, r.updated, r.removed, r.books],
      [BOOKS.length, 0, 0, 0, BOOKS.map(({ book }) => book.name)])],
    'books.export': [{ name: tides.book.name, namespace: tides.library }, (r) => {
      assert.deepEqual(r.files.map((f) => f.format), ['html', 'pdf']);
      assert.equal(r.written, false);
      for (const f of r.files) assert.equal(existsSync(f.path), false, f.path);
    }],
    'books.reindex': [{ force: true }, (r) => assert.equal(r.booksIndexed, BOOKS.length)],
    'books.getPage': [{ namespace: tides.library, book: tides.book.name, page: 'tide_tables' },
      (r) => assertRendered(r, 'Reading the "spring" tide tables')],
    'books.list': [{}, (r) => assert.deepEqual(r.map((b) => [b.name, b.namespace]),
      BOOKS.map(({ book, library }) => [book.name, library]))],
    'books.get': [{ name: tides.book.name }, (r) => assert.deepEqual(r, tides.book)],
    'books.getPages': [{ name: tides.book.name }, (r) => assert.deepEqual(r.map((p) => p.pagename),
      SAMPLE.collections.find((c) => c.name === 'brindlecove_survey').pages.map((p) => p.pagename))],
    'search.query': [{ query: 'tide', limit: 5 }, (r) => assert.equal(r.results[0].book, tides.book.name)],
    'books.pdf': [{ name: tides.book.name }, (r) => {
      assert.match(r.hash, /^[0-9a-f]{16}$/);
      assert.ok(r.path.endsWith(`${r.hash}.pdf`));
      assert.equal(existsSync(r.path), false);
    }],
    'collections.add': [{ path: SAMPLE_FOLDER }, (r) => assert.equal(r.page_count, 4)],
    'collections.remove': [{ name: 'drafts_inbox' }, (r) => assert.deepEqual(r, { name: 'drafts_inbox', page_count: 0 })],
    'collections.exportToDir': [{ destination: '/nowhere/out', path: '/srv/books' },
      (r) => assert.equal(r.collectionCount, SAMPLE.collections.length)],
  };

  it('answers each with its result, the document\'s methods read from the document', async () => {
    assert.deepEqual(Object.keys(CASES), DOCUMENT.methods.map((m) => m.name), 'a case per method, in document order');
    for (const { name } of DOCUMENT.methods) {
      const [params, check] = CASES[name];
      await check(await ok(name, params, name));
    }
  });

  it('answers rpc.discover with the served document byte for byte', async () => {
    const { body } = await rpc(standin.socket, call('rpc.discover', {}, 2));
    assert.equal(body.toString('utf8'), `{"jsonrpc":"2.0","id":2,"result":${DOCUMENT_TEXT}}`);
  });

  it('refuses a required parameter left out, and each parameter of the wrong type, as the document types them', async () => {
    const wrong = { string: 42, boolean: 'yes', object: ['x'], array: 'x', integer: 'x' };
    const kind = { string: 'a string', boolean: 'a boolean', object: 'an object', array: 'an array',
      integer: 'a positive integer' };
    for (const { name, params } of DOCUMENT.methods) {
      const required = params.filter((p) => p.required);
      if (required.length > 0) {
        assert.deepEqual(await failed(name, {}), { code: -32602, message: `Invalid params: ${required[0].name} is required` },
          name);
      }
      for (const p of params) {
        const sent = { ...CASES[name][0], [p.name]: wrong[p.schema.type] };
        assert.deepEqual(await failed(name, sent),
          { code: -32602, message: `Invalid params: ${p.name} must be ${kind[p.schema.type]}` }, `${name} ${p.name}`);
      }
    }
  });

  it('names what it does not hold: library, collection, book, page, image', async () => {
    const cases = [
      ['libraries.get', { name: 'nope' }, 'Library not found: nope'],
      ['collections.getPages', { name: 'nope' }, 'Collection not found: nope'],
      ['collections.getMetadata', { name: 'nope' }, 'Collection not found: nope'],
      ['collections.putMetadata', { name: 'nope', metadata: {} }, 'Collection not found: nope'],
      ['collections.getPage', { collection: 'nope', pageId: 'daily_checks' }, 'Collection not found: nope'],
      ['collections.getPage', { collection: 'larkspire_ops', pageId: 'nope' }, 'Page not found: nope'],
      ['collections.getPage', { collection: 'larkspire_ops', pageId: 'cmd_status' }, 'Page not found: cmd_status'],
      ['collections.getImage', { collection: 'nope', imageId: 'dashboard.png' }, 'Collection not found: nope'],
      ['collections.getImage', { collection: 'larkspire_ops', imageId: 'estuary_map.png' }, 'Image not found: estuary_map.png'],
      ['collections.getImage', { collection: 'drafts_inbox', imageId: 'x.png' }, 'Image not found: x.png'],
      ['books.get', { name: 'nope' }, 'Book not found: nope'],
      ['books.getPages', { name: 'nope' }, 'Book not found: nope'],
      ['books.pdf', { name: 'nope' }, 'Book not found: nope'],
      ['books.export', { name: 'nope' }, 'Book not found: nope'],
      ['books.export', { name: 'operator_manual', namespace: 'brindlecove' }, 'Book not found: operator_manual'],
      ['books.export', { name: 'operator_manual', namespace: 'nope' }, 'Library not found: nope'],
      ['books.scan', { namespace: 'nope' }, 'Library not found: nope'],
      ['books.getPage', { namespace: 'nope', book: 'operator_manual', page: 'daily_checks' }, 'Library not found: nope'],
      ['books.getPage', { namespace: 'brindlecove', book: 'operator_manual', page: 'daily_checks' },
        'Book not found: operator_manual'],
      ['books.getPage', { namespace: 'larkspire', book: 'operator_manual', page: 'nope' }, 'Page not found: nope'],
      ['books.getPage', { namespace: 'larkspire', book: 'field_reference', page: 'daily_checks' },
        'Page not found: daily_checks'],
      ['books.getPage', { namespace: 'larkspire', book: 'release_notes', page: 'daily_checks' },
        'Page not found: daily_checks'],
    ];
    for (const [method, params, message] of cases) {
      assert.deepEqual(await failed(method, params), { code: -32004, message }, `${method} ${JSON.stringify(params)}`);
    }
  });

  it('gives each book the pages its collections hold for it, as many as its pageCount', async () => {
    const details = Object.fromEntries(await Promise.all(SAMPLE.collections.map(async (c) =>
      [c.name, await ok('collections.get', { name: c.name })])));
    for (const { book, library } of BOOKS) {
      const expected = (book.collections ?? []).flatMap((c) => details[c].pages
        .filter((p) => p.book === book.name)
        .map((p) => ({ pagename: p.pagename, title: p.title || p.pagename, collection: c })));
      const pages = await ok('books.getPages', { name: book.name });
      assert.deepEqual(pages, expected, book.name);
      assert.equal(pages.length, book.pageCount, `${book.name}: pageCount`);
      assert.deepEqual(await ok('books.get', { name: book.name }), { ...book, namespace: book.namespace ?? library });
    }
    assert.ok(BOOKS.some(({ book }) => book.pageCount === 0), 'a book without pages');
    assert.ok(BOOKS.some(({ book }) => book.pageCount >= 300), 'a book with a few hundred pages');
  });

  it('renders a sample page the same from its book and its collection, with an image the collection has', async () => {
    const fromCollection = await ok('collections.getPage', { collection: 'larkspire_reference', pageId: 'cmd_stop' });
    const fromBook = await ok('books.getPage', { namespace: 'larkspire', book: 'field_reference', page: 'cmd_stop' });
    assert.deepEqual(fromBook, { namespace: 'larkspire', book: 'field_reference', page: 'cmd_stop',
      collection: 'larkspire_reference', title: 'larkctl stop', html: fromCollection.html });
    const shown = assertRendered(fromCollection, 'larkctl stop');
    const image = await ok('collections.getImage', { collection: 'larkspire_reference', imageId: 'ports_diagram.png' });
    assert.equal(shown, image.data);
    // A page without a title is shown under its page name; names are escaped.
    const untitled = await ok('collections.getPage', { collection: 'brindlecove_survey', pageId: 'sampling_schedule' });
    assertRendered(untitled, 'sampling_schedule');
    assert.ok(untitled.html.includes('<li><strong>Book:</strong> Tides &amp; &lt;Currents&gt;</li>'), untitled.html);
    // Every image a collection lists is a PNG of its own.
    const seen = new Set();
    for (const c of SAMPLE.collections.filter((c) => c.images)) {
      for (const imageId of c.images) {
        const r = await ok('collections.getImage', { collection: c.name, imageId });
        assert.deepEqual([r.collection, r.imageId, r.mimeType], [c.name, imageId, 'image/png']);
        pngSize(r.data);
        seen.add(r.data);
      }
    }
    assert.equal(seen.size, new Set(SAMPLE.collections.flatMap((c) => c.images ?? [])).size);
  });

  it('renders a page read from disk from its Markdown, its own markup passed through unescaped', async () => {
    const folder = join(dir, 'harbour');
    mkdirSync(join(folder, 'pilot_book'), { recursive: true });
    writeFileSync(join(folder, 'pilot_book', 'berths.md'), [
      '# Berths & <moorings>', 'Call the harbour master', 'before you enter.', '', '## Rules', '- no wake',
      '- channel `16` only', '', '<script>window.top.ran = 1</script>', '<img src=x onerror="alert(1)">',
      'A <b>bold</b> claim.', '',
    ].join('\n'));
    await ok('collections.add', { path: folder, namespace: 'larkspire' });
    const page = await ok('collections.getPage', { collection: 'harbour', pageId: 'berths' });
    assert.deepEqual(page, { collection: 'harbour', pageId: 'berths', book: 'pilot_book', title: 'Berths & <moorings>',
      html: '<article>\n<h1>Berths &amp; &lt;moorings&gt;</h1>\n<p>Call the harbour master\nbefore you enter.</p>\n' +
        '<h2>Rules</h2>\n<ul>\n<li>no wake</li>\n<li>channel <code>16</code> only</li>\n</ul>\n' +
        '<script>window.top.ran = 1</script>\n<img src=x onerror="alert(1)">\n' +
        '<p>A &lt;b&gt;bold&lt;/b&gt; claim.</p>\n</article>\n' });
    // The bundled folder's pages render their headings and lists too.
    await ok('collections.add', { path: SAMPLE_FOLDER });
    const rotation = await ok('collections.getPage', { collection: 'larkspire_field_notes', pageId: 'log_rotation' });
    assert.match(rotation.html, /<h2>Settings<\/h2>\n<ul>\n<li><code>log.keep<\/code>: rotated files kept/);
  });

  it('keeps metadata per collection: putMetadata replaces it, collections.get shows it, refusals change nothing', async () => {
    const metadata = { title: 'Operations, revised', tags: ['ops'], review: { due: '2027-02-01', owner: 'Mira' } };
    assert.equal(await ok('collections.putMetadata', { name: 'larkspire_ops', metadata }), true);
    assert.deepEqual(await ok('collections.getMetadata', { name: 'larkspire_ops' }), metadata, 'replaced, not merged');
    assert.deepEqual((await ok('collections.get', { name: 'larkspire_ops' })).metadata, metadata);
    const reference = SAMPLE.collections.find((c) => c.name === 'larkspire_reference');
    assert.deepEqual(await ok('collections.getMetadata', { name: reference.name }), reference.metadata, 'others kept');
    assert.deepEqual(await ok('collections.getMetadata', { name: 'drafts_inbox' }), {}, 'none yet is an empty object');
    assert.equal(await ok('collections.putMetadata', { name: 'drafts_inbox', metadata: {} }), true);

    for (const bad of [null, [], 'x', 3]) {
      assert.deepEqual(await failed('collections.putMetadata', { name: 'larkspire_ops', metadata: bad }),
        { code: -32602, message: 'Invalid params: metadata must be an object' }, JSON.stringify(bad));
    }
    assert.deepEqual(await failed('collections.putMetadata', { name: 'larkspire_ops' }),
      { code: -32602, message: 'Invalid params: metadata is required' });
    assert.deepEqual(await ok('collections.getMetadata', { name: 'larkspire_ops' }), metadata);

    await ok('collections.add', { path: SAMPLE_FOLDER });
    assert.deepEqual(await ok('collections.getMetadata', { name: 'larkspire_field_notes' }), {});
    await ok('collections.remove', { name: 'larkspire_ops' });
    assert.deepEqual(await failed('collections.getMetadata', { name: 'larkspire_ops' }),
      { code: -32004, message: 'Collection not found: larkspire_ops' });
    const logged = (await ok('admin.logs.get', {})).entries.filter((e) => e.operation === 'collections.putMetadata');
    assert.deepEqual(logged.map((e) => [e.status, e.details.split(' → ')[1]]), [
      ['ok', 'metadata of larkspire_ops replaced, 3 member(s)'], ['ok', 'metadata of drafts_inbox replaced, 0 member(s)'],
      ...[null, [], 'x', 3].map(() => ['error', 'Invalid params: metadata must be an object']),
      ['error', 'Invalid params: metadata is required']]);
  });

  it('follows the collections: a removed one takes its pages from the books, the PDF hash and the reindex', async () => {
    const before = await ok('books.pdf', { name: 'operator_manual' });
    assert.deepEqual(await ok('books.pdf', { name: 'operator_manual' }), before, 'the same hash while nothing changes');
    assert.deepEqual([before.name, before.namespace, before.pageCount, before.cached, before.written],
      ['operator_manual', 'larkspire', 36, true, false]);
    assert.equal(before.path, `/srv/books/cache/pdf/${before.hash}.pdf`);
    assert.match(before.message, /nothing was written/);
    assert.deepEqual(await ok('books.reindex', {}), { force: false, booksIndexed: BOOKS.length, booksSkipped: 0,
      pagesIndexed: BOOKS.reduce((n, { book }) => n + book.pageCount, 0) });
    assert.deepEqual(await ok('books.reindex', { force: false }),
      { force: false, booksIndexed: 0, booksSkipped: BOOKS.length, pagesIndexed: 0 });

    await ok('collections.remove', { name: 'larkspire_ops' });
    assert.equal((await ok('books.getPages', { name: 'operator_manual' })).length, 36 - ops.pages.length);
    assert.deepEqual(await failed('books.getPage', { namespace: 'larkspire', book: 'operator_manual', page: 'daily_checks' }),
      { code: -32004, message: 'Page not found: daily_checks' });
    const after = await ok('books.pdf', { name: 'operator_manual' });
    assert.notEqual(after.hash, before.hash);
    assert.equal(after.pageCount, 36 - ops.pages.length);
    assert.deepEqual(await ok('books.reindex', {}),
      { force: false, booksIndexed: 1, booksSkipped: BOOKS.length - 1, pagesIndexed: 36 - ops.pages.length });
    assert.equal((await ok('books.reindex', { force: true })).booksIndexed, BOOKS.length);

    // The hash depends on the pages alone, so another run gives the same.
    const other = await startStandin({ socket: join(dir, 'other.sock') });
    try {
      assert.equal((await resultOf(other.socket, 'books.pdf', { name: 'operator_manual' })).hash, before.hash);
    } finally {
      await stopped(other.proc);
    }
  });

  it('names the export files from the definition, writes none, and logs the book operations', async () => {
    const manual = BOOKS.find(({ book }) => book.name === 'operator_manual').book;
    const result = await ok('books.export', { name: 'operator_manual' });
    assert.deepEqual(result.formats, manual.exportFormats);
    assert.deepEqual(result.files, manual.exportFormats.map((format) => ({ format,
      path: `/srv/books/exports/larkspire/${manual.dirName}/${manual.dirName}.${format}` })));
    assert.deepEqual([result.name, result.namespace, result.written], ['operator_manual', 'larkspire', false]);
    assert.match(result.message, /none was written/);
    const bare = await ok('books.export', { name: 'station_logbook', namespace: 'brindlecove' });
    assert.deepEqual(bare.files.map((f) => f.path), ['html', 'pdf'].map((f) =>
      `/srv/books/exports/brindlecove/station_logbook/station_logbook.${f}`), 'no dirName: the book\'s name');

    const scanned = await ok('books.scan', { namespace: 'brindlecove' });
    assert.deepEqual(scanned, { namespace: 'brindlecove', found: 3, added: 0, updated: 0, removed: 0,
      books: SAMPLE.libraries[1].books.map((b) => b.name) });
    await ok('books.reindex', { force: true });
    await failed('books.pdf', { name: 'nope' });
    const { entries } = await ok('admin.logs.get', {});
    assert.deepEqual(entries.map((e) => [e.operation, e.status, e.details.split(' → ')[1]]), [
      ['books.export', 'ok', '3 file(s) named, none written'],
      ['books.export', 'ok', '2 file(s) named, none written'],
      ['books.scan', 'ok', 'found 3 book(s)'],
      ['books.reindex', 'ok', `indexed ${BOOKS.length} book(s), ${BOOKS.reduce((n, { book }) => n + book.pageCount, 0)} page(s); skipped 0`],
      ['books.pdf', 'error', 'Book not found: nope'],
    ]);
  });
});
