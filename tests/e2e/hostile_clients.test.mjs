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
  return `POST ${target} HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n${extra}` +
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
  test('any framing but one chunked or one Content-Length is refused; nothing hidden in the body is served', async () => {
    // The chunk hides a request that a server framing by Content-Length, or
    // reading the body as empty, would take for the next one.
    const hidden = 'GET /health HTTP/1.1\r\nhost: x\r\n\r\n';
    const chunk = `${hidden.length.toString(16)}\r\n${hidden}\r\n0\r\n\r\n`;
    const codings = [
      'chunked, chunked', '"foo", chunked', 'gzip;q=1, chunked', 'chunked, , chunked', 'x y, chunked',
      'gzip, chunked', 'chunked, ', 'gzip', 'identity', 'chunked, identity', 'chunked;x=1, gzip', '',
    ];
    const heads = [];
    for (const coding of codings) {
      heads.push([`${coding} alone`, `transfer-encoding: ${coding}\r\n`]);
      heads.push([`${coding} with Content-Length`, `transfer-encoding: ${coding}\r\ncontent-length: 4\r\n`]);
    }
    heads.push(['chunked with Content-Length', 'transfer-encoding: chunked\r\ncontent-length: 4\r\n']);
    heads.push(['chunked in two fields', 'transfer-encoding: chunked\r\ntransfer-encoding: chunked\r\n']);
    for (const start of ['GET / HTTP/1.1\r\nhost: x\r\n', 'POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n']) {
      for (const [what, fields] of heads) {
        const asked = books.requests();
        const got = await rawExchange(panel.socket, `${start}${fields}\r\n${chunk}`);
        const where = `${start.split(' ')[1]}, ${what}`;
        assert.match(got, /^HTTP\/1\.1 400 Bad Request\r\n/, where);
        assert.match(got, /\r\nconnection: close\r\n/, where);
        assert.equal(answers(got).length, 1, `${where}: one answer, then the connection ends: ${JSON.stringify(got)}`);
        assert.equal(books.requests(), asked, `${where}: nothing was forwarded`);
      }
    }
  });

  test('a single chunked coding is read as a chunked body', async () => {
    const body = call(8, 'echo', [8]);
    const chunked = `${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`;
    const got = await rawExchange(panel.socket,
      `POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\nconnection: close\r\n` +
      `transfer-encoding: Chunked\r\n\r\n${chunked}`);
    assert.match(got, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(got.endsWith(echoed(8)), got);
  });

  test('a chunk-size line or trailer that never ends is refused at 64 KiB, memory stays flat', async () => {
    const pid = panel.proc.child.pid;
    const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    const sent = 64 * 2 ** 20;
    for (const [what, start] of [
      ['a chunk extension on a page', 'GET / HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n5;'],
      ['a trailer on /rpc', `POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n` +
        'transfer-encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nx-trailer: '],
    ]) {
      const before = rss();
      const client = await RawClient.open(panel.socket);
      client.write(start);
      const filler = Buffer.alloc(2 ** 20, 'a');
      let written = 0;
      while (written < sent && !client.ended && client.buffer.length === 0) {
        if (!client.socket.write(filler)) await new Promise((r) => client.socket.once('drain', r).once('close', r));
        written += filler.length;
      }
      const answer = await client.next();
      assert.equal(answer?.status, 400, what);
      assert.match(answer.body.toString(), /^Failed to buffer the request body: /, what);
      assert.ok(await client.closedByServer(), `${what}: the connection ends`);
      assert.ok(written < sent, `${what}: refused before ${sent} bytes were sent`);
      assert.ok(rss() - before < 8 * 2 ** 20, `${what}: the panel grew by ${rss() - before} bytes`);
    }
  });

  test('a body that cannot be read is refused alike on a page and on /rpc', async () => {
    const starts = [['a page', 'GET / HTTP/1.1\r\nhost: x\r\n'],
      ['/rpc', 'POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n']];
    const bigChunks = `${'100000\r\n' + 'a'.repeat(0x100000) + '\r\n'}`.repeat(3);
    const cases = [
      ['a bad chunk', 'transfer-encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n', 400, /^Failed to buffer the request body: /],
      ['a chunked body over 2 MiB', `transfer-encoding: chunked\r\n\r\n${bigChunks}0\r\n\r\n`, 413,
        /^Failed to buffer the request body: length limit exceeded$/],
      ['a declared body over 2 MiB', 'content-length: 2097153\r\n\r\n{', 413, /length limit exceeded$/],
    ];
    for (const [where, start] of starts) {
      for (const [what, rest, status, text] of cases) {
        const client = await RawClient.open(panel.socket);
        client.write(start + rest);
        const answer = await client.next();
        assert.equal(answer?.status, status, `${where}, ${what}`);
        assert.match(answer.body.toString(), text, `${where}, ${what}`);
        assert.equal(answer.headers.connection, 'close', `${where}, ${what}`);
        client.socket.destroy();
      }
      // A body cut short by a client that half-closes.
      const client = await RawClient.open(panel.socket);
      client.socket.end(`${start}content-length: 10\r\n\r\n{"a"`);
      const answer = await client.next();
      assert.equal(answer?.status, 400, `${where}, a cut body`);
      assert.match(answer.body.toString(), /^Failed to buffer the request body: partial message/, `${where}, a cut body`);
    }
  });

  test('an empty line before a request line is skipped, so a stray CRLF after a body loses nothing', async () => {
    const body = call(11, 'echo', [11]);
    const got = await rawExchange(panel.socket,
      `\r\nGET /health HTTP/1.1\r\nhost: x\r\n\r\n${rawRpc(body)}\r\nGET /import HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n`);
    // The call's answer ends without a line break, so the next one starts mid-line.
    assert.equal(got.match(/HTTP\/1\.1 \d{3} /g)?.length, 3, got);
    assert.equal(got.match(/HTTP\/1\.1 200 OK\r\n/g)?.length, 3, got);
    assert.ok(got.includes(echoed(11)), got);
  });

  test('an HTTP/1.0 client that sends Expect: 100-continue gets no 1xx answer', async () => {
    const body = call(12, 'echo', [12]);
    const got = await rawExchange(panel.socket,
      `POST /rpc HTTP/1.0\r\nhost: localhost\r\ncontent-type: application/json\r\nexpect: 100-continue\r\n` +
      `content-length: ${body.length}\r\n\r\n${body}`);
    assert.deepEqual(answers(got), ['HTTP/1.0 200 '], got);
    assert.ok(got.endsWith(echoed(12)), got);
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
