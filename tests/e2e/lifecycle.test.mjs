// The life-cycle commands of the real panel binary against a scripted tanir.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, realpathSync, rmSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { UI_BIN, Proc, runToEnd, tempDir } from './lib/panel.mjs';
import { FakeTanir, waitUntil } from './lib/fake_tanir.mjs';

const NAME = 'vorn_books_ui';
const STARTED = "Service 'vorn_books_ui' started via tanir\n";
const BANNER = 'Streaming logs (Ctrl-C to stop)...\n';
const accepting = {
  'service.set': { result: { name: NAME, path: '/etc/tanir/vorn_books_ui.json', warnings: [] } },
  'service.start': { result: { ok: true } },
  'service.stop': { result: { ok: true } },
};

// The request `start` sends first, for the given command line.
function registration(exec) {
  return '{"jsonrpc":"2.0","method":"service.set","params":[{"service":{"name":"vorn_books_ui",' +
    `"exec":${JSON.stringify(exec)},"dir":null,"oneshot":false,"env":{},"status":"start",` +
    '"class":"user","critical":false,"ports":[],"kill_others":false,"process_filters":[]},' +
    '"dependencies":{"after":[],"requires":[],"wants":[],"conflicts":[]},' +
    '"lifecycle":{"restart":"on-failure","restart_delay_ms":1000,"restart_delay_max_ms":300000,' +
    '"max_restarts":10,"stability_period_ms":30000,"start_timeout_ms":30000,"stop_timeout_ms":10000,' +
    '"stop_signal":"SIGTERM"},"health":null,"logging":{"buffer_lines":1000,"file":null,"forward":null}}],"id":1}';
}

const request = (method, params, id = 1) => JSON.stringify({ jsonrpc: '2.0', method, params, id });

// A temporary home with a fake tanir in it; `run(args)` runs the panel there.
async function withTanir(methods, body) {
  const dir = tempDir('vbt');
  const fake = await FakeTanir.start(join(dir, 'tanir.sock'), methods);
  const env = { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1', TANIR_SOCKET: fake.socket };
  const run = (args, bin = UI_BIN) => runToEnd(bin, args, { env });
  try {
    await body({ dir, fake, env, run });
  } finally {
    await fake.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('start', () => {
  test('registers the definition as id 1, starts as id 2 and says so', async () => {
    await withTanir(accepting, async ({ fake, run }) => {
      const r = await run(['start']);
      assert.deepEqual(r, { code: 0, signal: null, stdout: STARTED, stderr: '' });
      assert.deepEqual(fake.requests.map((q) => q.text), [
        registration(`${realpathSync(UI_BIN)} serve`),
        request('service.start', [NAME], 2),
      ]);
      for (const q of fake.requests) {
        assert.equal(`${q.method} ${q.url}`, 'POST /rpc');
        assert.equal(q.headers['content-type'], 'application/json');
        assert.equal(q.headers.host, 'localhost');
      }
      // One probe, then one connection per call.
      assert.equal(fake.connections, 3);
    });
  });

  test('sends its executable path unquoted, with invalid UTF-8 replaced', async () => {
    await withTanir(accepting, async ({ dir, fake, run }) => {
      const blank = join(dir, 'my tools');
      mkdirSync(blank);
      copyFileSync(UI_BIN, join(blank, 'vorn_books_ui'));
      // A directory named by the byte 0xFF; run through an ASCII link, the
      // system still reports the real path.
      const odd = Buffer.concat([Buffer.from(`${dir}/`), Buffer.from([0xff])]);
      mkdirSync(odd);
      const oddBin = Buffer.concat([odd, Buffer.from('/vorn_books_ui')]);
      copyFileSync(UI_BIN, oddBin);
      symlinkSync(oddBin, join(dir, 'link'));
      const cases = [
        [join(blank, 'vorn_books_ui'), `${realpathSync(dir)}/my tools/vorn_books_ui serve`],
        [join(dir, 'link'), `${realpathSync(dir)}/\uFFFD/vorn_books_ui serve`],
      ];
      for (const [bin, exec] of cases) {
        fake.requests.length = 0;
        const r = await run(['start'], bin);
        assert.equal(r.code, 0, r.stderr);
        assert.equal(fake.requests[0].text, registration(exec));
      }
    });
  });
});

describe('answers that decode are success, whatever ok says', () => {
  const cases = [
    { args: ['start'], methods: { ...accepting, 'service.start': { result: { ok: false } } }, stdout: STARTED },
    { args: ['stop'], methods: accepting, stdout: "Service 'vorn_books_ui' stopped\n" },
    { args: ['stop'], methods: { 'service.stop': { result: { ok: false, extra: 1 } } },
      stdout: "Service 'vorn_books_ui' stopped\n" },
  ];
  for (const c of cases) {
    test(`${c.args.join(' ')} with ${JSON.stringify(c.methods[`service.${c.args[0]}`])}`, async () => {
      await withTanir(c.methods, async ({ fake, run }) => {
        const r = await run(c.args);
        assert.deepEqual(r, { code: 0, signal: null, stdout: c.stdout, stderr: '' });
        assert.equal(fake.calls().at(-1).text, request(`service.${c.args[0]}`, [NAME], c.args[0] === 'start' ? 2 : 1));
      });
    });
  }
});

describe('failed calls end with their own words and status 1', () => {
  const boom = { error: { code: -32603, message: 'boom' } };
  const cases = [
    { args: ['start'], methods: { ...accepting, 'service.set': { error: { code: -32000, message: 'nope' } } },
      stderr: 'Error: Failed to register service: RPC error -32000: nope\n', calls: ['service.set'] },
    { args: ['start'], methods: { ...accepting, 'service.set': { result: { ok: true } } },
      stderr: 'Error: Failed to register service: Deserialization error: Failed to deserialize result: ' +
        'missing field `name`\n', calls: ['service.set'] },
    { args: ['start'], methods: { ...accepting, 'service.start': { error: { code: -32001, message: 'gone', data: { x: 1 } } } },
      stderr: 'Error: Failed to start service: RPC error -32001: gone (data: {"x":1})\n',
      calls: ['service.set', 'service.start'] },
    { args: ['run'], methods: { ...accepting, 'service.start': { result: {} } },
      stderr: 'Error: Failed to start service: Deserialization error: Failed to deserialize result: ' +
        'missing field `ok`\n', calls: ['service.set', 'service.start'] },
    { args: ['stop'], methods: { 'service.stop': boom },
      stderr: 'Error: Failed to stop service: RPC error -32603: boom\n', calls: ['service.stop'] },
    { args: ['stop'], methods: { 'service.stop': { raw: { status: 500, body: 'boom' } } },
      stderr: 'Error: Failed to stop service: Transport error: HTTP 500 Internal Server Error from /rpc: boom\n',
      calls: ['service.stop'] },
    { args: ['status'], methods: { 'service.status': boom },
      stderr: 'Error: Failed to get status: RPC error -32603: boom\n', calls: ['service.status'] },
    { args: ['status'], methods: { 'service.status': { result: { name: NAME } } },
      stderr: 'Error: Failed to get status: Deserialization error: Failed to deserialize result: ' +
        'missing field `state`\n', calls: ['service.status'] },
    { args: ['status'], methods: { 'service.status': { raw: { status: 200, body: '{"jsonrpc":"2.0","result":{"name":"n","state":"s","pid":12.5},"id":1}' } } },
      stderr: 'Error: Failed to get status: Deserialization error: Failed to deserialize result: ' +
        'invalid type: floating point `12.5`, expected i64\n', calls: ['service.status'] },
    { args: ['logs'], methods: { 'logs.get': boom },
      stderr: 'Error: Failed to get logs: RPC error -32603: boom\n', calls: ['logs.get'] },
    { args: ['logs'], methods: { 'logs.get': { result: null } },
      stderr: 'Error: Failed to get logs: Invalid response: Response contains neither result nor error\n',
      calls: ['logs.get'] },
  ];
  for (const c of cases) {
    test(c.stderr.trim(), async () => {
      await withTanir(c.methods, async ({ fake, run }) => {
        const r = await run(c.args);
        assert.deepEqual(r, { code: 1, signal: null, stdout: '', stderr: c.stderr });
        assert.deepEqual(fake.calls().map((q) => q.call.method), c.calls);
      });
    });
  }
});

describe('where tanir is looked for', () => {
  test('every command reports a socket that is not there', async () => {
    const dir = tempDir('vbt');
    try {
      const missing = join(dir, 'absent.sock');
      const env = { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1', TANIR_SOCKET: missing };
      for (const command of ['start', 'stop', 'status', 'logs', 'run']) {
        const r = await runToEnd(UI_BIN, [command], { env });
        assert.deepEqual(r, {
          code: 1, signal: null, stdout: '',
          stderr: `Error: Failed to connect to tanir at ${missing}: Connection error: Failed to connect to ` +
            `${missing}: No such file or directory\n`,
        }, command);
      }
      const empty = await runToEnd(UI_BIN, ['status'], { env: { ...env, TANIR_SOCKET: '' } });
      assert.equal(empty.code, 1);
      assert.match(empty.stderr, /^Error: Failed to connect to tanir at : Connection error: Failed to connect to : .+\n$/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('without TANIR_SOCKET, below HOME', async () => {
    const dir = tempDir('vbt');
    const socketDir = join(dir, 'vorn/var/sockets');
    mkdirSync(socketDir, { recursive: true });
    const fake = await FakeTanir.start(join(socketDir, 'tanir_server.sock'), accepting);
    try {
      const r = await runToEnd(UI_BIN, ['stop'], { env: { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1' } });
      assert.deepEqual(r, { code: 0, signal: null, stdout: "Service 'vorn_books_ui' stopped\n", stderr: '' });
      assert.equal(fake.calls('service.stop').length, 1);
    } finally {
      await fake.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('status', () => {
  const cases = [
    {
      result: { name: NAME, state: 'running', pid: 4242 },
      stdout: 'Service: vorn_books_ui\nStatus:  {\n  "name": "vorn_books_ui",\n  "pid": 4242,\n' +
        '  "state": "running"\n}\n',
    },
    {
      result: { state: 'failed', restarts: 3, name: 'other', pid: null, exit_code: -1, error: 'said "no"', extra: [1] },
      stdout: 'Service: vorn_books_ui\nStatus:  {\n  "error": "said \\"no\\"",\n  "exit_code": -1,\n' +
        '  "name": "other",\n  "restarts": 3,\n  "state": "failed"\n}\n',
    },
  ];
  for (const c of cases) {
    test(`prints ${JSON.stringify(c.result)} as indented JSON`, async () => {
      await withTanir({ 'service.status': { result: c.result } }, async ({ fake, run }) => {
        const r = await run(['status']);
        assert.deepEqual(r, { code: 0, signal: null, stdout: c.stdout, stderr: '' });
        assert.deepEqual(fake.requests.map((q) => q.text), [request('service.status', [NAME])]);
      });
    });
  }
});

describe('logs', () => {
  test('passes the line count on unchanged', async () => {
    await withTanir({ 'logs.get': { result: { logs: [] } } }, async ({ fake, run }) => {
      const cases = [
        [['logs'], '100'],
        [['logs', '-n', '5'], '5'],
        [['logs', '--lines', '0'], '0'],
        [['logs', '--lines=-5'], '-5'],
        [['logs', '--lines=9223372036854775807'], '9223372036854775807'],
      ];
      for (const [args, count] of cases) {
        fake.requests.length = 0;
        const r = await run(args);
        assert.deepEqual(r, { code: 0, signal: null, stdout: '', stderr: '' }, args.join(' '));
        assert.deepEqual(fake.requests.map((q) => q.text),
          [`{"jsonrpc":"2.0","method":"logs.get","params":["vorn_books_ui",${count}],"id":1}`]);
      }
    });
  });

  test('prints each line as received, repeats and empty lines included', async () => {
    const logs = ['b', 'a', 'b', 'with "quote" and \\', '', 'caf\u00e9'];
    await withTanir({ 'logs.get': { result: { logs } } }, async ({ run }) => {
      const r = await run(['logs']);
      assert.deepEqual(r, { code: 0, signal: null, stdout: `${logs.join('\n')}\n`, stderr: '' });
    });
  });
});

describe('run', () => {
  const streaming = { ...accepting, 'logs.get': { result: { logs: ['first line', 'second line'] } } };
  const PASS = 'first line\nsecond line\n';

  test('streams the latest 20 lines every 2 seconds; Ctrl-C stops the service', async () => {
    await withTanir(streaming, async ({ fake, env }) => {
      const p = new Proc(UI_BIN, ['run'], { env });
      try {
        await waitUntil(() => fake.calls('logs.get').length >= 3, 'three passes', 15000);
        const passes = fake.calls('logs.get');
        for (const q of passes) assert.equal(q.text, request('logs.get', [NAME, 20]));
        for (let i = 1; i < passes.length; i++) {
          const gap = passes[i].at - passes[i - 1].at;
          assert.ok(gap >= 1900 && gap < 3500, `pass ${i} came ${gap} ms after the one before`);
        }
        await waitUntil(() => p.stdout.split(PASS).length - 1 >= 3, 'three passes printed');
        assert.ok(p.stdout.startsWith(STARTED + BANNER + PASS + PASS), p.stdout);

        const { code, signal } = await p.interrupt();
        assert.deepEqual({ code, signal }, { code: 0, signal: null });
        assert.ok(p.stdout.endsWith(`${PASS}\nStopped.\n`), p.stdout);
        assert.equal(p.stderr, '');
        const stop = fake.calls('service.stop');
        assert.deepEqual(stop.map((q) => q.text), [request('service.stop', [NAME])]);
      } finally {
        p.kill();
      }
    });
  });

  test('keeps trying while tanir is gone, streams again when it is back, stops without it', async () => {
    await withTanir(streaming, async ({ fake, env }) => {
      const p = new Proc(UI_BIN, ['run'], { env });
      try {
        await waitUntil(() => p.stdout.includes(BANNER + PASS), 'the first pass');
        await fake.close();
        const shown = p.stdout;
        // Nothing can be observed of a pass that finds no tanir, so this
        // waits for two of them.
        await new Promise((r) => setTimeout(r, 4500));
        assert.equal(p.stdout, shown);
        assert.equal(p.child.exitCode, null);

        const before = fake.calls('logs.get').length;
        await fake.listen();
        await waitUntil(() => fake.calls('logs.get').length > before && p.stdout.length > shown.length,
          'a pass after tanir came back', 10000);
        await waitUntil(() => p.stdout.endsWith(PASS), 'the pass printed');
        assert.equal(p.stdout, shown + PASS);

        await fake.close();
        const { code, signal } = await p.interrupt();
        assert.deepEqual({ code, signal }, { code: 0, signal: null });
        assert.equal(p.stdout, `${shown}${PASS}\nStopped.\n`);
        assert.equal(fake.calls('service.stop').length, 0);
      } finally {
        p.kill();
      }
    });
  });

  test('a pass that tanir refuses shows nothing and the loop goes on', async () => {
    let refuse = true;
    const methods = {
      ...accepting,
      'logs.get': () => (refuse ? { error: { code: -32001, message: 'Service not found' } } : { result: { logs: ['back'] } }),
    };
    await withTanir(methods, async ({ fake, env }) => {
      const p = new Proc(UI_BIN, ['run'], { env });
      try {
        await waitUntil(() => fake.calls('logs.get').length >= 2, 'two refused passes', 10000);
        assert.equal(p.stdout, STARTED + BANNER);
        refuse = false;
        await waitUntil(() => p.stdout.endsWith('back\n'), 'an accepted pass', 10000);
        const { code } = await p.interrupt();
        assert.equal(code, 0);
        assert.equal(p.stdout, `${STARTED}${BANNER}back\n\nStopped.\n`);
        assert.equal(p.stderr, '');
      } finally {
        p.kill();
      }
    });
  });
});
