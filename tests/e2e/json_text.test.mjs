// JSON as the real panel reads and writes it on the wire: floats in their
// shortest form both ways through /rpc and in the life-cycle commands'
// error texts, and a byte-order mark refused from the browser and from the
// books server alike.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startPanel, request, tempDir, runToEnd, UI_BIN } from './lib/panel.mjs';
import { startFakeBooks } from './lib/fake_books.mjs';
import { FakeTanir } from './lib/fake_tanir.mjs';

const BOM = '\uFEFF';
const PARSE_ERROR = '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}';
const UNAVAILABLE = '{"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":"Backend unavailable"}}';

// [as the browser or the books server writes a float, as the panel writes it]
const FLOATS = [
  ['1e-07', '1e-7'],
  ['1e-7', '1e-7'],
  ['1E+21', '1e21'],
  ['123456789012345678901', '1.2345678901234568e20'],
  ['1e2', '100.0'],
  ['1.50', '1.5'],
  ['-0.0', '-0.0'],
  ['0.0001', '0.0001'],
  ['1.5e-5', '1.5e-5'],
  ['1e15', '1e15'],
  ['5e-324', '5e-324'],
];
const read = FLOATS.map(([from]) => from).join(',');
const written = FLOATS.map(([, to]) => to).join(',');

let dir;
let books;
let panel;

before(async () => {
  dir = tempDir('vbj');
  books = await startFakeBooks(dir);
  panel = await startPanel({ args: ['serve', '--socket', books.socket] });
});

after(async () => {
  await panel?.stop();
  await books?.close();
  rmSync(dir, { recursive: true, force: true });
});

beforeEach(() => {
  books.received.length = 0;
  for (const name of Object.keys(books.methods)) delete books.methods[name];
});

async function reply(body) {
  const response = await request(panel.socket, {
    method: 'POST',
    path: '/rpc',
    headers: { 'content-type': 'application/json' },
    body,
  });
  assert.equal(response.status, 200);
  return response.body.toString('utf8');
}

test('floats in params, id, results and error data come out in their shortest form', async () => {
  books.methods.m = { raw: { status: 200, body: `{"jsonrpc":"2.0","result":[${read}],"id":1}` } };
  books.methods.e = {
    raw: { status: 200, body: `{"jsonrpc":"2.0","error":{"code":1,"message":"m","data":[${read}]},"id":1}` },
  };
  assert.equal(await reply(`{"jsonrpc":"2.0","id":1e-07,"method":"m","params":[${read}]}`),
    `{"jsonrpc":"2.0","id":1e-7,"result":[${written}]}`);
  assert.deepEqual(books.received.map((r) => r.text),
    [`{"jsonrpc":"2.0","method":"m","params":[${written}],"id":1}`]);
  assert.equal(await reply(`{"jsonrpc":"2.0","id":2,"method":"e","params":{"f":1E+21}}`),
    `{"jsonrpc":"2.0","id":2,"error":{"code":1,"message":"m","data":[${written}]}}`);
  assert.equal(books.received[1].text, '{"jsonrpc":"2.0","method":"e","params":{"f":1e21},"id":1}');
});

test('a body after a byte-order mark is answered with the Parse error and not forwarded', async () => {
  books.methods.m = { result: 1 };
  for (const body of [`${BOM}{"jsonrpc":"2.0","id":7,"method":"m"}`, `${BOM}[]`, ` ${BOM}{}`]) {
    assert.equal(await reply(body), PARSE_ERROR, JSON.stringify(body));
  }
  assert.equal(books.calls().length, 0);
  // The same body without the mark is a call.
  assert.equal(await reply('{"jsonrpc":"2.0","id":7,"method":"m"}'), '{"jsonrpc":"2.0","id":7,"result":1}');
});

test('a books-server answer after a byte-order mark is unreadable', async () => {
  books.methods.m = { raw: { status: 200, body: `${BOM}{"jsonrpc":"2.0","result":1,"id":1}` } };
  assert.equal(await reply('{"jsonrpc":"2.0","id":7,"method":"m"}'), UNAVAILABLE);
  assert.equal(books.calls().length, 1);
});

test('the life-cycle commands read tanir answers alike and name floats in their shortest form', async () => {
  const home = tempDir('vbjt');
  const tanir = await FakeTanir.start(join(home, 'tanir.sock'), {
    'service.status': { raw: { status: 200, body: `${BOM}{"jsonrpc":"2.0","result":{"name":"x","state":"running"},"id":1}` } },
    'service.stop': { raw: { status: 200, body: `{"jsonrpc":"2.0","error":{"code":-1,"message":"m","data":[${read}]},"id":1}` } },
  });
  const env = { PATH: process.env.PATH, HOME: home, NO_COLOR: '1', TANIR_SOCKET: tanir.socket };
  try {
    const status = await runToEnd(UI_BIN, ['status'], { env });
    assert.equal(status.code, 1, status.stderr);
    assert.match(status.stderr, /^Error: Failed to get status: Deserialization error: Failed to parse response: /);
    const stop = await runToEnd(UI_BIN, ['stop'], { env });
    assert.equal(stop.stderr, `Error: Failed to stop service: RPC error -1: m (data: [${written}])\n`);
  } finally {
    await tanir.close();
    rmSync(home, { recursive: true, force: true });
  }
});
