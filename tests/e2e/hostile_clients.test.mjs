// The panel's HTTP side against clients that bend the protocol: requests that
// would smuggle a second one, heads without a host or with a huge cookie,
// absolute targets, clients that half-close or vanish while their call is in
// flight, and an operator whose log pipe has lost its reader.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { UI_BIN, startPanel, request, rawExchange, tempDir, uiSocketOf, waitForSocket } from './lib/panel.mjs';
import { startRawBooks } from './lib/raw_books.mjs';
import { RawClient } from './lib/raw_client.mjs';
import { waitFor } from './lib/wait.mjs';

const SOURCE = process.env.VORN_SOURCE_DIR ?? '.';
const DOCUMENT = readFileSync(join(SOURCE, 'pages/openrpc.json'));
const call = (id, method, params = []) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const echoed = (id) => `{"jsonrpc":"2.0","id":${id},"result":[${id}]}`;

function rawRpc(body, { target = '/rpc', extra = '' } = {}) {
  return `POST ${target} HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\n${extra}` +
    `content-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

function answerEcho(conn, text) {
  const body = JSON.parse(text.slice(text.indexOf('\r\n\r\n') + 4));
  const reply = JSON.stringify({ jsonrpc: '2.0', id: body.id, result: body.params });
  conn.end(`HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(reply)}\r\n\r\n${reply}`);
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// Sockets only: a worker's reactor may be built meanwhile.
const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`)
  .filter((fd) => { try { return readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:'); } catch { return false; } }).length;
const answers = (text) => text.match(/^HTTP\/1\.[01] \d{3} /gm) ?? [];

let dir;
let books;
let panel;
// Calls whose answer the test gives when it chooses; `method: "echo"` is
// answered at once.
const held = [];

before(async () => {
  dir = tempDir('vbh');
  books = await startRawBooks(dir, (conn, text) => {
    if (text.includes('"method":"echo"')) answerEcho(conn, text);
    else held.push({ conn, text });
  });
  panel = await startPanel({ args: ['serve', '--socket', books.socket] });
});

after(async () => {
  const end = await panel?.stop();
  await books?.close();
  rmSync(dir, { recursive: true, force: true });
  assert.equal(end?.code, 0, panel?.proc.stderr);
});

describe('a client that leaves during its call', () => {
  test('a client that half-closes after its request still gets the answer', async () => {
    const client = await RawClient.open(panel.socket);
    const before = held.length;
    client.socket.end(rawRpc(call(4, 'libraries.delete', [4])));
    await waitFor(() => held.length === before + 1, 'the call reached the books server');
    // Long enough for a watch that took the half close for departure to act.
    await pause(200);
    const { conn, text } = held.pop();
    assert.ok(!conn.destroyed, 'the upstream connection is still open');
    answerEcho(conn, text);
    const answer = await client.next();
    assert.equal(answer?.status, 200);
    assert.equal(answer.body.toString(), echoed(4));
    assert.ok(await client.closedByServer(), 'the connection ends after the answer');
  });

  test('a client that closes is noticed at once, with or without requests waiting behind its call', async (t) => {
    const pid = panel.proc.child.pid;
    const idle = descriptors(pid);
    for (const [what, behind] of [
      ['nothing behind', ''],
      ['a page request behind', 'GET /health HTTP/1.1\r\nhost: x\r\n\r\n'],
      ['a call behind', rawRpc(call(6, 'echo', [6]))],
    ]) {
      const client = await RawClient.open(panel.socket);
      const before = held.length;
      client.write(rawRpc(call(5, 'books.wait')));
      await waitFor(() => held.length === before + 1, `${what}: the call reached the books server`);
      assert.ok(descriptors(pid) > idle, `${what}: the call holds descriptors`);
      // Sent while the call is in flight, these bytes wait unread in the
      // panel's socket when the client goes.
      if (behind) {
        client.write(behind);
        await pause(50);
      }
      client.destroy();
      await waitFor(() => books.openConnections() === 0, `${what}: the upstream connection is closed`, 2000);
      await waitFor(() => descriptors(pid) === idle, `${what}: the panel is back to ${idle} descriptors`, 2000);
      held.pop();
    }
    t.diagnostic(`${idle} descriptors when idle, again after each client left`);
  });
});

describe('request framing', () => {
  test('a Transfer-Encoding that does not end in chunked is refused; its body is never a request', async () => {
    const smuggled = rawRpc(call(7, 'echo', [7]));
    for (const coding of ['gzip', 'identity', 'chunked, identity', 'gzip, identity', 'chunked;x=1, gzip', '']) {
      const asked = books.requests();
      const got = await rawExchange(panel.socket,
        `POST /rpc HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\ntransfer-encoding: ${coding}\r\n\r\n${smuggled}`);
      assert.match(got, /^HTTP\/1\.1 400 Bad Request\r\n/, coding);
      assert.match(got, /\r\nconnection: close\r\n/, coding);
      assert.equal(answers(got).length, 1, `${coding}: one answer, then the connection ends: ${JSON.stringify(got)}`);
      assert.equal(books.requests(), asked, `${coding}: nothing was forwarded`);
    }
  });

  test('chunked as the last coding is still read as a chunked body', async () => {
    const body = call(8, 'echo', [8]);
    const chunked = `${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`;
    const got = await rawExchange(panel.socket,
      `POST /rpc HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\nconnection: close\r\n` +
      `transfer-encoding: chunked\r\n\r\n${chunked}`);
    assert.match(got, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(got.endsWith(echoed(8)), got);
  });

  test('Host: exactly one in HTTP/1.1, at most one in HTTP/1.0', async () => {
    const cases = [
      ['HTTP/1.1 without Host', 'GET /health HTTP/1.1\r\n\r\n', 400],
      ['HTTP/1.1 with two Host fields', 'GET /health HTTP/1.1\r\nhost: a\r\nhost: b\r\n\r\n', 400],
      ['HTTP/1.1 with two equal Host fields', 'GET /health HTTP/1.1\r\nhost: a\r\nHost: a\r\n\r\n', 400],
      ['HTTP/1.1 with an empty Host', 'GET /health HTTP/1.1\r\nhost:\r\n\r\n', 200],
      ['HTTP/1.0 without Host', 'GET /health HTTP/1.0\r\n\r\n', 200],
      ['HTTP/1.0 with two Host fields', 'GET /health HTTP/1.0\r\nhost: a\r\nhost: b\r\n\r\n', 400],
    ];
    for (const [what, head, status] of cases) {
      const got = await rawExchange(panel.socket, head + 'GET /health HTTP/1.1\r\nhost: x\r\n\r\n',
        { until: (t) => answers(t).length === 2 });
      assert.match(got.slice(0, 100), new RegExp(`^HTTP/1\\.[01] ${status} `), what);
      if (status === 400) {
        assert.equal(answers(got).length, 1, `${what}: the connection ends with the refusal`);
        assert.match(got, /\r\nconnection: close\r\n/, what);
      }
    }
  });

  test('absolute-form targets are routed by their path', async () => {
    const document = await rawExchange(panel.socket, 'GET http://localhost/openrpc.json HTTP/1.1\r\nhost: localhost\r\nconnection: close\r\n\r\n');
    assert.match(document, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(document.endsWith(DOCUMENT.toString('latin1')));
    for (const [target, status] of [
      ['http://localhost/health?x=1', 200],
      ['HTTP://LOCALHOST:8080/import', 200],
      ['http://localhost', 200],
      ['http://localhost?next=/nothing', 200],
      ['https://user@localhost/export', 200],
      ['http://localhost/nothing', 404],
      ['http://localhost/rpc', 405],
    ]) {
      const got = await rawExchange(panel.socket, `GET ${target} HTTP/1.1\r\nhost: localhost\r\nconnection: close\r\n\r\n`);
      assert.match(got, new RegExp(`^HTTP/1\\.1 ${status} `), target);
    }
    const rpc = await rawExchange(panel.socket, rawRpc(call(9, 'echo', [9]), { target: 'http://localhost/rpc', extra: 'connection: close\r\n' }));
    assert.ok(rpc.endsWith(echoed(9)), rpc);
  });

  test('request heads up to 64 KiB are read; 431 only beyond', async () => {
    // One head of exactly `size` bytes, its bulk in cookies.
    const head = (size, cookieFields) => {
      const start = 'GET /health HTTP/1.1\r\nhost: x\r\nconnection: close\r\n';
      const end = '\r\n';
      const perField = Math.floor((size - start.length - end.length) / cookieFields);
      const fields = Array.from({ length: cookieFields }, (_, i) => {
        const length = i === cookieFields - 1 ? size - start.length - end.length - perField * (cookieFields - 1) : perField;
        const prefix = `cookie: c${i}=`;
        return prefix + 'v'.repeat(length - prefix.length - 2) + '\r\n';
      });
      const text = start + fields.join('') + end;
      assert.equal(text.length, size);
      return text;
    };
    for (const [size, fields, status] of [
      [9000, 1, 200], [40000, 200, 200], [65536, 1, 200], [65536, 300, 200], [65537, 1, 431], [65537, 300, 431],
      [200000, 1, 431],
    ]) {
      const got = await rawExchange(panel.socket, head(size, fields), { timeoutMs: 10000 });
      assert.match(got.slice(0, 100), new RegExp(`^HTTP/1\\.1 ${status} `), `a head of ${size} bytes in ${fields} fields`);
    }
  });
});

describe('a client that reads slowly', () => {
  test('large answers arrive whole and in order while the client keeps the socket full', async () => {
    const css = '/npm/bootstrap@5.3.3/dist/css/bootstrap.min.css';
    const cssBytes = readFileSync(join(SOURCE, 'node_modules/bootstrap/dist/css/bootstrap.min.css'));
    const local = await startPanel({ args: ['serve', '--assets', 'local', '--socket', books.socket] });
    try {
      const client = await RawClient.open(local.socket);
      // More than a socket buffer holds: the panel must wait until the
      // client reads on before it can send the rest.
      client.socket.pause();
      client.write(`GET ${css} HTTP/1.1\r\nhost: x\r\n\r\nHEAD ${css} HTTP/1.1\r\nhost: x\r\n\r\n` +
        `GET /health HTTP/1.1\r\nhost: x\r\n\r\nGET ${css} HTTP/1.1\r\nhost: x\r\n\r\n`);
      await pause(300);
      client.socket.resume();
      const first = await client.next();
      assert.equal(first?.status, 200);
      assert.ok(first.body.equals(cssBytes), `the first copy: ${first.body.length} of ${cssBytes.length} bytes`);
      const head = await client.next({ head: true });
      assert.equal(head?.headers['content-length'], String(cssBytes.length));
      assert.equal((await client.next())?.status, 200);
      assert.ok((await client.next())?.body.equals(cssBytes), 'the second copy');
      assert.equal(client.buffer.length, 0, 'nothing after the answers');
      client.destroy();

      // One that leaves with the answer half sent costs the panel nothing.
      const leaver = await RawClient.open(local.socket);
      leaver.socket.pause();
      leaver.write(`GET ${css} HTTP/1.1\r\nhost: x\r\n\r\n`);
      await pause(100);
      leaver.destroy();
      assert.equal((await request(local.socket, { path: '/health' })).status, 200);
    } finally {
      assert.equal((await local.stop()).code, 0);
    }
  });
});

describe('a log pipe whose reader is gone', () => {
  test('the panel serves on and ends with status 0 on SIGINT', async () => {
    const home = tempDir('vbp');
    const child = spawn(UI_BIN, ['serve', '--socket', books.socket], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' },
    });
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    try {
      const socket = uiSocketOf(home);
      await waitForSocket(socket);
      // Both pipes lose their reader: every later log line or diagnostic
      // is a write into a broken pipe.
      child.stdout.destroy();
      child.stderr.destroy();
      // A books server that breaks off its answer: the transport says so on
      // standard error.
      const before = held.length;
      const cut = request(socket, { method: 'POST', path: '/rpc', headers: { 'content-type': 'application/json' }, body: call(10, 'books.list') });
      await waitFor(() => held.length === before + 1, 'the call reached the books server');
      held.pop().conn.end('HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{"jsonrpc"');
      assert.equal((await cut).status, 200);
      assert.equal((await request(socket, { path: '/health' })).status, 200);
      child.kill('SIGINT');
      assert.deepEqual(await exited, { code: 0, signal: null });
    } finally {
      child.kill('SIGKILL');
      rmSync(home, { recursive: true, force: true });
    }
  });
});
