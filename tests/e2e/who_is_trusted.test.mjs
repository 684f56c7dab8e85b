// Whom the panel trusts: which Host may call the books server through /rpc
// (a page of another site can rebind its name to 127.0.0.1 and call a
// loopback bridge), and which socket an empty path reaches (on Linux the
// all-zero address is an abstract socket that any local user can bind).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { rmSync } from 'node:fs';
import { UI_BIN, runToEnd, startPanel, request, rawExchange, tempDir } from './lib/panel.mjs';
import { startRawBooks } from './lib/raw_books.mjs';

const call = '{"jsonrpc":"2.0","id":5,"method":"collections.remove","params":{"name":"c"}}';
const answered = '{"jsonrpc":"2.0","id":5,"result":true}';

function answerTrue(conn) {
  const body = '{"jsonrpc":"2.0","result":true,"id":1}';
  conn.end(`HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: ${body.length}\r\n\r\n${body}`);
}

describe('the Host of a call', () => {
  let dir;
  let books;
  let panel;
  before(async () => {
    dir = tempDir('vbt');
    books = await startRawBooks(dir, answerTrue);
    panel = await startPanel({
      args: ['serve', '--socket', books.socket, '--allow-host', 'panel.example'],
      env: { VORN_BOOKS_ALLOWED_HOSTS: 'ignored.example' },
    });
  });
  after(async () => {
    await panel?.stop();
    await books?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const rpc = (host) => request(panel.socket, {
    method: 'POST', path: '/rpc', headers: { host, 'content-type': 'application/json' }, body: call,
  });

  test('loopback names and addresses, and the names allowed, reach the books server', async () => {
    for (const host of ['localhost', 'localhost:8080', 'ui.localhost:8080', '127.0.0.1:8080', '127.9.9.9', '[::1]:8080',
      'panel.example', 'PANEL.example:443']) {
      const asked = books.requests();
      const reply = await rpc(host);
      assert.equal(reply.status, 200, host);
      assert.equal(reply.body.toString(), answered, host);
      assert.equal(books.requests(), asked + 1, host);
    }
  });

  test('any other Host gets 403 naming the fix, and nothing is forwarded; pages are served to any Host', async () => {
    for (const host of ['rebind.attacker.example:8080', 'localhost.attacker.example', '127.0.0.1.nip.io', '10.0.0.1',
      'ignored.example']) {
      const asked = books.requests();
      const reply = await rpc(host);
      assert.equal(reply.status, 403, host);
      assert.match(reply.headers['content-type'], /^text\/plain/, host);
      assert.match(reply.body.toString(), /--allow-host NAME/, host);
      assert.equal(books.requests(), asked, `${host}: nothing was forwarded`);
      const page = await request(panel.socket, { path: '/collections', headers: { host } });
      assert.equal(page.status, 200, host);
    }
  });

  test('VORN_BOOKS_ALLOWED_HOSTS lists names when --allow-host is absent', async () => {
    const other = await startPanel({
      args: ['serve', '--socket', books.socket], env: { VORN_BOOKS_ALLOWED_HOSTS: 'a.example,b.example' },
    });
    try {
      for (const [host, status] of [['a.example', 200], ['b.example:8080', 200], ['c.example', 403]]) {
        const reply = await request(other.socket, {
          method: 'POST', path: '/rpc', headers: { host, 'content-type': 'application/json' }, body: call,
        });
        assert.equal(reply.status, status, host);
      }
    } finally {
      await other.stop();
    }
  });
});

describe('an empty socket path', () => {
  // What Linux takes an all-zero address of full length for.
  const abstractName = '\0'.repeat(108);
  let impostor;
  let reached = 0;
  before(async () => {
    impostor = net.createServer((conn) => { reached += 1; answerTrue(conn); });
    await new Promise((resolve, reject) => impostor.once('error', reject).listen(abstractName, resolve));
  });
  after(() => new Promise((resolve) => impostor.close(resolve)));

  test('as the books socket: Backend unavailable, and the abstract socket hears nothing', async () => {
    for (const [what, args, env] of [
      ['--socket ""', ['serve', '--socket', ''], {}],
      ['VORN_BOOKS_SOCKET=""', ['serve'], { VORN_BOOKS_SOCKET: '' }],
    ]) {
      const panel = await startPanel({ args, env });
      try {
        const got = await rawExchange(panel.socket,
          `POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\nconnection: close\r\n` +
          `content-length: ${call.length}\r\n\r\n${call}`);
        assert.ok(got.endsWith('{"jsonrpc":"2.0","id":5,"error":{"code":-32000,"message":"Backend unavailable"}}'),
          `${what}: ${got}`);
        assert.equal(reached, 0, `${what}: nothing reached the abstract socket`);
      } finally {
        await panel.stop();
      }
    }
  });

  test('as the service manager socket: the command fails with the missing-file text, and nothing is sent', async () => {
    const home = tempDir('vbt');
    const { code, stdout, stderr } = await runToEnd(UI_BIN, ['status'],
      { env: { PATH: process.env.PATH, HOME: home, TANIR_SOCKET: '' } });
    rmSync(home, { recursive: true, force: true });
    assert.equal(code, 1, stdout);
    assert.match(stderr, /^Error: .*Failed to connect to tanir at : .*No such file or directory\n$/);
    assert.equal(reached, 0, 'nothing reached the abstract socket');
  });
});
