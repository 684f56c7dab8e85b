// The panel under faults, bad input and load: the real binary on its socket,
// in front of books servers that hang, die or answer garbage, with clients
// that hold connections, crawl, or come a thousand at once.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import { UI_BIN, Proc, startPanel, request, rawExchange, tempDir, uiSocketOf, waitForSocket } from './lib/panel.mjs';
import { startRawBooks, echoOrWait } from './lib/raw_books.mjs';
import { spawnDyingBooks, spawnSlowAcceptBooks } from './lib/books_processes.mjs';
import { RawClient } from './lib/raw_client.mjs';
import { waitFor } from './lib/wait.mjs';

const UNAVAILABLE = (id) => `{"jsonrpc":"2.0","id":${id},"error":{"code":-32000,"message":"Backend unavailable"}}`;
const PAGES = ['/', '/collections', '/import', '/export', '/health', '/methods', '/openrpc.json'];
const JSON_HEADERS = { 'content-type': 'application/json' };

const call = (id, method, params = []) => JSON.stringify({ jsonrpc: '2.0', id, method, params });

async function rpc(socket, body) {
  const res = await request(socket, { method: 'POST', path: '/rpc', headers: JSON_HEADERS, body });
  return { status: res.status, text: res.body.toString('utf8') };
}

function rawRpc(body) {
  return `POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

const echoed = (id) => `{"jsonrpc":"2.0","id":${id},"result":[${id}]}`;

// The panel still answers a page, and a call when its books server echoes.
async function assertServing(panel, { calls = false } = {}) {
  assert.equal((await request(panel.socket, { path: '/health' })).status, 200);
  if (calls) assert.deepEqual(await rpc(panel.socket, call(9, 'echo', [9])), { status: 200, text: echoed(9) });
}

// Clock ticks of CPU time (user + system) the process has used so far.
function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// UBSan's vptr check reads memory through a pipe of its own; in a process out
// of descriptors it fails and reports a false "invalid vptr".
const UBSAN_VPTR = readFileSync(UI_BIN).includes('__ubsan_handle_dynamic_type_cache_miss');

// Descriptors below `limit` in use; one inherited from outside may sit above.
const descriptorsBelow = (pid, limit) => readdirSync(`/proc/${pid}/fd`).filter((fd) => Number(fd) < limit).length;

function connectIdle(socketPath) {
  return new Promise((resolve, reject) => {
    const s = net.connect(socketPath);
    s.once('connect', () => resolve(s)).once('error', reject);
    s.on('close', () => { s.closedEarly = true; });
  });
}

let dir;
let books;
let panel;
const pageBodies = new Map();

before(async () => {
  dir = tempDir('vbf');
  // A deep accept queue: the load below is the panel's, not the books server's.
  books = await startRawBooks(dir, echoOrWait, { name: 'books.sock', backlog: 4096 });
  panel = await startPanel({ args: ['serve', '--socket', books.socket] });
  for (const path of PAGES) pageBodies.set(path, (await request(panel.socket, { path })).body);
});

// Every panel must end with status 0: a sanitizer report at exit would not.
after(async () => {
  const end = await panel?.stop();
  await books?.close();
  rmSync(dir, { recursive: true, force: true });
  assert.equal(end?.code, 0, panel?.proc.stderr);
});

describe('books server faults', () => {
  test('a books server that never answers holds only the calls it was given', async (t) => {
    const arrived = books.requests();
    const waiting = [];
    for (let id = 0; id < 20; id++) {
      const client = await RawClient.open(panel.socket);
      client.write(rawRpc(call(id, 'books.wait')));
      waiting.push(client);
    }
    await waitFor(() => books.requests() === arrived + 20, 'all calls arrived');
    await waitFor(() => books.openConnections() === 20, 'only the 20 call connections are open upstream');

    for (const path of PAGES) assert.ok((await request(panel.socket, { path })).body.equals(pageBodies.get(path)), path);
    await assertServing(panel, { calls: true });
    assert.ok(waiting.every((c) => c.buffer.length === 0 && !c.ended), 'the held calls stay open, unanswered');

    // Browsers that give up free their upstream connections.
    for (const client of waiting) client.destroy();
    await waitFor(() => books.openConnections() === 0, 'every upstream connection is closed');
    t.diagnostic('20 held calls released by their browsers');
  });

  test('a books server killed mid-answer is Backend unavailable; the panel serves on', async () => {
    const socket = join(dir, 'dying.sock');
    const dying = spawnDyingBooks(socket);
    await dying.said('listening');
    const alone = await startPanel({ args: ['serve', '--socket', socket] });
    try {
      const reply = rpc(alone.socket, call(5, 'books.list'));
      await dying.said('answering');
      await dying.stop();
      assert.deepEqual(await reply, { status: 200, text: UNAVAILABLE(5) });
      assert.match(alone.proc.stderr, /OpenRPC transport: connection error: /);
      // The socket file stays behind with nobody listening.
      assert.deepEqual(await rpc(alone.socket, call(6, 'books.list')), { status: 200, text: UNAVAILABLE(6) });
      await assertServing(alone);
    } finally {
      await dying.stop();
      assert.equal((await alone.stop()).code, 0);
    }
  });

  // connect(2) on a Unix socket fails with EAGAIN while the listener's queue
  // is full. A full queue means a busy books server, not a missing one, so
  // the call waits for its turn.
  test('a books server slow to take connections still answers every call', async () => {
    const socket = join(dir, 'slow.sock');
    const slow = spawnSlowAcceptBooks(socket);
    await slow.said('listening');
    const alone = await startPanel({ args: ['serve', '--socket', socket] });
    try {
      const ids = Array.from({ length: 10 }, (_, i) => i);
      const replies = await Promise.all(ids.map((i) => rpc(alone.socket, call(i, 'echo', [i]))));
      assert.deepEqual(replies.map((r) => r.text), ids.map(echoed));
      assert.doesNotMatch(alone.proc.stderr, /not connected/);
    } finally {
      await slow.stop();
      assert.equal((await alone.stop()).code, 0);
    }
  });

  test('garbage, cut-off and huge answers', async (t) => {
    const huge = 'x'.repeat(50 * 1024 * 1024);
    const hugeAnswer = `{"jsonrpc":"2.0","id":1,"result":"${huge}"}`;
    const faults = {
      'random bytes': (c) => c.end(randomBytes(4096)),
      'not HTTP': (c) => c.end('HELLO\r\n\r\n'),
      'nothing, then close': (c) => c.end(),
      'the head only': (c) => c.end('HTTP/1.1 200 OK\r\ncontent-length: 40\r\n\r\n'),
      'a body shorter than its length': (c) => c.end('HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{"jsonrpc":"2.0"'),
      'a chunked body cut off': (c) => c.end('HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n10\r\n{"jsonrpc":"2.0"'),
      'a bad chunk size': (c) => c.end('HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n'),
      'endless header lines': (c) => c.end(`HTTP/1.1 200 OK\r\n${'x-filler: abcdefgh\r\n'.repeat(10000)}`),
      'a 50 MB error page': (c) => c.end(`HTTP/1.1 500 Internal Server Error\r\ncontent-length: ${huge.length}\r\n\r\n${huge}`),
      'a 50 MB result': (c) => c.end(`HTTP/1.1 200 OK\r\ncontent-length: ${hugeAnswer.length}\r\n\r\n${hugeAnswer}`),
    };
    let fault;
    const raw = await startRawBooks(dir, (c) => faults[fault](c));
    const alone = await startPanel({ args: ['serve', '--socket', raw.socket] });
    try {
      for (fault of Object.keys(faults)) {
        const reply = await rpc(alone.socket, call(3, 'books.list'));
        assert.equal(reply.status, 200, fault);
        if (fault === 'a 50 MB result') {
          assert.equal(reply.text.length, huge.length + '{"jsonrpc":"2.0","id":3,"result":""}'.length, fault);
          assert.ok(reply.text.startsWith('{"jsonrpc":"2.0","id":3,"result":"xxx') && reply.text.endsWith('xxx"}'), fault);
        } else {
          assert.equal(reply.text, UNAVAILABLE(3), fault);
        }
        await assertServing(alone);
      }
      assert.equal(raw.requests(), Object.keys(faults).length);
      await waitFor(() => raw.openConnections() === 0, 'every upstream connection is closed');
      t.diagnostic(`${Object.keys(faults).length} kinds of broken answers, each Backend unavailable or passed whole`);
    } finally {
      assert.equal((await alone.stop()).code, 0);
      await raw.close();
    }
  });
});

describe('load and slow clients', () => {
  test('1,000 concurrent clients mixing pages and calls all get their own answer', async (t) => {
    const started = Date.now();
    const clients = Array.from({ length: 1000 }, async (_, i) => {
      if (i % 3 === 0) {
        assert.deepEqual(await rpc(panel.socket, call(i, 'echo', [i, 'x'])), {
          status: 200, text: `{"jsonrpc":"2.0","id":${i},"result":[${i},"x"]}`,
        });
      } else {
        const path = PAGES[i % PAGES.length];
        const res = await request(panel.socket, { path });
        assert.equal(res.status, 200, path);
        assert.ok(res.body.equals(pageBodies.get(path)), path);
      }
    });
    await Promise.all(clients);
    t.diagnostic(`1000 clients answered in ${Date.now() - started} ms`);
    await waitFor(() => books.openConnections() === 0, 'no upstream connection is left open');
  });

  test('idle and crawling connections do not hold up other clients', async (t) => {
    const idle = await Promise.all(Array.from({ length: 200 }, () => connectIdle(panel.socket)));
    const slow = 'GET /health HTTP/1.1\r\nhost: x\r\n\r\n';
    const crawlers = await Promise.all(Array.from({ length: 5 }, () => RawClient.open(panel.socket)));
    let sent = 0;
    const sendByte = () => { for (const c of crawlers) c.write(slow[sent]); sent += 1; };
    sendByte();
    const crawl = setInterval(sendByte, 1000);
    let served = 0;
    const other = async (i) => {
      if (i % 2) assert.ok((await request(panel.socket, { path: '/' })).body.equals(pageBodies.get('/')));
      else assert.equal((await rpc(panel.socket, call(i, 'echo', [i]))).text, echoed(i));
      served += 1;
    };
    try {
      for (const until = Date.now() + 3000; Date.now() < until;) {
        await Promise.all(Array.from({ length: 20 }, (_, i) => other(i)));
      }
    } finally {
      clearInterval(crawl);
    }
    assert.ok(sent >= 3 && sent < slow.length, `the crawlers sent ${sent} bytes`);
    for (const c of crawlers) c.write(slow.slice(sent));
    for (const c of crawlers) {
      const answer = await c.next();
      assert.equal(answer?.status, 200);
      assert.ok(answer.body.equals(pageBodies.get('/health')));
      c.destroy();
    }
    assert.ok(idle.every((s) => !s.closedEarly), 'idle connections are left open: there is no time limit');
    idle.forEach((s) => s.destroy());
    t.diagnostic(`200 idle + 5 crawling connections held; ${served} requests served meanwhile`);
  });

  test('out of descriptors: the accept loop does not spin, and serving resumes',
    { skip: UBSAN_VPTR && 'UBSan vptr checks cannot run without a free descriptor' }, async (t) => {
    const home = tempDir('vbx');
    const proc = new Proc('prlimit', ['--nofile=64', 'taskset', '-c', '0,1', UI_BIN, 'serve', '--socket', books.socket], {
      env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' },
    });
    const socket = uiSocketOf(home);
    const holders = [];
    try {
      await waitForSocket(socket);
      const pid = proc.child.pid;
      const keeper = await RawClient.open(socket);
      keeper.write('GET /health HTTP/1.1\r\nhost: x\r\n\r\n');
      assert.equal((await keeper.next())?.status, 200);

      for (let i = 0; i < 80; i++) holders.push(await connectIdle(socket));
      await waitFor(() => descriptorsBelow(pid, 64) === 64, 'the panel has used up its descriptors');
      const ticks = cpuTicks(pid);
      await new Promise((r) => setTimeout(r, 1000));
      const spent = cpuTicks(pid) - ticks;
      assert.ok(spent <= 15, `${spent} ticks of CPU in 1 s while out of descriptors`);

      // Connections already open go on being served; a call cannot get a
      // descriptor for the books server and says so.
      keeper.write(rawRpc(call(7, 'echo', [7])));
      assert.equal((await keeper.next())?.body.toString(), UNAVAILABLE(7));
      keeper.write('GET / HTTP/1.1\r\nhost: x\r\n\r\n');
      assert.ok((await keeper.next())?.body.equals(pageBodies.get('/')));

      const waiting = request(socket, { path: '/export' });
      holders.forEach((s) => s.destroy());
      assert.equal((await waiting).status, 200);
      assert.deepEqual(await rpc(socket, call(8, 'echo', [8])), { status: 200, text: echoed(8) });
      keeper.destroy();
      t.diagnostic(`exhausted at 64 descriptors with ${holders.length} clients waiting: ${spent} CPU ticks in 1 s`);
    } finally {
      holders.forEach((s) => s.destroy());
      const { code } = await proc.interrupt();
      rmSync(home, { recursive: true, force: true });
      assert.equal(code, 0, proc.stderr);
    }
  });

  test('SIGINT under load ends the panel with status 0', async (t) => {
    const busy = await startPanel({ args: ['serve', '--socket', books.socket] });
    let served = 0;
    let stopping = false;
    const worker = async (i) => {
      while (!stopping) {
        try {
          if (i % 2) await request(busy.socket, { path: PAGES[i % PAGES.length] });
          else await rpc(busy.socket, call(i, i % 4 ? 'echo' : 'books.wait'));
          served += 1;
        } catch {
          return;  // cut off by the stop
        }
      }
    };
    const workers = Array.from({ length: 100 }, (_, i) => worker(i));
    await waitFor(() => served >= 300, 'the panel is busy');
    const { code, signal } = await busy.stop();
    stopping = true;
    await Promise.all(workers);
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.match(busy.proc.stdout, /Shutting down\n$/);
    t.diagnostic(`${served} requests served before the interrupt`);
  });
});

describe('bad requests', () => {
  const json = 'host: localhost\r\ncontent-type: application/json';
  const cases = [
    ['a malformed request line', 'GET/ HTTP/1.1\r\n\r\n', 400, ''],
    ['an unknown protocol version', 'GET / HTTP/2.5\r\n\r\n', 400, ''],
    ['one header over 64 KiB', `GET / HTTP/1.1\r\nx-big: ${'a'.repeat(70000)}\r\n\r\n`, 431, ''],
    ['a header block over 64 KiB', `GET / HTTP/1.1\r\n${'x-many: abcdefghij\r\n'.repeat(3500)}\r\n`, 431, ''],
    ['a body that is not UTF-8', `POST /rpc HTTP/1.1\r\n${json}\r\nconnection: close\r\ncontent-length: 5\r\n\r\n["\xff"]`, 400,
      "Request body didn't contain valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2"],
    ['a body of 2 MiB + 1, sent whole', `POST /rpc HTTP/1.1\r\n${json}\r\ncontent-length: 2097153\r\n\r\n${' '.repeat(2097153)}`,
      413, 'Failed to buffer the request body: length limit exceeded'],
    ['a chunked body with a bad chunk size', `POST /rpc HTTP/1.1\r\n${json}\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n`,
      400, 'Failed to buffer the request body: bad chunk'],
  ];

  test('each is refused with its status while a neighbour is served', async () => {
    const neighbour = await RawClient.open(panel.socket);
    for (const [what, bytes, status, body] of cases) {
      const exchange = rawExchange(panel.socket, Buffer.from(bytes, 'latin1'), { timeoutMs: 10000 });
      neighbour.write('GET /import HTTP/1.1\r\nhost: x\r\n\r\n');
      assert.ok((await neighbour.next())?.body.equals(pageBodies.get('/import')), what);
      const got = await exchange;
      assert.match(got, new RegExp(`^HTTP/1\\.1 ${status} `), what);
      assert.ok(got.endsWith(`\r\n\r\n${body}`), `${what}: ${JSON.stringify(got.slice(-120))}`);
    }
    neighbour.destroy();
    await assertServing(panel, { calls: true });
  });

  test('a body cut short by a half-closed client is refused, not dropped', async () => {
    const client = await RawClient.open(panel.socket);
    client.socket.end(`POST /rpc HTTP/1.1\r\n${json}\r\ncontent-length: 50\r\n\r\n{"id":1`);
    const answer = await client.next();
    assert.equal(answer?.status, 400);
    assert.equal(answer.body.toString(), 'Failed to buffer the request body: partial message');
    assert.ok(await client.closedByServer());
  });

  test('a non-UTF-8 body keeps the connection for the next request', async () => {
    const client = await RawClient.open(panel.socket);
    client.write(Buffer.from(`POST /rpc HTTP/1.1\r\n${json}\r\ncontent-length: 3\r\n\r\n\xc3\x28x`, 'latin1'));
    assert.equal((await client.next())?.status, 400);
    client.write(rawRpc(call(2, 'echo', [2])));
    assert.equal((await client.next())?.body.toString(), echoed(2));
    client.destroy();
  });
});
