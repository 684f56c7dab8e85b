// The panel and the books stand-in under a low descriptor limit, with a worker
// per processor of this machine: a burst of clients larger than the limit is
// served to the last one, no descriptor is left behind, and the listener is
// still there afterwards. A limit too low for the workers stops the start-up.
//
// Each worker's reactor holds three descriptors (epoll, its wake-up eventfd,
// its timerfd), so the limits follow the number of processors.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { availableParallelism } from 'node:os';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { UI_BIN, Proc, request, tempDir, uiSocketOf, waitForSocket } from './lib/panel.mjs';
import { STANDIN_BIN, rpc } from './lib/books_standin.mjs';
import { startRawBooks, echoOrWait } from './lib/raw_books.mjs';

// UBSan's vptr check reads memory through a pipe of its own; in a process out
// of descriptors it fails and reports a false "invalid vptr".
const SKIP = [UI_BIN, STANDIN_BIN].some((bin) => readFileSync(bin).includes('__ubsan_handle_dynamic_type_cache_miss')) &&
  'UBSan vptr checks cannot run without a free descriptor';

const CLIENTS = 100;
const WORKERS = availableParallelism();
// Room for the reactors, the standard streams, the listener and a few clients.
const LIMIT = 3 * WORKERS + 12;
// Limits too low to start: not even room for the reactors; room for the
// reactors beside the standard streams, but not for the signal pipe.
const TOO_LOW = [['no room for the reactors', 3 * WORKERS], ['no room for the signal pipe', 3 * WORKERS + 3]];

const threadsOf = (pid) => Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const descriptorsOf = (pid) => readdirSync(`/proc/${pid}/fd`).length;
const call = (id, method = 'echo', params = [id]) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const JSON_HEADERS = { 'content-type': 'application/json' };

// Runs to its end; one still running after 10 s is interrupted, so a start
// that should have failed shows up as a wrong status, not a hung test.
async function startFails(limit, bin, args, env = { PATH: process.env.PATH }) {
  const proc = new Proc('prlimit', [`--nofile=${limit}`, bin, ...args], { env });
  const timer = setTimeout(() => proc.interrupt(), 10000);
  const { code } = await proc.exited;
  clearTimeout(timer);
  return { code, stderr: proc.stderr };
}

// The descriptors held once nothing has changed for 200 ms (a client that
// has just gone, such as the start-up probe, is closed a moment later).
async function idleDescriptors(pid) {
  for (let last = -1; ;) {
    const now = descriptorsOf(pid);
    if (now === last) return now;
    last = now;
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Descriptors settle a moment after the last client has gone.
async function settlesAt(pid, expected) {
  const deadline = Date.now() + 5000;
  while (descriptorsOf(pid) !== expected && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return descriptorsOf(pid);
}

// A client left waiting counts as 'unanswered' instead of hanging the test.
function withinSeconds(promise, seconds) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve({ status: 'unanswered' }), seconds * 1000); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// `CLIENTS` requests at once, each on its own connection; the statuses.
function burst(send) {
  const one = (i) => withinSeconds(send(i), 20).then((r) => r.status, (e) => e.code);
  return Promise.all(Array.from({ length: CLIENTS }, (_, i) => one(i)));
}

let dir;
let books;

before(async () => {
  dir = tempDir('vbd');
  books = await startRawBooks(dir, echoOrWait, { name: 'books.sock', backlog: 4096 });
});

after(async () => {
  await books?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe(`the panel limited to ${LIMIT} descriptors`, { skip: SKIP }, () => {
  test(`${CLIENTS} clients at once are all served, then the panel still answers`, async (t) => {
    const home = tempDir('vbh');
    const proc = new Proc('prlimit', [`--nofile=${LIMIT}`, UI_BIN, 'serve', '--socket', books.socket], {
      env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' },
    });
    const socket = uiSocketOf(home);
    try {
      await waitForSocket(socket);
      const pid = proc.child.pid;
      assert.ok(threadsOf(pid) >= WORKERS, `${threadsOf(pid)} threads for ${WORKERS} processors`);
      const idle = await idleDescriptors(pid);

      const pages = await burst(() => request(socket, { path: '/health' }));
      assert.deepEqual(pages, Array(CLIENTS).fill(200));
      const calls = await burst((i) => request(socket, { method: 'POST', path: '/rpc', headers: JSON_HEADERS, body: call(i) }));
      assert.deepEqual(calls, Array(CLIENTS).fill(200));

      assert.equal(await settlesAt(pid, idle), idle, 'every accepted descriptor is closed again');
      assert.equal((await request(socket, { path: '/' })).status, 200);
      const answer = await request(socket, { method: 'POST', path: '/rpc', headers: JSON_HEADERS, body: call(7) });
      assert.equal(answer.body.toString(), '{"jsonrpc":"2.0","id":7,"result":[7]}');
      t.diagnostic(`${threadsOf(pid)} threads, ${idle} descriptors when idle`);
    } finally {
      const { code } = await proc.interrupt();
      rmSync(home, { recursive: true, force: true });
      assert.equal(code, 0, proc.stderr);
    }
  });

  test('a limit too low for the workers stops the start with the cause', async () => {
    const home = tempDir('vbh');
    try {
      for (const [why, limit] of TOO_LOW) {
        const { code, stderr } = await startFails(limit, UI_BIN, ['serve', '--socket', books.socket],
          { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' });
        assert.equal(code, 1, `${why} (${limit}): ${stderr}`);
        assert.match(stderr, /^Failed building the Runtime: .*Too many open files/m, why);
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe(`the books stand-in limited to ${LIMIT} descriptors`, { skip: SKIP }, () => {
  test(`${CLIENTS} callers at once are all answered, then it still answers`, async () => {
    const socket = join(dir, 'standin.sock');
    const proc = new Proc('prlimit', [`--nofile=${LIMIT}`, STANDIN_BIN, '--socket', socket], {
      env: { PATH: process.env.PATH },
    });
    try {
      await proc.waitForOutput(/listening on/);
      const pid = proc.child.pid;
      assert.ok(threadsOf(pid) >= WORKERS, `${threadsOf(pid)} threads for ${WORKERS} processors`);
      const idle = await idleDescriptors(pid);
      const health = { jsonrpc: '2.0', id: 1, method: 'server.health', params: {} };
      assert.deepEqual(await burst(() => rpc(socket, health)), Array(CLIENTS).fill(200));
      assert.equal(await settlesAt(pid, idle), idle, 'every accepted descriptor is closed again');
      const { json } = await rpc(socket, { ...health, id: 2 });
      assert.equal(json.id, 2);
      assert.ok(json.result, JSON.stringify(json));
    } finally {
      const { code } = await proc.interrupt();
      assert.equal(code, 0, proc.stderr);
    }
  });

  test('a limit too low for the workers stops the start with the cause', async () => {
    for (const [why, limit] of TOO_LOW) {
      const { code, stderr } = await startFails(limit, STANDIN_BIN, ['--socket', join(dir, 'low.sock')]);
      assert.equal(code, 1, `${why} (${limit}): ${stderr}`);
      assert.match(stderr, /^books_standin: Failed building the Runtime: .*Too many open files/m, why);
    }
  });
});
