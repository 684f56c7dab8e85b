// scripts/run.sh as an operator meets it: the bridge's address is printed only
// once the bridge answers, a taken port or a panel already answering is
// refused before anything starts, the panel or the bridge ending is named in
// one line, and the stand-in ending leaves the panel and the bridge up.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import http from 'node:http';
import {
  BIN_DIR, Proc, canConnect, freePort, request, runToEnd, tempDir, uiSocketOf, until,
} from './lib/panel.mjs';

const SOURCE = process.env.VORN_SOURCE_DIR ?? '.';
const RUN = join(SOURCE, 'scripts/run.sh');
const OPEN = /^Open http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9_-]+)$/m;

function envFor(home) {
  return { PATH: process.env.PATH, HOME: home, NO_COLOR: '1', VORN_BUILD_DIR: BIN_DIR };
}

// A GET through the bridge with the token of the address the session printed.
function getThroughBridge(session, path) {
  const [, port, token] = OPEN.exec(session.stdout);
  const headers = { authorization: `Bearer ${token}` };
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    }).on('error', reject);
  });
}

// The direct children of a process, with their command lines.
function childrenOf(pid) {
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).flatMap((d) => {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== pid) return [];
      return [{ pid: Number(d), cmd: readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0').join(' ') }];
    } catch {
      return [];
    }
  });
}

const alive = (pid) => {
  try { process.kill(pid, 0); return true; } catch { return false; }
};

describe('scripts/run.sh', () => {
  let home;
  let port;
  let session;
  before(async () => {
    home = tempDir('vrs');
    port = await freePort();
    session = new Proc('bash', [RUN, '--bridge', String(port)], { env: envFor(home) });
    await session.waitForOutput(OPEN, 120000);
  });
  after(async () => {
    session.child.kill('SIGINT');
    await session.exited;
    rmSync(home, { recursive: true, force: true });
  });

  test('prints the bridge\'s address once it answers, and serves the pages with Bootstrap built in', async () => {
    assert.equal(Number(OPEN.exec(session.stdout)[1]), port);
    const bridges = childrenOf(session.child.pid).filter((c) => c.cmd.includes('vorn_books_bridge'));
    assert.equal(bridges.length, 1, 'vorn_books_bridge, not socat');
    const page = await getThroughBridge(session, '/');
    assert.equal(page.status, 200);
    assert.match(page.body, /<link href="\/npm\/bootstrap@5\.3\.3\/dist\/css\/bootstrap\.min\.css"/);
    assert.equal((await getThroughBridge(session, '/npm/bootstrap-icons@1.11.3/font/fonts/bootstrap-icons.woff2')).status, 200);
    const anyone = await new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port, path: '/', agent: false }, (res) => { res.resume(); resolve(res.statusCode); })
        .on('error', reject);
    });
    assert.equal(anyone, 401, 'without the token');
  });

  test('says before the build that the first start builds, and after the address how to stop', async () => {
    await session.waitForOutput(/^Ctrl-C /m);
    const lines = session.stdout.split('\n');
    const building = lines.indexOf('run.sh: building, the first start takes a few minutes');
    const configured = lines.findIndex((line) => line.startsWith('-- '));
    assert.ok(building >= 0 && building < configured, session.stdout);
    const open = lines.findIndex((line) => OPEN.test(line));
    assert.equal(lines[open + 1], 'Ctrl-C stops the panel, the stand-in and the bridge');
  });

  test('a second session on the same HOME is refused and says how to run one', async () => {
    const inode = statSync(uiSocketOf(home)).ino;
    const other = join(home, 'other-books.sock');
    const result = await runToEnd('bash', [RUN], { env: { ...envFor(home), VORN_BOOKS_SOCKET: other } });
    assert.equal(result.code, 1, result.stderr);
    assert.match(result.stderr, new RegExp(`a panel already answers on ${uiSocketOf(home).replaceAll('/', '\\/')}.*another HOME`));
    assert.equal(statSync(uiSocketOf(home)).ino, inode, 'the first panel keeps its socket');
    assert.equal((await request(uiSocketOf(home), { path: '/health' })).status, 200);
  });

  test('a taken port is refused before anything is started', async () => {
    const otherHome = tempDir('vrt');
    try {
      const result = await runToEnd('bash', [RUN, '--bridge', String(port)], { env: envFor(otherHome) });
      assert.equal(result.code, 1, result.stderr);
      assert.match(result.stderr, new RegExp(`127\\.0\\.0\\.1:${port} is already in use`));
      assert.doesNotMatch(result.stdout, OPEN);
      assert.throws(() => statSync(uiSocketOf(otherHome)), /ENOENT/, 'no panel was started');
    } finally {
      rmSync(otherHome, { recursive: true, force: true });
    }
  });
});

describe('scripts/run.sh when one of its processes ends', () => {
  for (const [name, match] of [['panel', 'vorn_books_ui serve'], ['bridge', 'vorn_books_bridge']]) {
    test(`the ${name} ending is named in one line and stops the others`, async () => {
      const home = tempDir('vre');
      try {
        const port = await freePort();
        const session = new Proc('bash', [RUN, '--bridge', String(port)], { env: envFor(home) });
        await session.waitForOutput(OPEN, 120000);
        const children = childrenOf(session.child.pid);
        const ending = children.find((c) => c.cmd.includes(match));
        assert.ok(ending, JSON.stringify(children));
        process.kill(ending.pid, 'SIGKILL');
        const { code } = await session.exited;
        assert.equal(code, 1);
        const lines = session.stderr.split('\n').filter((l) => l.startsWith('run.sh:'));
        assert.deepEqual(lines, [`run.sh: the ${name} (pid ${ending.pid}) ended with status 137; stopping the others`]);
        for (const child of children) assert.equal(alive(child.pid), false, `${child.cmd} still runs`);
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    });
  }

  // bash's `wait -n` does not see a process that ended while a command ran in
  // the foreground: here the bridge ends as soon as it listens, while run.sh
  // is still reading the address it printed.
  test('the bridge ending before the session waits on it is named all the same', async () => {
    const home = tempDir('vrq');
    const port = await freePort();
    const session = new Proc('bash', [RUN, '--bridge', String(port)], { env: envFor(home) });
    try {
      const bridge = await until(() => childrenOf(session.child.pid).find((c) => c.cmd.includes('vorn_books_bridge --port')),
        'the bridge', 120000);
      await until(() => canConnect({ host: '127.0.0.1', port }), 'the bridge listening', 10000);
      process.kill(bridge.pid, 'SIGKILL');
      const ended = await Promise.race([session.exited, new Promise((resolve) => { setTimeout(resolve, 60000, null); })]);
      assert.ok(ended, 'run.sh still waits a minute after the bridge ended');
      assert.equal(ended.code, 1);
      const lines = session.stderr.split('\n').filter((l) => l.startsWith('run.sh:'));
      assert.deepEqual(lines, [`run.sh: the bridge (pid ${bridge.pid}) ended with status 137; stopping the others`]);
    } finally {
      if (session.child.exitCode === null && session.child.signalCode === null) {
        session.child.kill('SIGINT');
        await session.exited;
      }
      rmSync(home, { recursive: true, force: true });
    }
  });

  test('the stand-in ending leaves the panel and the bridge up, and says so', async () => {
    const home = tempDir('vrb');
    try {
      const port = await freePort();
      const session = new Proc('bash', [RUN, '--bridge', String(port)], { env: envFor(home) });
      try {
        await session.waitForOutput(OPEN, 120000);
        const children = childrenOf(session.child.pid);
        const standin = children.find((c) => c.cmd.includes('books_standin'));
        process.kill(standin.pid, 'SIGKILL');
        await session.waitForOutput(/^run\.sh: /m, 10000, 'stderr');
        assert.equal(session.stderr.split('\n').filter((l) => l.startsWith('run.sh:')).join('\n'),
          `run.sh: the books server stand-in (pid ${standin.pid}) stopped with status 137; the panel and the bridge stay up`);
        for (const child of children.filter((c) => c.pid !== standin.pid)) assert.ok(alive(child.pid), child.cmd);
        assert.equal((await getThroughBridge(session, '/health')).status, 200);
        assert.equal(session.child.exitCode, null);
      } finally {
        session.child.kill('SIGINT');
        await session.exited;
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });

  test('Ctrl-C stops everything without such a line', async () => {
    const home = tempDir('vri');
    try {
      const session = new Proc('bash', [RUN], { env: envFor(home), detached: true });
      await session.waitForOutput(/Listening on Unix socket only/, 120000);
      const children = childrenOf(session.child.pid);
      // A terminal's Ctrl-C reaches the whole foreground process group.
      process.kill(-session.child.pid, 'SIGINT');
      const { code } = await session.exited;
      assert.equal(code, 130);
      assert.doesNotMatch(session.stderr, /ended with status/);
      for (const child of children) assert.equal(alive(child.pid), false, `${child.cmd} still runs`);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
