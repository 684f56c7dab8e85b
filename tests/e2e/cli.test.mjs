// The command line of the real binary: help, version, parse errors and the
// "Error: " line of a failing life-cycle command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { Proc, UI_BIN, tempDir } from './lib/panel.mjs';

const SUBCOMMANDS = [
  ['run', 'Start via tanir, stream logs, stop on Ctrl-C'],
  ['start', 'Register with tanir and start in the background'],
  ['stop', 'Stop the tanir-managed service'],
  ['serve', 'Run the server process directly (internal \u2014 tanir calls this)'],
  ['status', 'Show service status from tanir'],
  ['logs', 'Show service logs from tanir'],
];

// Runs the binary to its end, waiting for its output streams to close; a run
// that outlives `timeoutMs` is killed so the test fails instead of hanging.
async function cli(args, env = {}, timeoutMs = 20000) {
  const proc = new Proc(UI_BIN, args, { env: { PATH: process.env.PATH, ...env } });
  const closed = new Promise((resolve) => proc.child.once('close', resolve));
  const timer = setTimeout(() => proc.kill(), timeoutMs);
  const { code, signal } = await proc.exited;
  await closed;
  clearTimeout(timer);
  return { code, signal, stdout: proc.stdout, stderr: proc.stderr };
}

function escaped(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

test('--help lists the six subcommands in order with their help texts, and never _serve', async () => {
  const help = await cli(['--help']);
  assert.equal(help.code, 0);
  assert.equal(help.stderr, '');
  assert.match(help.stdout, /Vorn Books Web UI \u2014 admin panel/);
  assert.match(help.stdout, /Usage: vorn_books_ui/);
  assert.match(help.stdout, /-V,--version/);
  const listed = help.stdout
    .split('\n')
    .map((line) => line.match(/^\s+([a-z_]+)\s{2,}(.*)$/))
    .filter(Boolean)
    .map(([, name, text]) => [name, text]);
  assert.deepEqual(listed.slice(0, 6), SUBCOMMANDS);
  assert.deepEqual(listed.map(([name]) => name).slice(6), ['help']);
  assert.doesNotMatch(help.stdout, /_serve/);

  for (const same of [['-h'], ['help']]) {
    const other = await cli(same);
    assert.equal(other.code, 0, same.join(' '));
    assert.equal(other.stdout, help.stdout, same.join(' '));
  }
});

test('help of one subcommand, by the help subcommand or by -h', async () => {
  const logs = await cli(['help', 'logs']);
  assert.equal(logs.code, 0);
  assert.equal(logs.stderr, '');
  assert.match(logs.stdout, /Show service logs from tanir/);
  assert.match(logs.stdout, /Usage: vorn_books_ui logs/);
  assert.match(logs.stdout, /-n,--lines LINES\b.*100.*Number of log lines to fetch/);
  assert.doesNotMatch(logs.stdout, /--version/);
  assert.equal((await cli(['logs', '--help'])).stdout, logs.stdout);

  const serve = await cli(['serve', '-h']);
  assert.equal(serve.code, 0);
  assert.match(serve.stdout, /Usage: vorn_books_ui serve/);
  assert.match(serve.stdout, /--socket SOCKET\b[\s\S]*Vorn Books server Unix socket path/);
  assert.doesNotMatch(serve.stdout, /_serve/);
  for (const same of [['_serve', '--help'], ['help', 'serve'], ['help', '_serve']]) {
    const other = await cli(same);
    assert.equal(other.code, 0, same.join(' '));
    assert.equal(other.stdout, serve.stdout, same.join(' '));
  }
});

test('--version and -V print the name and 0.1.0', async () => {
  for (const flag of ['--version', '-V']) {
    const version = await cli([flag]);
    assert.equal(version.code, 0, flag);
    assert.equal(version.stdout, 'vorn_books_ui 0.1.0\n', flag);
    assert.equal(version.stderr, '', flag);
  }
});

test('a command line that cannot be parsed exits with 2 and usage on stderr', async () => {
  const cases = [
    ['bogus'],
    ['--bogus'],
    ['serve', '--version'],
    ['serve', '--socket'],
    ['_serve', 'extra'],
    ['logs', '--lines', 'abc'],
    ['logs', '--lines=1e3'],
    ['logs', '--lines=99999999999999999999'],
    ['logs', '--lines', '-5'],
    ['logs', '-n', '-5'],
    ['status', '-n', '3'],
    ['run', 'start'],
    ['help', 'bogus'],
  ];
  for (const args of cases) {
    const result = await cli(args);
    assert.equal(result.code, 2, args.join(' '));
    assert.equal(result.stdout, '', args.join(' '));
    assert.match(result.stderr, /Usage: vorn_books_ui/, args.join(' '));
  }
});

test('a life-cycle command that cannot reach tanir prints one "Error: " line and exits with 1', async () => {
  const home = tempDir('vcli');
  const socket = join(home, 'missing.sock');
  try {
    for (const args of [['start'], ['stop'], ['status'], ['logs'], ['logs', '-n', '5'], ['run']]) {
      const result = await cli(args, { HOME: home, TANIR_SOCKET: socket, NO_COLOR: '1' });
      const what = `${args.join(' ')}: ${result.stderr}`;
      assert.equal(result.code, 1, what);
      assert.equal(result.stdout, '', what);
      assert.match(result.stderr, /^Error: [^\n]*\n$/, what);
      assert.match(result.stderr, new RegExp(`^Error: Failed to connect to tanir at ${escaped(socket)}: `), what);
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
