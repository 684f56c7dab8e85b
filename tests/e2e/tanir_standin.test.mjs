// The stand-in tanir supervising the real panel, and on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN_DIR, UI_BIN, Proc, rawExchange, request, runToEnd, tempDir, uiSocketOf, waitForSocket } from './lib/panel.mjs';
import { waitUntil } from './lib/fake_tanir.mjs';

const STANDIN = join(BIN_DIR, 'tools/tanir_standin/tanir_standin');
const CLEAN_EXIT = { code: 0, signal: null, stderr: '', socketLeft: false };

// The stand-in with its own HOME, which the services it starts inherit.
async function startStandin() {
  const home = tempDir('vbs');
  const socket = join(home, 't.sock');
  const proc = new Proc(STANDIN, ['--socket', socket], { env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' } });
  await proc.waitForOutput(/tanir_standin listening on .*t\.sock\n/);
  return {
    home,
    socket,
    proc,
    rpc: async (method, params) => {
      const body = JSON.stringify({ jsonrpc: '2.0', method, params, id: 7 });
      const r = await request(socket, { method: 'POST', path: '/rpc', headers: { 'content-type': 'application/json' }, body });
      assert.equal(r.status, 200);
      const answer = JSON.parse(r.body.toString('utf8'));
      assert.equal(answer.id, 7);
      return answer;
    },
    // Ends it and removes its home: how it ended, what it said on stderr and
    // whether its socket file was left behind.
    async stop(signal = 'SIGINT') {
      proc.child.kill(signal);
      const exit = await proc.exited;
      const socketLeft = existsSync(socket);
      rmSync(home, { recursive: true, force: true });
      return { ...exit, stderr: proc.stderr, socketLeft };
    },
  };
}

const alive = (pid) => {
  try { process.kill(pid, 0); return true; } catch { return false; }
};

test('runs the panel: start, status, logs, stop', async () => {
  const standin = await startStandin();
  const callerHome = tempDir('vbc');
  const panel = (args) => runToEnd(UI_BIN, args, {
    env: { PATH: process.env.PATH, HOME: callerHome, NO_COLOR: '1', TANIR_SOCKET: standin.socket },
  });
  try {
    assert.deepEqual(await panel(['start']),
      { code: 0, signal: null, stdout: "Service 'vorn_books_ui' started via tanir\n", stderr: '' });

    const uiSocket = uiSocketOf(standin.home);
    await waitForSocket(uiSocket);
    assert.equal((await request(uiSocket, { path: '/' })).status, 200);

    const running = await panel(['status']);
    assert.equal(running.code, 0, running.stderr);
    assert.match(running.stdout, /^Service: vorn_books_ui\nStatus: {2}\{\n {2}"name": "vorn_books_ui",\n {2}"pid": \d+,\n {2}"restarts": 0,\n {2}"state": "running"\n\}\n$/);
    const pid = Number(running.stdout.match(/"pid": (\d+)/)[1]);
    assert.ok(alive(pid));

    let logs;
    await waitUntil(async () => {
      logs = await panel(['logs', '-n', '50']);
      return logs.stdout.includes('Listening on Unix socket only (no TCP)');
    }, 'the panel start-up lines');
    assert.equal(logs.code, 0);
    assert.match(logs.stdout, /INFO Vorn Books UI v0\.1\.0\n/);
    assert.match(logs.stdout, new RegExp(`INFO Unix socket: ${uiSocket}\n`));

    assert.deepEqual(await panel(['stop']),
      { code: 0, signal: null, stdout: "Service 'vorn_books_ui' stopped\n", stderr: '' });
    assert.ok(!alive(pid));
    await assert.rejects(request(uiSocket, { path: '/' }), /ECONNREFUSED/);
    const stopped = await panel(['status']);
    assert.match(stopped.stdout, /"state": "stopped"\n\}\n$/);
    assert.doesNotMatch(stopped.stdout, /"pid"/);
  } finally {
    rmSync(callerHome, { recursive: true, force: true });
    assert.deepEqual(await standin.stop(), CLEAN_EXIT);
  }
});

test('supervises children: output, environment, restarts, errors', async () => {
  const standin = await startStandin();
  const define = (name, exec, extra = {}) =>
    standin.rpc('service.set', [{ service: { name, exec, env: extra.env ?? {} }, lifecycle: extra.lifecycle ?? {} }]);
  try {
    assert.deepEqual((await define('env', '/usr/bin/env', { env: { GREETING: 'hi there' } })).result,
      { name: 'env', path: 'memory:env', warnings: [] });
    assert.deepEqual((await standin.rpc('service.start', ['env'])).result, { ok: true });
    await waitUntil(async () => (await standin.rpc('service.status', ['env'])).result.state === 'exited', 'env to exit');
    const { result: exited } = await standin.rpc('service.status', ['env']);
    assert.deepEqual(exited, { name: 'env', state: 'exited', exit_code: 0, restarts: 0 });
    const { result: { logs } } = await standin.rpc('logs.get', ['env', 1000]);
    assert.ok(logs.includes('GREETING=hi there'), logs.join('\n'));
    assert.ok(logs.includes(`HOME=${standin.home}`));
    assert.equal((await standin.rpc('logs.get', ['env', 1])).result.logs.length, 1);
    assert.deepEqual((await standin.rpc('logs.get', ['env', 0])).result.logs, []);

    await define('false', '/bin/false', { lifecycle: { restart: 'on-failure', restart_delay_ms: 50, max_restarts: 2 } });
    await standin.rpc('service.start', ['false']);
    await waitUntil(async () => (await standin.rpc('service.status', ['false'])).result.state === 'failed',
      'restarts to run out');
    assert.deepEqual((await standin.rpc('service.status', ['false'])).result,
      { name: 'false', state: 'failed', exit_code: 1, restarts: 2 });

    assert.deepEqual(await standin.rpc('no.such', []),
      { jsonrpc: '2.0', error: { code: -32601, message: 'Method not found' }, id: 7 });
    assert.deepEqual((await standin.rpc('service.start', ['nobody'])).error,
      { code: -32001, message: 'Service not found: nobody' });
    await define('missing', `${standin.home}/no/such/binary`);
    assert.equal((await standin.rpc('service.start', ['missing'])).error.code, -32002);
    assert.equal((await standin.rpc('service.status', ['missing'])).result.state, 'failed');
  } finally {
    assert.deepEqual(await standin.stop(), CLEAN_EXIT);
  }
});

test('stops with SIGKILL after the time-out, and takes its children along on SIGTERM', async () => {
  const standin = await startStandin();
  const stubborn = join(standin.home, 'stubborn.sh');
  writeFileSync(stubborn, "#!/bin/sh\ntrap '' TERM\necho ready\nwhile :; do sleep 1; done\n");
  chmodSync(stubborn, 0o755);
  let pids = [];
  try {
    await standin.rpc('service.set', [{ service: { name: 'stubborn', exec: stubborn }, lifecycle: { stop_timeout_ms: 300 } }]);
    await standin.rpc('service.start', ['stubborn']);
    await waitUntil(async () => (await standin.rpc('logs.get', ['stubborn', 5])).result.logs.includes('ready'),
      'the script to ignore SIGTERM');
    const begun = Date.now();
    assert.deepEqual((await standin.rpc('service.stop', ['stubborn'])).result, { ok: true });
    assert.ok(Date.now() - begun >= 300, 'stop returned before the time-out');
    assert.equal((await standin.rpc('service.status', ['stubborn'])).result.state, 'stopped');

    await standin.rpc('service.set', [{ service: { name: 'sleeper', exec: 'sleep 600' } }]);
    await standin.rpc('service.start', ['sleeper']);
    pids = [(await standin.rpc('service.status', ['sleeper'])).result.pid];
    assert.ok(alive(pids[0]));
  } finally {
    assert.deepEqual(await standin.stop('SIGTERM'), CLEAN_EXIT);
  }
  assert.ok(!alive(pids[0]), 'the child outlived the stand-in');
});

test('answers over HTTP: refusals, 100-continue, errors under the request id', async () => {
  const standin = await startStandin();
  try {
    for (const [method, path, status] of [['GET', '/rpc', 405], ['POST', '/nothing', 404], ['PUT', '/rpc', 405]]) {
      const r = await request(standin.socket, { method, path, body: '{}' });
      assert.equal(r.status, status, `${method} ${path}`);
      assert.equal(r.body.length, 0);
      if (status === 405) assert.equal(r.headers.allow, 'POST');
    }

    // The body is sent only after the interim answer.
    const body = JSON.stringify({ jsonrpc: '2.0', method: 'service.status', params: ['a"b\\c'], id: 'x' });
    const text = await rawExchange(standin.socket,
      `POST /rpc HTTP/1.1\r\nhost: x\r\nexpect: 100-continue\r\ncontent-length: ${body.length}\r\n\r\n`, {
        until: (t) => t.startsWith('HTTP/1.1 100 Continue\r\n\r\n'),
      });
    assert.equal(text, 'HTTP/1.1 100 Continue\r\n\r\n');
    const answer = await rawExchange(standin.socket,
      `POST /rpc HTTP/1.1\r\nhost: x\r\nconnection: close\r\ncontent-length: ${body.length}\r\n\r\n${body}`);
    assert.match(answer, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok(answer.endsWith('\r\n\r\n{"jsonrpc":"2.0","id":"x","error":{"code":-32001,"message":"Service not found: a\\"b\\\\c"}}'),
      answer);

    const big = await rawExchange(standin.socket, `POST /rpc HTTP/1.1\r\nhost: x\r\ncontent-length: ${5 * 2 ** 20}\r\n\r\n{`);
    assert.match(big, /^HTTP\/1\.1 413 /);
  } finally {
    assert.deepEqual(await standin.stop(), CLEAN_EXIT);
  }
});
