// The UI server end to end: the real binary on its real Unix socket.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync, statSync, rmSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import net from 'node:net';
import {
  UI_BIN, Proc, runToEnd, startPanel, request, rawExchange, tempDir, uiSocketOf, waitForSocket,
} from './lib/panel.mjs';

const SOURCE = process.env.VORN_SOURCE_DIR ?? '.';
const LINE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z {2}INFO (.*)$/;

function messages(stdout) {
  return stdout.split('\n').filter(Boolean).map((line) => {
    const m = LINE.exec(line);
    assert.ok(m, `not a log line: ${JSON.stringify(line)}`);
    return m[1];
  });
}

describe('start-up and shutdown', () => {
  test('writes the start-up lines in order and "Shutting down" on SIGINT, exit 0', async () => {
    const panel = await startPanel();
    await panel.proc.waitForOutput(/Listening on Unix socket only \(no TCP\)\n/);
    const { code } = await panel.stop();
    assert.equal(code, 0);
    assert.deepEqual(messages(panel.proc.stdout), [
      `Unix socket: ${panel.socket}`, '', 'Vorn Books UI v0.1.0', `  Socket: ${panel.socket}`, '',
      'Listening on Unix socket only (no TCP)', 'Shutting down',
    ]);
  });

  test('creates the socket directory and replaces a regular file at the socket path', async () => {
    const home = tempDir();
    mkdirSync(join(home, 'vorn/var/sockets'), { recursive: true });
    writeFileSync(uiSocketOf(home), 'stale');
    const panel = await startPanel({ home });
    assert.ok(statSync(panel.socket).isSocket());
    assert.equal((await request(panel.socket, { path: '/health' })).status, 200);
    await panel.stop();
    assert.ok(existsSync(panel.socket), 'the socket file stays behind');
    rmSync(home, { recursive: true, force: true });
  });

  test('a second server leaves a socket that answers alone and fails; a stale one is replaced', async () => {
    const home = tempDir();
    const env = { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' };
    const first = await startPanel({ home });
    const firstInode = statSync(first.socket).ino;
    const second = await runToEnd(UI_BIN, ['serve'], { env });
    assert.equal(second.code, 1);
    assert.match(second.stdout, new RegExp(`ERROR another panel is serving on ${first.socket}\n`));
    assert.doesNotMatch(second.stdout, /Listening/);
    assert.equal(statSync(first.socket).ino, firstInode, 'the first panel keeps its socket');
    assert.equal((await request(first.socket)).status, 200);
    // A killed panel leaves its socket file behind, with nothing listening.
    first.proc.child.kill('SIGKILL');
    await first.proc.exited;
    const third = await startPanel({ home });
    assert.equal((await request(third.socket)).status, 200);
    assert.equal((await third.stop()).code, 0);
    rmSync(home, { recursive: true, force: true });
  });

  test('a socket that cannot be bound is an error line and exit status 1, not a silent success', async () => {
    const cases = [
      ['a path too long for an address', () => {
        const home = join(tempDir(), 'x'.repeat(120));
        mkdirSync(home, { recursive: true });
        return home;
      }, /File name too long/],
      ['HOME/vorn a regular file', () => {
        const home = tempDir();
        writeFileSync(join(home, 'vorn'), 'not a directory');
        return home;
      }, /Not a directory/],
    ];
    for (const [what, makeHome, reason] of cases) {
      const home = makeHome();
      const { code, stdout, stderr } = await runToEnd(UI_BIN, ['serve'], { env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' } });
      assert.equal(code, 1, what);
      const line = stdout.split('\n').find((l) => / ERROR /.test(l));
      assert.ok(line?.includes(uiSocketOf(home)), `${what}: the error line names the socket: ${stdout}`);
      assert.match(line, reason, what);
      assert.doesNotMatch(stdout, /Listening on Unix socket only/, what);
      assert.match(stderr, /^Error: Cannot listen on /, what);
    }
  });

  test('an empty HOME puts the socket below the working directory', async () => {
    const cwd = tempDir();
    const proc = new Proc(UI_BIN, ['serve'], { cwd, env: { PATH: process.env.PATH, HOME: '', NO_COLOR: '1' } });
    const socket = join(cwd, 'vorn/var/sockets/vorn_books_ui.sock');
    await waitForSocket(socket);
    assert.match(proc.stdout, /Unix socket: vorn\/var\/sockets\/vorn_books_ui\.sock\n/);
    assert.equal((await proc.interrupt()).code, 0);
    rmSync(cwd, { recursive: true, force: true });
  });
});

describe('routes', () => {
  let panel;
  before(async () => { panel = await startPanel(); });
  after(async () => { await panel.stop(); });

  const pages = { '/': 'libraries', '/collections': 'collections', '/import': 'import', '/export': 'export', '/health': 'health' };
  const CORS_VARY = 'origin, access-control-request-method, access-control-request-headers';

  test('each page answers its document with CORS headers, date and content-length', async () => {
    for (const path of Object.keys(pages)) {
      const res = await request(panel.socket, { path, headers: { origin: 'http://elsewhere.test' } });
      assert.equal(res.status, 200, path);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.equal(res.headers['access-control-allow-origin'], '*');
      assert.equal(res.headers.vary, CORS_VARY);
      assert.equal(Number(res.headers['content-length']), res.body.length);
      assert.ok(!Number.isNaN(Date.parse(res.headers.date)));
      assert.match(res.body.toString(), /^<!doctype html>/i);
      assert.equal(res.headers['cache-control'], undefined);
    }
  });

  test('the OpenRPC document is the built-in file byte for byte, without CORS', async () => {
    const expected = readFileSync(join(SOURCE, 'pages/openrpc.json'));
    const [a, b] = [await request(panel.socket, { path: '/openrpc.json' }), await request(panel.socket, { path: '/openrpc.json' })];
    assert.equal(a.status, 200);
    assert.equal(a.headers['content-type'], 'application/json');
    assert.equal(a.headers['content-length'], '6855');
    assert.equal(createHash('sha256').update(a.body).digest('hex'),
      '7c9631817ae87268398aa2bb1a4920aed1f3430a61d596d1d50a85952d435c20');
    assert.equal(a.headers['access-control-allow-origin'], undefined);
    assert.ok(a.body.equals(expected) && b.body.equals(expected));
    const doc = JSON.parse(a.body);
    assert.equal(doc.openrpc, '1.3.2');
    assert.equal(doc.methods.length, 27);
    assert.deepEqual(doc.methods[1], {
      name: 'rpc.discover', params: [], result: { name: 'spec', schema: { type: 'object' } },
      summary: 'Return the OpenRPC specification',
    });
    const sorted = (v) => Array.isArray(v) ? v.map(sorted) : v && typeof v === 'object'
      ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v;
    assert.equal(JSON.stringify(sorted(doc)), a.body.toString());
    const search = doc.methods.find((m) => m.name === 'search.query');
    assert.deepEqual(search.params.find((p) => p.name === 'limit').schema, { default: 20, type: 'integer' });
  });

  test('status, allow and CORS per method and path', async () => {
    const cases = [
      ['GET', '/?view=1', 200, undefined, true],
      ['HEAD', '/health', 200, undefined, true],
      ['GET', '/collections/', 404, undefined, false],
      ['GET', '/index.html', 404, undefined, false],
      ['OPTIONS', '/nothing', 404, undefined, false],
      ['DELETE', '/nothing', 404, undefined, false],
      ['POST', '/export', 405, 'GET,HEAD', true],
      ['PUT', '/', 405, 'GET,HEAD', true],
      ['OPTIONS', '/import', 200, undefined, true],
      ['POST', '/openrpc.json', 405, 'GET,HEAD', false],
      ['OPTIONS', '/openrpc.json', 405, 'GET,HEAD', false],
      ['GET', '/rpc', 405, 'POST', false],
      ['OPTIONS', '/rpc', 405, 'POST', false],
    ];
    for (const [method, path, status, allow, cors] of cases) {
      const res = await request(panel.socket, { method, path });
      const what = `${method} ${path}`;
      assert.equal(res.status, status, what);
      assert.equal(res.headers.allow, allow, what);
      assert.equal(res.headers['access-control-allow-origin'], cors ? '*' : undefined, what);
      assert.ok(res.headers.date, what);
      if (status !== 200) assert.equal(res.body.length, 0, what);
    }
  });

  test('HEAD answers the GET headers without a body; OPTIONS on a page is the preflight', async () => {
    const get = await request(panel.socket, { path: '/health' });
    const head = await rawExchange(panel.socket, 'HEAD /health HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n');
    assert.match(head, new RegExp(`content-length: ${get.body.length}\r\n`));
    assert.ok(head.endsWith('\r\n\r\n'), 'no body after the head');
    const pre = await request(panel.socket, {
      method: 'OPTIONS', path: '/import',
      headers: { origin: 'http://a.test', 'access-control-request-method': 'PUT', 'access-control-request-headers': 'x-y' },
    });
    assert.equal(pre.headers['access-control-allow-methods'], '*');
    assert.equal(pre.headers['access-control-allow-headers'], '*');
    assert.equal(pre.headers.vary, CORS_VARY);
    assert.equal(pre.headers['content-length'], '0');
  });

  test('keep-alive: several requests on one connection, also pipelined', async () => {
    const one = 'GET /health HTTP/1.1\r\nhost: x\r\n\r\n';
    const got = await rawExchange(panel.socket, one + one + 'GET /openrpc.json HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n');
    assert.equal(got.match(/HTTP\/1\.1 200 OK\r\n/g).length, 3);
    assert.match(got, /connection: close\r\n/);
    assert.ok(got.endsWith(readFileSync(join(SOURCE, 'pages/openrpc.json'), 'latin1')));
  });

  test('HTTP/1.0 is answered in kind; it closes unless asked to keep alive', async () => {
    const closed = await rawExchange(panel.socket, 'GET /openrpc.json HTTP/1.0\r\n\r\n');
    assert.match(closed, /^HTTP\/1\.0 200 OK\r\n/);
    assert.doesNotMatch(closed, /connection:/i);
    const kept = await rawExchange(panel.socket, 'GET /openrpc.json HTTP/1.0\r\nconnection: keep-alive\r\n\r\n'.repeat(2), {
      until: (t) => t.split('HTTP/1.0 200').length === 3 && t.endsWith('"1.3.2"}'),
    });
    assert.equal(kept.match(/connection: keep-alive\r\n/g).length, 2);
  });

  test('a malformed request line gets 400 and the connection ends', async () => {
    const got = await rawExchange(panel.socket, 'NOT A REQUEST\r\n\r\n');
    assert.match(got, /^HTTP\/1\.1 400 Bad Request\r\n/);
    const huge = await rawExchange(panel.socket, `GET / HTTP/1.1\r\nx-big: ${'a'.repeat(70000)}\r\n\r\n`);
    assert.match(huge, /^HTTP\/1\.1 431 /);
    assert.equal((await request(panel.socket)).status, 200, 'others are still served');
  });
});

describe('request bodies', () => {
  let panel;
  before(async () => { panel = await startPanel({ args: ['serve', '--socket', '/nonexistent/books.sock'] }); });
  after(async () => { await panel.stop(); });

  test('Expect: 100-continue is answered before the body is sent', async () => {
    const body = '{"jsonrpc":"2.0","id":5,"method":"x"}';
    const got = await new Promise((resolve, reject) => {
      const s = net.connect(panel.socket);
      let text = '';
      s.setEncoding('latin1');
      s.on('connect', () => s.write(`POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\nexpect: 100-continue\r\ncontent-length: ${body.length}\r\nconnection: close\r\n\r\n`));
      s.on('data', (d) => {
        text += d;
        if (text === 'HTTP/1.1 100 Continue\r\n\r\n') s.write(body);
      });
      s.on('end', () => resolve(text));
      s.on('error', reject);
    });
    assert.match(got, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 OK\r\n/);
    assert.ok(got.endsWith('{"jsonrpc":"2.0","id":5,"error":{"code":-32000,"message":"Backend unavailable"}}'));
  });

  test('a declared body over 2 MiB is refused with 413 before it is read', async () => {
    const got = await rawExchange(panel.socket,
      'POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\nexpect: 100-continue\r\ncontent-length: 2097153\r\n\r\n');
    assert.match(got, /^HTTP\/1\.1 413 Payload Too Large\r\n/);
    assert.match(got, /content-type: text\/plain; charset=utf-8\r\n/);
    assert.ok(got.endsWith('\r\n\r\nFailed to buffer the request body: length limit exceeded'));
    assert.doesNotMatch(got, /100 Continue/);
  });

  test('a chunked body over 2 MiB is refused with 413', async () => {
    const chunk = 'a'.repeat(65536);
    const chunks = Array.from({ length: 33 }, () => `10000\r\n${chunk}\r\n`).join('');
    const got = await rawExchange(panel.socket,
      `POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ntransfer-encoding: chunked\r\n\r\n${chunks}0\r\n\r\n`);
    assert.match(got, /^HTTP\/1\.1 413 /);
  });
});
