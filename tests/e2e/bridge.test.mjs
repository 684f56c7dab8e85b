// vorn_books_bridge end to end: the real bridge in front of the real panel and
// the books stand-in (and, where what crosses the bridge must be seen, a
// recording panel on a Unix socket), reached over loopback TCP with Node's
// HTTP client, raw sockets and curl, as root and as another uid.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { request, runToEnd, startPanel, tempDir } from './lib/panel.mjs';
import { rpc, startStandin } from './lib/books_standin.mjs';
import { startFakeBooks } from './lib/fake_books.mjs';
import { waitFor } from './lib/wait.mjs';
import { BRIDGE_BIN, bridgeRequest, openRaw, startBridge, startBridgedPanel } from './lib/bridge.mjs';

const GUARDS = {
  'content-security-policy': "frame-ancestors 'none'",
  'x-frame-options': 'DENY',
  'referrer-policy': 'no-referrer',
};

function assertGuarded(headers, what) {
  for (const [name, value] of Object.entries(GUARDS)) assert.equal(headers[name], value, `${name} of ${what}`);
}

const call = (method, params = {}, id = 1) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const JSON_TYPE = { 'content-type': 'application/json' };

describe('vorn_books_bridge in front of the panel and the books stand-in', () => {
  let bridged;
  let panel;
  let bridge;
  before(async () => {
    bridged = await startBridgedPanel();
    ({ panel, bridge } = bridged);
  });
  after(() => bridged?.stop());

  test('prints one line, the address with a URL-safe token of at least 128 bits, new at each start', async () => {
    assert.equal(bridge.proc.stdout.trimEnd().split('\n').length, 1, bridge.proc.stdout);
    assert.ok(bridge.token.length * 6 >= 128, bridge.token);
    assert.match(bridge.token, /^[A-Za-z0-9_-]+$/);
    const other = await startBridge({ socket: panel.socket });
    try {
      assert.notEqual(other.token, bridge.token);
    } finally {
      await other.stop();
    }
  });

  test('the token link: 303 to the same path without the token, with the cookie that then opens the pages', async () => {
    const link = await bridgeRequest(bridge.port, { path: `/collections?token=${bridge.token}&view=all` });
    assert.equal(link.status, 303);
    assert.equal(link.headers.location, '/collections?view=all');
    const [cookie] = link.headers['set-cookie'];
    const [pair, ...attributes] = cookie.split(/;\s*/);
    assert.equal(pair, bridge.cookie);
    assert.deepEqual(attributes.sort(), ['HttpOnly', 'Path=/', 'SameSite=Strict']);
    assert.equal((await bridgeRequest(bridge.port, { path: `/?token=${bridge.token}` })).headers.location, '/');

    const page = await bridgeRequest(bridge.port, { path: '/collections', headers: { cookie: `other=1; ${pair}` } });
    const direct = await request(panel.socket, { path: '/collections' });
    assert.equal(page.status, 200);
    assert.deepEqual(page.body, direct.body, 'the page as the panel serves it, byte for byte');
  });

  test('a wrong token, or none, gets 401 without a cookie and a page that says to open the printed address', async () => {
    const wrong = [
      { path: '/?token=nope' },
      { path: `/?token=${bridge.token.slice(0, -1)}` },
      { path: `/?token=${bridge.token}x` },
      { path: '/' },
      { path: '/', headers: { cookie: `${bridge.cookie}x` } },
      { path: '/', headers: { cookie: `vorn_books_bridge_1=${bridge.token}` } },
      { path: '/', headers: { authorization: `Bearer ${bridge.token.slice(1)}` } },
      { path: '/rpc', method: 'POST', headers: JSON_TYPE, body: call('server.health') },
    ];
    for (const options of wrong) {
      const answer = await bridgeRequest(bridge.port, options);
      assert.equal(answer.status, 401, JSON.stringify(options));
      assert.equal(answer.headers['set-cookie'], undefined);
      assert.match(answer.body.toString(), new RegExp(`open the address[^]*http://127\\.0\\.0\\.1:${bridge.port}/\\?token=`, 'i'));
      assert.doesNotMatch(answer.body.toString(), new RegExp(bridge.token));
    }
  });

  test('a script gets through with the bearer token, and the call is answered as on the panel socket', async () => {
    const through = await bridgeRequest(bridge.port, {
      method: 'POST', path: '/rpc', headers: { ...JSON_TYPE, ...bridge.bearer }, body: call('libraries.list', {}, 7),
    });
    assert.equal(through.status, 200);
    const direct = await rpc(panel.socket, JSON.parse(call('libraries.list', {}, 7)));
    assert.deepEqual(JSON.parse(through.body), direct.json);
    const chunked = await bridgeRequest(bridge.port, {
      method: 'POST', path: '/rpc', body: call('libraries.list', {}, 7),
      headers: { ...JSON_TYPE, ...bridge.bearer, 'transfer-encoding': 'chunked' },
    });
    assert.deepEqual([chunked.status, JSON.parse(chunked.body)], [200, direct.json], 'a chunked call too');
  });

  test('a Host that is not a loopback name or address gets 403, with the token or without', async () => {
    for (const host of ['evil.example', 'evil.example:8080', '192.168.1.1', 'localhost.evil.example']) {
      for (const path of ['/', `/?token=${bridge.token}`]) {
        const answer = await bridgeRequest(bridge.port, { path, headers: { host, ...bridge.bearer } });
        assert.equal(answer.status, 403, `${host} ${path}`);
        assert.equal(answer.headers['set-cookie'], undefined);
      }
    }
    for (const host of ['localhost', 'localhost:1', '127.0.0.2', '[::1]:9']) {
      assert.equal((await bridgeRequest(bridge.port, { path: '/health', headers: { host, ...bridge.bearer } })).status, 200, host);
    }
  });

  test('every answer carries the framing guards, the bridge\'s own and the panel\'s', async () => {
    const away = await startBridge({ socket: join(panel.home, 'nothing.sock') });
    try {
      const cases = [
        [bridge.port, 401, {}],
        [bridge.port, 401, { path: '/?token=wrong', method: 'HEAD' }],
        [bridge.port, 303, { path: `/?token=${bridge.token}` }],
        [bridge.port, 403, { headers: { host: 'evil.example' } }],
        [away.port, 502, { headers: { authorization: `Bearer ${away.token}` } }],
        [bridge.port, 200, { headers: bridge.bearer }],
        [bridge.port, 200, { path: '/openrpc.json', method: 'HEAD', headers: bridge.bearer }],
        [bridge.port, 404, { path: '/nowhere', headers: bridge.bearer }],
        [bridge.port, 405, { path: '/rpc', headers: bridge.bearer }],
        [bridge.port, 415, { path: '/rpc', method: 'POST', headers: bridge.bearer, body: '{}' }],
        [bridge.port, 200, { path: '/rpc', method: 'POST', headers: { ...JSON_TYPE, ...bridge.bearer }, body: call('server.health') }],
      ];
      for (const [port, status, options] of cases) {
        const answer = await bridgeRequest(port, options);
        assert.equal(answer.status, status, JSON.stringify(options));
        assertGuarded(answer.headers, `${status} ${JSON.stringify(options)}`);
      }
      const raw = await openRaw(bridge.port);
      raw.write('GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n');
      const refused = await raw.next();
      assert.equal(refused.status, 400);
      assertGuarded(refused.headers, 'a malformed head');
      raw.destroy();
    } finally {
      await away.stop();
    }
  });

  test('keeps the client connection alive, HTTP/1.1 and 1.0, refusals included', async () => {
    const auth = `Authorization: Bearer ${bridge.token}\r\n`;
    const body = call('server.health');
    const raw = await openRaw(bridge.port);
    try {
      const requests = [
        [`GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n${auth}\r\n`, 200],
        ['GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', 401],
        [`POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n${auth}content-type: application/json\r\ncontent-length: ${body.length}\r\n\r\n${body}`, 200],
        [`POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-length: ${body.length}\r\n\r\n${body}`, 401],
        [`GET /openrpc.json HTTP/1.1\r\nHost: 127.0.0.1\r\n${auth}\r\n`, 200],
      ];
      for (const [bytes, status] of requests) {
        raw.write(bytes);
        const answer = await raw.next();
        assert.equal(answer?.status, status, bytes);
        assert.equal(answer.headers.connection, undefined);
      }
      assert.equal(raw.ended, false);
      raw.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n${auth}Connection: close\r\n\r\n`);
      assert.equal((await raw.next()).headers.connection, 'close');
      assert.equal(await raw.closedByServer(), true);
    } finally {
      raw.destroy();
    }
    const old = await openRaw(bridge.port);
    try {
      for (let i = 0; i < 2; i += 1) {
        old.write(`GET /health HTTP/1.0\r\nHost: localhost\r\n${auth}Connection: keep-alive\r\n\r\n`);
        const answer = await old.next();
        assert.equal(answer.status, 200);
        assert.equal(answer.headers.connection, 'keep-alive');
      }
    } finally {
      old.destroy();
    }
  });

  test('the panel\'s limits apply: a body over 2 MiB gets its 413, declared or chunked', async () => {
    const big = Buffer.alloc(3 << 20, 'a');
    for (const framing of [{}, { 'transfer-encoding': 'chunked' }]) {
      const answer = await bridgeRequest(bridge.port, {
        method: 'POST', path: '/rpc', headers: { ...JSON_TYPE, ...bridge.bearer, ...framing }, body: big,
      });
      assert.equal(answer.status, 413, JSON.stringify(framing));
      assertGuarded(answer.headers, '413');
    }
    // Just under the limit, the call goes through whole and is answered.
    const params = { text: 'x'.repeat((2 << 20) - 200) };
    const near = await bridgeRequest(bridge.port, {
      method: 'POST', path: '/rpc', headers: { ...JSON_TYPE, ...bridge.bearer }, body: call('libraries.list', params, 9),
    });
    assert.equal(near.status, 200);
    assert.equal(JSON.parse(near.body).id, 9);
  });

  test('relays the panel\'s 100 Continue, or its refusal before the body is sent', async () => {
    const body = call('server.health');
    const head = (length) => `POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${bridge.token}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${length}\r\nExpect: 100-continue\r\n\r\n`;
    const raw = await openRaw(bridge.port);
    try {
      raw.write(head(body.length));
      const go = await raw.next();
      assert.equal(go.status, 100);
      assertGuarded(go.headers, '100 Continue');
      raw.write(body);
      assert.equal((await raw.next()).status, 200);
      raw.write(head(3 << 20));
      const refused = await raw.next();
      assert.equal(refused.status, 413);
      assert.equal(refused.headers.connection, 'close');
      assert.equal(await raw.closedByServer(), true);
    } finally {
      raw.destroy();
    }
  });

  test('another user of the machine is refused, and the collection stays', {
    skip: process.getuid() !== 0 && 'needs root to run curl as uid 65534',
  }, async () => {
    const before = await rpc(panel.socket, JSON.parse(call('collections.list')));
    const remove = call('collections.remove', { name: 'larkspire_ops' });
    for (const extra of [[], ['-H', `Cookie: ${bridge.cookie.slice(0, -2)}xx`], ['-H', 'Authorization: Bearer guess']]) {
      const curl = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'curl', '-s', '-o', '/dev/null',
        '-w', '%{http_code}', '-H', 'Content-Type: application/json', ...extra, '-d', remove,
        `http://127.0.0.1:${bridge.port}/rpc`], { encoding: 'utf8' });
      assert.equal(curl.status, 0, curl.stderr);
      assert.equal(curl.stdout, '401', extra.join(' '));
    }
    const after = await rpc(panel.socket, JSON.parse(call('collections.list')));
    assert.deepEqual(after.json, before.json);
    assert.ok(JSON.stringify(after.json).includes('larkspire_ops'));
  });

  test('a taken port: exit status 1 and one error line', async () => {
    const result = await runToEnd(BRIDGE_BIN, ['--port', String(bridge.port), '--socket', panel.socket]);
    assert.equal(result.code, 1);
    assert.equal(result.stdout, '');
    assert.match(result.stderr, new RegExp(`^Error: cannot listen on 127\\.0\\.0\\.1:${bridge.port}: Address already in use\\n$`));
  });

  test('--help and --version answer with status 0, a wrong command line with 2', async () => {
    const help = await runToEnd(BRIDGE_BIN, ['--help']);
    assert.equal(help.code, 0);
    assert.match(help.stdout, /^Usage: vorn_books_bridge \[OPTIONS\]$/m);
    for (const option of ['--port PORT=8080', '--socket PATH', '--version']) assert.ok(help.stdout.includes(option), option);
    const version = await runToEnd(BRIDGE_BIN, ['--version']);
    assert.deepEqual([version.code, version.stdout], [0, `vorn_books_bridge ${/\d+\.\d+\.\d+/.exec(version.stdout)[0]}\n`]);
    for (const args of [['--port', '0'], ['--port', 'http'], ['--nope'], ['stray']]) {
      const wrong = await runToEnd(BRIDGE_BIN, args);
      assert.equal(wrong.code, 2, args.join(' '));
      assert.equal(wrong.stdout, '');
      assert.notEqual(wrong.stderr, '');
    }
  });

  test('the token appears in nothing the bridge wrote but its address line', () => {
    assert.equal(bridge.proc.stderr, '');
    assert.equal(bridge.proc.stdout.split(bridge.token).length, 2);
  });
});

// A panel stand-in on a Unix socket that records what reaches it and when,
// for what the real panel does not show: which fields cross the bridge,
// whether anything crosses at all, how many connections carry the requests,
// and bodies that arrive in pieces.
async function startRecorder(dir) {
  const socket = join(dir, 'recorder.sock');
  const seen = { connections: 0, requests: [], pieces: [] };
  let releaseAnswer = () => {};
  const server = http.createServer((req, res) => {
    const record = { method: req.method, url: req.url, headers: req.headers, received: 0 };
    seen.requests.push(record);
    req.on('data', (piece) => { record.received += piece.length; seen.pieces.push(piece.length); });
    req.on('end', () => {
      if (req.url === '/stream-answer') {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.write('first piece;');
        new Promise((resolve) => { releaseAnswer = resolve; }).then(() => res.end('the rest'));
        return;
      }
      const text = `received ${record.received}`;
      res.writeHead(200, { 'content-type': 'text/plain', 'content-length': text.length, 'x-frame-options': 'SAMEORIGIN' });
      res.end(text);
    });
  });
  server.on('connection', () => { seen.connections += 1; });
  await new Promise((resolve) => server.listen(socket, resolve));
  return {
    socket,
    seen,
    release: () => releaseAnswer(),
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

describe('vorn_books_bridge: what crosses it', () => {
  let dir;
  let recorder;
  let bridge;
  before(async () => {
    dir = tempDir('vbr');
    recorder = await startRecorder(dir);
    bridge = await startBridge({ socket: recorder.socket });
  });
  after(async () => {
    await bridge?.stop();
    await recorder?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('refusals and the token link reach nothing behind the bridge', async () => {
    const before = recorder.seen.connections;
    for (const options of [{}, { path: '/?token=x' }, { path: `/?token=${bridge.token}` },
      { headers: { host: 'evil.example', ...bridge.bearer } },
      { method: 'POST', path: '/rpc', headers: { host: 'evil.example', ...bridge.bearer, ...JSON_TYPE }, body: call('collections.remove') },
      { method: 'POST', path: '/rpc', headers: JSON_TYPE, body: call('collections.remove') }]) {
      const answer = await bridgeRequest(bridge.port, options);
      assert.ok([303, 401, 403].includes(answer.status), JSON.stringify(options));
    }
    assert.equal(recorder.seen.connections, before);
    assert.equal(recorder.seen.requests.length, 0);
  });

  test('forwards Host: localhost, without the connection\'s own fields and the bridge\'s credentials', async () => {
    const answer = await bridgeRequest(bridge.port, {
      path: '/seen?q=1',
      headers: { ...bridge.bearer, cookie: `${bridge.cookie}; theme=dark`, connection: 'keep-alive, x-hop', 'x-hop': '1',
        'keep-alive': 'timeout=5', te: 'trailers', upgrade: 'h2c', 'x-end-to-end': 'kept' },
    });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['x-frame-options'], 'DENY', 'the panel\'s own is replaced');
    const seen = recorder.seen.requests.at(-1);
    assert.equal(seen.url, '/seen?q=1');
    assert.equal(seen.headers.host, 'localhost');
    assert.equal(seen.headers['x-end-to-end'], 'kept');
    for (const name of ['authorization', 'cookie', 'x-hop', 'keep-alive', 'te', 'upgrade']) {
      assert.equal(seen.headers[name], undefined, name);
    }
  });

  test('one panel connection carries the requests of one keep-alive client connection', async () => {
    const before = recorder.seen.connections;
    const raw = await openRaw(bridge.port);
    try {
      for (let i = 0; i < 3; i += 1) {
        raw.write(`GET /again HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${bridge.token}\r\n\r\n`);
        assert.equal((await raw.next()).status, 200);
      }
    } finally {
      raw.destroy();
    }
    assert.equal(recorder.seen.connections, before + 1);
  });

  test('streams a request body to the panel as it comes, whole in the end', async () => {
    const half = Buffer.alloc(1 << 20, 'b');
    const answered = new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: bridge.port, method: 'POST', path: '/upload', agent: false,
        headers: { ...bridge.bearer, 'content-length': 2 * half.length } }, (res) => {
        let text = '';
        res.on('data', (d) => { text += d; }).on('end', () => resolve(text));
      });
      req.on('error', reject);
      req.write(half);
      waitFor(() => recorder.seen.requests.at(-1)?.url === '/upload' && recorder.seen.requests.at(-1).received >= half.length,
        'the first half reached the panel before the second was sent', 10000)
        .then(() => req.end(half), reject);
    });
    assert.equal(await answered, `received ${2 * half.length}`);
  });

  test('streams an answer to the client as it comes', async () => {
    const raw = await openRaw(bridge.port);
    try {
      raw.write(`GET /stream-answer HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${bridge.token}\r\n\r\n`);
      await waitFor(() => raw.buffer.includes('first piece;'), 'the first piece through the bridge before the rest exists');
      assert.equal(raw.buffer.includes('the rest'), false);
      recorder.release();
      await waitFor(() => raw.buffer.includes('the rest') && raw.buffer.includes('0\r\n\r\n'), 'the rest and the last chunk');
      assertGuarded(raw.take(true).headers, 'a chunked answer');
    } finally {
      raw.destroy();
    }
  });
});

describe('vorn_books_bridge when the panel restarts', () => {
  test('answers 502 while the panel is away and relays again once it is back, on the same connection', async () => {
    const dir = tempDir('vbp');
    const standin = await startStandin({ socket: join(dir, 'books.sock') });
    let panel = await startPanel({ home: dir, args: ['serve', '--socket', standin.socket] });
    const bridge = await startBridge({ socket: panel.socket });
    const raw = await openRaw(bridge.port);
    const get = `GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${bridge.token}\r\n\r\n`;
    try {
      raw.write(get);
      assert.equal((await raw.next()).status, 200);
      await panel.stop();
      for (let i = 0; i < 2; i += 1) {
        raw.write(get);
        const away = await raw.next();
        assert.equal(away.status, 502);
        assertGuarded(away.headers, '502');
      }
      assert.equal((await bridgeRequest(bridge.port, { headers: bridge.bearer })).status, 502, 'a new connection too');
      panel = await startPanel({ home: dir, args: ['serve', '--socket', standin.socket] });
      raw.write(get);
      assert.equal((await raw.next()).status, 200);
      assert.equal(bridge.proc.child.exitCode, null);
    } finally {
      raw.destroy();
      await bridge.stop();
      await panel.stop();
      await standin.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('vorn_books_bridge when the client goes away', () => {
  test('closes its panel connection, so that the panel drops the call to the books server', async () => {
    const dir = tempDir('vbg');
    const books = await startFakeBooks(dir, { 'server.health': { hang: true } });
    const panel = await startPanel({ args: ['serve', '--socket', books.socket] });
    const bridge = await startBridge({ socket: panel.socket });
    const raw = await openRaw(bridge.port);
    try {
      const body = call('server.health');
      raw.write(`POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${bridge.token}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
      await waitFor(() => books.calls().some((c) => c?.method === 'server.health'), 'the call reached the books server');
      assert.equal(books.openConnections(), 1);
      raw.destroy();
      await waitFor(() => books.openConnections() === 0, 'the books server\'s connection closed', 5000);
      // The bridge goes on serving.
      assert.equal((await bridgeRequest(bridge.port, { path: '/health', headers: bridge.bearer })).status, 200);
    } finally {
      raw.destroy();
      await bridge.stop();
      await panel.stop();
      await books.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
