// The books server stand-in on its own, and behind the real panel: every call
// the pages make comes back through the panel's /rpc with the members the
// pages read and under the browser's id.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import { rawExchange, request, runToEnd, startPanel, tempDir } from './lib/panel.mjs';
import { STANDIN_BIN, rpc, startStandin } from './lib/books_standin.mjs';

const SAMPLE = JSON.parse(
  readFileSync(join(process.env.VORN_SOURCE_DIR ?? '.', 'tools/books_standin/sample_data.json'), 'utf8'),
);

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
