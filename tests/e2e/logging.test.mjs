// The log lines of the real `serve`: format, colour and the SPDLOG_LEVEL filter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { constants } from 'node:os';
import { request, startPanel } from './lib/panel.mjs';

const STAMP = '(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}Z)';
const PLAIN_LINE = new RegExp(`^${STAMP} (TRACE|DEBUG| INFO| WARN|ERROR) (.*)$`);
// Dimmed timestamp, coloured level, nothing else changed.
const COLOUR_LINE = new RegExp(`^\\x1b\\[2m${STAMP}\\x1b\\[0m \\x1b\\[(3[1-5])m(TRACE|DEBUG| INFO| WARN|ERROR)\\x1b\\[0m (.*)$`);
const COLOUR_OF = { TRACE: '35', DEBUG: '34', ' INFO': '32', ' WARN': '33', ERROR: '31' };

// The socket is bound before SIGINT is watched; with every line filtered out
// the process's signal mask is the only sign that an interrupt is safe.
async function waitForSigintHandler(pid, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const caught = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^SigCgt:\s*([0-9a-f]+)$/m);
    if (caught && (BigInt(`0x${caught[1]}`) & (1n << BigInt(constants.signals.SIGINT - 1))) !== 0n) return;
    if (Date.now() > deadline) throw new Error(`process ${pid} does not catch SIGINT`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Starts `serve` with the given environment, waits until it answers and
// watches SIGINT (and, if `ready` is set, until that line is out), stops it
// with SIGINT and returns everything it wrote once its streams are closed.
async function serveOnce(env, { ready } = {}) {
  const panel = await startPanel({ env: { TZ: 'Asia/Kolkata', ...env } });
  const closed = new Promise((resolve) => panel.proc.child.once('close', resolve));
  try {
    const page = await request(panel.socket, { path: '/' });
    assert.equal(page.status, 200);
    if (ready) await panel.proc.waitForOutput(ready);
    await waitForSigintHandler(panel.proc.child.pid);
  } finally {
    const { code } = await panel.stop();
    await closed;
    assert.equal(code, 0);
  }
  return { stdout: panel.proc.stdout, stderr: panel.proc.stderr, socket: panel.socket };
}

const LISTENING = /Listening on Unix socket only \(no TCP\)\n/;

function lines(stdout) {
  assert.ok(stdout.endsWith('\n'), JSON.stringify(stdout));
  return stdout.slice(0, -1).split('\n');
}

function expectedMessages(socket) {
  return [
    `Unix socket: ${socket}`,
    '',
    'Vorn Books UI v0.1.0',
    `  Socket: ${socket}`,
    '',
    'Listening on Unix socket only (no TCP)',
    'Shutting down',
  ];
}

function assertRecentUtc(stamp) {
  const age = Date.now() - Date.parse(stamp);
  assert.ok(age >= -5000 && age < 120000, `${stamp} is not the current UTC time`);
}

test('without SPDLOG_LEVEL the start-up and shutdown lines are written at INFO', async () => {
  const { stdout, stderr, socket } = await serveOnce({ NO_COLOR: '1' }, { ready: LISTENING });
  assert.equal(stderr, '');
  const parsed = lines(stdout).map((line) => {
    const match = line.match(PLAIN_LINE);
    assert.ok(match, JSON.stringify(line));
    return match;
  });
  parsed.forEach(([, stamp]) => assertRecentUtc(stamp));
  assert.deepEqual(parsed.map(([, , level]) => level), parsed.map(() => ' INFO'));
  assert.deepEqual(parsed.map(([, , , message]) => message), expectedMessages(socket));
  // An empty record ends right after the level field and its space.
  assert.match(stdout, /\n\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z {2}INFO \n/);
});

test('filters that keep the INFO lines of the program', async () => {
  for (const filter of ['debug', 'TRACE', 'info', 'vorn_books_ui=info', 'vorn=debug,warn', ',info,', 'bogus,debug',
    'vorn_books_ui=loud', 'vorn_books_ui=off=info']) {
    const { stdout, socket } = await serveOnce({ NO_COLOR: '1', SPDLOG_LEVEL: filter }, { ready: LISTENING });
    const messages = lines(stdout).map((line) => {
      const match = line.match(PLAIN_LINE);
      assert.ok(match, `${filter}: ${JSON.stringify(line)}`);
      assert.equal(match[2], ' INFO', filter);
      return match[3];
    });
    assert.deepEqual(messages, expectedMessages(socket), filter);
  }
});

test('filters that hold back every line while the server still answers', async () => {
  for (const filter of ['', ',,', 'warn', 'off', 'vorn_books_ui=off,info', 'vorn_books_ui=error', 'other=trace']) {
    const { stdout } = await serveOnce({ NO_COLOR: '1', SPDLOG_LEVEL: filter });
    assert.equal(stdout, '', JSON.stringify(filter));
  }
});

test('colour unless NO_COLOR is non-empty, whether or not stdout is a terminal', async () => {
  const plain = await serveOnce({ NO_COLOR: '1' }, { ready: LISTENING });
  assert.doesNotMatch(plain.stdout, /\x1b/);

  for (const noColor of ['', undefined]) {
    const { stdout, socket } = await serveOnce({ NO_COLOR: noColor }, { ready: LISTENING });
    const messages = lines(stdout).map((line) => {
      const match = line.match(COLOUR_LINE);
      assert.ok(match, `NO_COLOR=${noColor}: ${JSON.stringify(line)}`);
      const [, stamp, colour, level, message] = match;
      assertRecentUtc(stamp);
      assert.equal(level, ' INFO');
      assert.equal(colour, COLOUR_OF[level]);
      return message;
    });
    assert.deepEqual(messages, expectedMessages(socket));
  }
});
