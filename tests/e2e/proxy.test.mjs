// POST /rpc of the real panel in front of a scripted books server: what goes
// upstream, what comes back to the browser, and what never gets forwarded.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startPanel, request, tempDir } from './lib/panel.mjs';
import { startFakeBooks } from './lib/fake_books.mjs';
import { heldAnswer } from './lib/held_answer.mjs';

const UNAVAILABLE = (id) => `{"jsonrpc":"2.0","id":${id},"error":{"code":-32000,"message":"Backend unavailable"}}`;
const PARSE_ERROR = '{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}}';

let booksDir;
let books;
let panel;

before(async () => {
  booksDir = tempDir('vbb');
  books = await startFakeBooks(booksDir);
  panel = await startPanel({ args: ['serve', '--socket', books.socket] });
});

after(async () => {
  await panel?.stop();
  await books?.close();
  rmSync(booksDir, { recursive: true, force: true });
});

beforeEach(() => {
  books.received.length = 0;
  for (const name of Object.keys(books.methods)) delete books.methods[name];
});

function answer(methods) {
  Object.assign(books.methods, methods);
}

async function rpc(body, { headers = {}, socket = panel.socket } = {}) {
  const response = await request(socket, {
    method: 'POST',
    path: '/rpc',
    headers: { 'content-type': 'application/json', ...headers },
    body,
  });
  return { ...response, text: response.body.toString('utf8') };
}

// The reply always comes with status 200 and a JSON content type.
async function reply(body) {
  const response = await rpc(body);
  assert.equal(response.status, 200, response.text);
  assert.equal(response.headers['content-type'], 'application/json');
  return response.text;
}

async function waitFor(condition, what, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

test('the example call is forwarded with id 1 and answered under the browser id', async () => {
  answer({ 'libraries.list': { result: [] } });
  const text = await reply('{"jsonrpc":"2.0","id":101,"method":"libraries.list","params":{}}');
  assert.equal(text, '{"jsonrpc":"2.0","id":101,"result":[]}');
  assert.equal(books.received.length, 1);
  const [call] = books.received;
  assert.equal(call.text, '{"jsonrpc":"2.0","method":"libraries.list","params":{},"id":1}');
  assert.equal(call.method, 'POST');
  assert.equal(call.url, '/rpc');
  assert.deepEqual(Object.keys(call.headers).sort(), ['content-length', 'content-type', 'host']);
  assert.equal(call.headers['content-type'], 'application/json');
  assert.equal(call.headers.host, 'localhost');
  assert.equal(call.headers['content-length'], String(Buffer.byteLength(call.text)));
});

test('method, params and id as the browser wrote them', async () => {
  const cases = [
    // [body, forwarded method and params, id in the reply]
    ['[{"jsonrpc":"2.0","id":1,"method":"books.list"}]', '"method":"","params":{}', 'null'],
    ['{"jsonrpc":"2.0","id":5,"method":"m"}', '"method":"m","params":{}', '5'],
    ['{"jsonrpc":"2.0","id":5,"method":"m","params":null}', '"method":"m","params":null', '5'],
    ['{"jsonrpc":"2.0","id":5,"method":"m","params":["a",1]}', '"method":"m","params":["a",1]', '5'],
    ['{"jsonrpc":"2.0","id":5,"method":42}', '"method":"","params":{}', '5'],
    ['{"jsonrpc":"2.0","id":"abc","method":"m"}', '"method":"m","params":{}', '"abc"'],
    ['{"jsonrpc":"2.0","id":null,"method":"m"}', '"method":"m","params":{}', 'null'],
    ['{"jsonrpc":"2.0","method":"m"}', '"method":"m","params":{}', 'null'],
    ['{"jsonrpc":"2.0","id":1.0,"method":"m"}', '"method":"m","params":{}', '1.0'],
    ['{"jsonrpc":"2.0","id":{"b":1,"a":2},"method":"m"}', '"method":"m","params":{}', '{"a":2,"b":1}'],
    [
      '{"id":1,"params":{"z":1,"a":{"y":1,"b":2}},"method":"m"}',
      '"method":"m","params":{"a":{"b":2,"y":1},"z":1}',
      '1',
    ],
    ['{"id":0,"id":2,"method":"x","method":"m","params":{"k":1,"k":2}}', '"method":"m","params":{"k":2}', '2'],
  ];
  answer({ m: { result: 'ok' }, '': { result: 'empty' } });
  for (const [body, forwarded, id] of cases) {
    books.received.length = 0;
    const text = await reply(body);
    const result = forwarded.startsWith('"method":""') ? '"empty"' : '"ok"';
    assert.equal(text, `{"jsonrpc":"2.0","id":${id},"result":${result}}`, body);
    assert.deepEqual(books.received.map((r) => r.text), [`{"jsonrpc":"2.0",${forwarded},"id":1}`], body);
  }
});

test('results and books-server errors come back as the books server gave them', async () => {
  const cases = [
    // [what the books server answers, the reply after the id]
    [
      { result: { b: 1, a: { d: [1, { z: 0, y: 1 }], c: null } } },
      '"result":{"a":{"c":null,"d":[1,{"y":1,"z":0}]},"b":1}',
    ],
    [{ raw: { status: 200, body: '{"jsonrpc":"2.0","result":{"k":1,"k":2},"id":1}' } }, '"result":{"k":2}'],
    [{ raw: { status: 200, body: '{"jsonrpc":"2.0","result":1.50,"id":9}' } }, '"result":1.5'],
    [{ error: { code: -32601, message: 'Method not found' } }, '"error":{"code":-32601,"message":"Method not found"}'],
    [
      { error: { code: -32601, message: 'Method not found', data: { x: 1 } } },
      '"error":{"code":-32601,"message":"Method not found","data":{"x":1}}',
    ],
    [{ error: { code: -32602, message: 'bad', data: null } }, '"error":{"code":-32602,"message":"bad"}'],
    [
      { raw: { status: 200, body: '{"jsonrpc":"2.0","result":5,"error":{"code":-1,"message":"m"},"id":1}' } },
      '"error":{"code":-1,"message":"m"}',
    ],
  ];
  for (const [booksAnswer, tail] of cases) {
    answer({ m: booksAnswer });
    assert.equal(await reply('{"jsonrpc":"2.0","id":101,"method":"m"}'), `{"jsonrpc":"2.0","id":101,${tail}}`);
  }
});

test('an error message with a quote, a backslash and a line break reads back unchanged', async () => {
  const message = 'say "hi" \\ then\nnext\ttab \u0001 \u00e9';
  answer({ m: { error: { code: 7, message } } });
  const text = await reply('{"jsonrpc":"2.0","id":3,"method":"m"}');
  assert.deepEqual(JSON.parse(text), { jsonrpc: '2.0', id: 3, error: { code: 7, message } });
  const start = '{"jsonrpc":"2.0","id":3,"error":{"code":7,"message":"say \\"hi\\" \\\\ then\\nnext';
  assert.ok(text.startsWith(start), text);
});

test('every other failure of the books server is Backend unavailable', async () => {
  const failures = [
    { result: null },
    { raw: { status: 500, body: 'boom' } },
    { raw: { status: 204, body: '' } },
    { raw: { status: 200, body: 'not json' } },
    { raw: { status: 200, body: Buffer.from([0x7b, 0xff, 0x7d]) } },
    { raw: { status: 200, body: '{"jsonrpc":"2.0","error":{"code":-32600,"message":"x"},"id":null}' } },
    { raw: { status: 200, body: '{"jsonrpc":"2.0","result":1,"id":1} {"jsonrpc":"2.0","result":2,"id":2}' } },
  ];
  for (const failure of failures) {
    answer({ m: failure });
    assert.equal(await reply('{"jsonrpc":"2.0","id":"x","method":"m"}'), UNAVAILABLE('"x"'), JSON.stringify(failure));
  }
});

test('a books server that cuts the connection is Backend unavailable, noted on stderr', async () => {
  answer({ m: { drop: true } });
  const before = panel.proc.stderr;
  assert.equal(await reply('{"jsonrpc":"2.0","id":8,"method":"m"}'), UNAVAILABLE(8));
  await panel.proc.waitForOutput(/OpenRPC transport: connection error: /, 3000, 'stderr');
  const lines = panel.proc.stderr.slice(before.length).split('\n').filter(Boolean);
  assert.equal(lines.length, 1, lines.join('\n'));
  assert.match(lines[0], /^OpenRPC transport: connection error: \S/);
  assert.doesNotMatch(panel.proc.stdout, /OpenRPC transport/);
});

test('a missing books socket is Backend unavailable under the browser id', async () => {
  const dir = tempDir('vbm');
  const lonely = await startPanel({ args: ['serve', '--socket', join(dir, 'none.sock')] });
  try {
    const response = await rpc('{"jsonrpc":"2.0","id":101,"method":"libraries.list"}', { socket: lonely.socket });
    assert.equal(response.status, 200);
    assert.equal(response.text, UNAVAILABLE(101));
  } finally {
    await lonely.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('an unparsable body gets the Parse error text and is not forwarded', async () => {
  for (const body of ['', '{"id":1', '{"id":1} {"id":2}', '{"id":1}x', '['.repeat(200) + ']'.repeat(200)]) {
    const text = await reply(body);
    assert.equal(text, PARSE_ERROR, body.slice(0, 20));
    assert.equal(Buffer.byteLength(text), 75);
  }
  assert.equal(books.received.length, 0);
});

test('bodies the server refuses before the proxy sees them', async () => {
  answer({ m: { result: 1 } });
  const padded = (size) => {
    const call = '{"jsonrpc":"2.0","id":1,"method":"m"}';
    return call + ' '.repeat(size - call.length);
  };

  const largest = await rpc(padded(2097152));
  assert.equal(largest.status, 200);
  assert.equal(largest.text, '{"jsonrpc":"2.0","id":1,"result":1}');
  assert.equal(books.received.length, 1);
  books.received.length = 0;

  const tooLarge = await rpc(padded(2097153));
  assert.equal(tooLarge.status, 413);
  assert.equal(tooLarge.text, 'Failed to buffer the request body: length limit exceeded');
  assert.equal(tooLarge.headers['content-type'], 'text/plain; charset=utf-8');

  const notUtf8 = await rpc(Buffer.concat([Buffer.from('{"id":1,"method":"'), Buffer.from([0xff]), Buffer.from('"}')]));
  assert.equal(notUtf8.status, 400);
  assert.equal(
    notUtf8.text,
    "Request body didn't contain valid UTF-8: invalid utf-8 sequence of 1 bytes from index 18",
  );
  assert.equal(notUtf8.headers['content-type'], 'text/plain; charset=utf-8');

  const plainText = await rpc('{"jsonrpc":"2.0","id":1,"method":"m"}', { headers: { 'content-type': 'text/plain' } });
  assert.equal(plainText.status, 415);

  assert.equal(books.received.length, 0);
});

test('concurrent browser calls each get their own transport, numbered from 1', async () => {
  const held = heldAnswer();
  answer({ slow: held.answer });
  const ids = [11, 12, 13, 14, 15];
  const replies = Promise.all(ids.map((id) => reply(`{"jsonrpc":"2.0","id":${id},"method":"slow","params":[${id}]}`)));
  await waitFor(() => books.received.length === ids.length, 'every call has reached the books server');
  held.release({ result: 'done' });
  assert.deepEqual(await replies, ids.map((id) => `{"jsonrpc":"2.0","id":${id},"result":"done"}`));
  assert.deepEqual(books.received.map((r) => r.call.id), ids.map(() => 1));
  assert.deepEqual(books.received.map((r) => r.call.params[0]).sort(), ids);
});

test('a browser that leaves mid-call makes the upstream connection close', async () => {
  answer({ 'books.wait': { hang: true } });
  const body = '{"jsonrpc":"2.0","id":1,"method":"books.wait"}';
  const browser = net.connect(panel.socket);
  await new Promise((resolve, reject) => browser.once('connect', resolve).once('error', reject));
  const head = 'POST /rpc HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n';
  browser.write(`${head}content-length: ${body.length}\r\n\r\n${body}`);
  await waitFor(() => books.received.length === 1, 'the call has reached the books server');
  await waitFor(() => books.openConnections() === 1, 'only the call connection is open');
  const stderrBefore = panel.proc.stderr;
  browser.destroy();
  await waitFor(() => books.openConnections() === 0, 'the upstream connection is closed', 2000);
  assert.equal(panel.proc.stderr, stderrBefore, 'a call given up by the browser is no broken connection');

  // The panel serves on as before.
  answer({ m: { result: 2 } });
  assert.equal(await reply('{"jsonrpc":"2.0","id":4,"method":"m"}'), '{"jsonrpc":"2.0","id":4,"result":2}');
});
