// The panel and the life-cycle commands in front of upstream servers that
// answer what a broken or hostile server would: endless declared lengths,
// answers far too big, accept queues that never drain, interim heads.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { UI_BIN, startPanel, request, runToEnd, tempDir } from './lib/panel.mjs';
import { startRawBooks, echoOrWait } from './lib/raw_books.mjs';
import { startStalledListener } from './lib/stalled_listener.mjs';
import { sanitizersOf } from './lib/sanitizers.mjs';

const UNAVAILABLE = (id) => `{"jsonrpc":"2.0","id":${id},"error":{"code":-32000,"message":"Backend unavailable"}}`;
const call = (id, method, params = []) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const HUGE = 100 * 1024 * 1024;

async function rpc(socket, body) {
  const res = await request(socket, { method: 'POST', path: '/rpc', headers: { 'content-type': 'application/json' }, body });
  return { status: res.status, text: res.body.toString('utf8') };
}

// The most memory the process has held so far, in bytes.
const peakMemory = (pid) => statusField(pid, 'VmHWM');

const statusField = (pid, name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
// Address-space limits mean nothing to a sanitizer build: AddressSanitizer and
// ThreadSanitizer map terabytes of shadow memory, and their allocators end the
// process instead of failing one allocation.
const SANITIZERS = sanitizersOf(UI_BIN);
const SANITIZED = SANITIZERS.length > 0;

// `huge.length` declares 30 GB and sends a few bytes; `huge.body` sends a
// 100 MiB answer framed by the end of the stream, so that only reading
// shows its size; anything else is echoed.
function hostile(conn, request) {
  const method = JSON.parse(request.slice(request.indexOf('\r\n\r\n') + 4)).method;
  if (method === 'huge.length') {
    conn.write('HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 30000000000\r\n\r\n{"jsonrpc"');
  } else if (method === 'huge.body') {
    const body = Buffer.alloc(HUGE, ' ');
    body.write('{"jsonrpc":"2.0","id":1,"result":"');
    body.write('"}', HUGE - 2);
    conn.write('HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n');
    conn.end(body);
  } else {
    echoOrWait(conn, request);
  }
}

let dir;
before(() => { dir = tempDir('vbu'); });
after(() => rmSync(dir, { recursive: true, force: true }));

describe('answers beyond the limit', () => {
  let books;
  let panel;
  before(async () => {
    books = await startRawBooks(dir, hostile, { name: 'hostile.sock' });
    // AddressSanitizer would keep freed buffers resident in its quarantine,
    // which the peak below would count as held.
    const env = SANITIZERS.includes('address') ? { ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:quarantine_size_mb=0` } : {};
    panel = await startPanel({ args: ['serve', '--socket', books.socket], env });
  });
  after(async () => {
    const end = await panel?.stop();
    await books?.close();
    assert.equal(end?.code, 0, panel?.proc.stderr);
  });

  test('a declared length of 30 GB is Backend unavailable, and the panel answers the next call', async () => {
    assert.deepEqual(await rpc(panel.socket, call(3, 'huge.length')), { status: 200, text: UNAVAILABLE(3) });
    assert.match(panel.proc.stderr, /OpenRPC transport: connection error: body limit exceeded\n/);
    assert.deepEqual(await rpc(panel.socket, call(4, 'echo', [4])),
      { status: 200, text: '{"jsonrpc":"2.0","id":4,"result":[4]}' });
  });

  // Reading stops at 64 MiB: the peak is that buffer and, while it is copied,
  // the half-size one it grew from, never the whole answer. ThreadSanitizer
  // keeps a resident shadow four times the size of every byte touched, so
  // there the peak tells nothing and only the answers are checked.
  test('a 100 MiB answer is refused without being held whole', async () => {
    const before = peakMemory(panel.proc.child.pid);
    assert.deepEqual(await rpc(panel.socket, call(5, 'huge.body')), { status: 200, text: UNAVAILABLE(5) });
    const grown = peakMemory(panel.proc.child.pid) - before;
    if (!SANITIZERS.includes('thread')) assert.ok(grown < HUGE, `peak memory grew by ${(grown / 2 ** 20).toFixed(1)} MiB`);
    assert.deepEqual(await rpc(panel.socket, call(6, 'echo', [6])),
      { status: 200, text: '{"jsonrpc":"2.0","id":6,"result":[6]}' });
  });
});

describe('memory running out during a call', () => {
  const skip = SANITIZED && `built with ${SANITIZERS.join(', ')}`;
  test('the call fails as Backend unavailable and the panel serves on', { skip }, async () => {
    const books = await startRawBooks(dir, hostile, { name: 'tight.sock' });
    const panel = await startPanel({ args: ['serve', '--socket', books.socket] });
    try {
      assert.deepEqual(await rpc(panel.socket, call(1, 'echo', [1])),
        { status: 200, text: '{"jsonrpc":"2.0","id":1,"result":[1]}' });
      // Room for a few MiB more, not for the 64 MiB the 100 MiB answer would need.
      const pid = panel.proc.child.pid;
      const limit = statusField(pid, 'VmSize') + 24 * 2 ** 20;
      execFileSync('prlimit', [`--pid=${pid}`, `--as=${limit}`]);
      assert.deepEqual(await rpc(panel.socket, call(2, 'huge.body')), { status: 200, text: UNAVAILABLE(2) });
      assert.match(panel.proc.stderr, /OpenRPC transport: connection error: std::bad_alloc\n/);
      assert.deepEqual(await rpc(panel.socket, call(3, 'echo', [3])),
        { status: 200, text: '{"jsonrpc":"2.0","id":3,"result":[3]}' });
    } finally {
      // Both peers close before the check, or a failed one leaves node waiting on the server.
      const end = await panel.stop();
      await books.close();
      assert.equal(end.code, 0, panel.proc.stderr);
    }
  });
});

describe('an accept queue that never drains', () => {
  let stalled;
  before(async () => { stalled = await startStalledListener(join(dir, 'stalled.sock')); });
  after(async () => { await stalled?.stop(); });

  test('a call gives up after about a second with Backend unavailable', async () => {
    const panel = await startPanel({ args: ['serve', '--socket', stalled.path] });
    try {
      const started = Date.now();
      assert.deepEqual(await rpc(panel.socket, call(7, 'books.list')), { status: 200, text: UNAVAILABLE(7) });
      const took = Date.now() - started;
      assert.ok(took >= 900 && took < 3000, `answered after ${took} ms`);
      assert.equal((await request(panel.socket, { path: '/health' })).status, 200);
    } finally {
      assert.equal((await panel.stop()).code, 0);
    }
  });

  test('a life-cycle command gives up with the connection error', async () => {
    const env = { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1', TANIR_SOCKET: stalled.path };
    const started = Date.now();
    const r = await runToEnd(UI_BIN, ['status'], { env });
    const took = Date.now() - started;
    assert.deepEqual(r, {
      code: 1, signal: null, stdout: '',
      stderr: `Error: Failed to connect to tanir at ${stalled.path}: Connection error: Failed to connect to ` +
        `${stalled.path}: Resource temporarily unavailable\n`,
    });
    assert.ok(took < 4000, `ended after ${took} ms`);
  });
});

describe('interim answers', () => {
  test('tanir answering 100 Continue and then 200 OK is understood', async () => {
    const status = { name: 'vorn_books_ui', state: 'running', pid: 42, restarts: 0 };
    const tanir = await startRawBooks(dir, (conn, req) => {
      const id = JSON.parse(req.slice(req.indexOf('\r\n\r\n') + 4)).id;
      const body = JSON.stringify({ jsonrpc: '2.0', id, result: status });
      conn.end('HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nlink: </x>\r\n\r\n' +
        `HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    }, { name: 'tanir.sock' });
    try {
      const env = { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1', TANIR_SOCKET: tanir.socket };
      const r = await runToEnd(UI_BIN, ['status'], { env });
      assert.equal(r.stderr, '');
      assert.equal(r.code, 0);
      assert.match(r.stdout, /^Service: vorn_books_ui\nStatus: {2}\{\n/);
      assert.match(r.stdout, /"state": "running"/);
    } finally {
      await tanir.close();
    }
  });
});
