// bench_floor against a recording books server on a real Unix socket: the
// panel's wire pattern towards the books server, the browser's framing
// (split, pipelined, large) and the 502 of a failed call.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { Proc, rawExchange, startPanel, tempDir, waitForSocket } from '../../tests/e2e/lib/panel.mjs';

const FLOOR_BIN = process.env.FLOOR_BIN ?? 'build/bench/floor/bench_floor';
const CALL = '{ "params":{}, "id":7, "method":"server.health",  "jsonrpc":"2.0" }';
const ANSWER = '{"jsonrpc":"2.0","id":1,"result":{"status":"ok"}}';

const answer = (body, status = '200 OK') =>
  `HTTP/1.1 ${status}\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
const post = (body = CALL) =>
  `POST /rpc HTTP/1.1\r\nhost: x\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

// Records every connection's bytes; `reply(conn)` answers a connection once its request is whole.
async function startRecordingBooks(socket) {
  const books = { connections: [], reply: (conn) => conn.end(answer(ANSWER)) };
  const server = net.createServer((conn) => {
    const record = { bytes: '' };
    books.connections.push(record);
    conn.setEncoding('latin1');
    conn.on('error', () => {});
    conn.on('data', (d) => {
      record.bytes += d;
      const end = record.bytes.indexOf('\r\n\r\n');
      const length = /content-length: (\d+)/i.exec(record.bytes);
      if (end >= 0 && length && record.bytes.length >= end + 4 + Number(length[1])) books.reply(conn);
    });
  });
  await new Promise((resolve) => server.listen(socket, resolve));
  books.close = () => new Promise((resolve) => server.close(resolve));
  return books;
}

// The status codes of the answers in raw bytes, in order.
const statuses = (text) => [...text.matchAll(/HTTP\/1\.1 (\d{3})/g)].map((m) => Number(m[1]));

describe('bench_floor', () => {
  let dir;
  let books;
  let floor;
  let socket;
  before(async () => {
    dir = tempDir('fl');
    books = await startRecordingBooks(join(dir, 'books.sock'));
    socket = join(dir, 'floor.sock');
    floor = new Proc(FLOOR_BIN, ['--socket', socket, '--books-socket', join(dir, 'books.sock'), '--threads', '2']);
    await waitForSocket(socket);
  });
  after(async () => {
    floor.child.kill('SIGINT');
    await floor.exited;
    await books.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('sends each call as the panel does: a probe without a byte, then the head and the body on a fresh connection', async () => {
    books.connections.length = 0;
    const got = await rawExchange(socket, post() + post(), { until: (t) => statuses(t).length === 2 && t.endsWith(ANSWER) });
    assert.deepEqual(statuses(got), [200, 200]);
    assert.equal(got, answer(ANSWER).repeat(2));
    const head = `POST /rpc HTTP/1.1\r\ncontent-type: application/json\r\nhost: localhost\r\ncontent-length: ${CALL.length}\r\n\r\n`;
    assert.deepEqual(books.connections.map((c) => c.bytes), ['', head + CALL, '', head + CALL]);

    // The panel, calling the same books server, sends the same head (its body is its own).
    books.connections.length = 0;
    const panel = await startPanel({ args: ['serve', '--socket', join(dir, 'books.sock')] });
    try {
      const { status } = await fetchVia(panel.socket);
      assert.equal(status, 200);
    } finally {
      await panel.stop();
    }
    const sent = books.connections.filter((c) => c.bytes !== '');
    assert.equal(sent.length, 1);
    const panelHead = sent[0].bytes.slice(0, sent[0].bytes.indexOf('\r\n\r\n') + 4);
    assert.equal(panelHead.replace(/content-length: \d+/, 'content-length: N'), head.replace(/content-length: \d+/, 'content-length: N'));
  });

  const large = 'x'.repeat(3_000_000);
  const framing = [
    { name: 'a request sent a byte at a time', chunks: [...post()], answers: [200] },
    { name: 'three calls and a page in one write', chunks: [post() + post() + post() + 'GET / HTTP/1.1\r\nhost: x\r\n\r\n' + post()], answers: [200, 200, 200, 404, 200] },
    { name: 'a 3 MB call and its 3 MB answer', chunks: [post(large)], answers: [200], body: large },
  ];
  for (const { name, chunks, answers, body = ANSWER } of framing) {
    test(`frames ${name}`, async () => {
      books.reply = (conn) => conn.end(answer(body));
      const got = await exchangeInChunks(socket, chunks, (t) => statuses(t).length === answers.length && t.endsWith(body));
      assert.deepEqual(statuses(got), answers);
      assert.equal(got.split(body).length - 1, answers.filter((s) => s === 200).length);
    });
  }

  const failures = [
    { name: 'the books server closes without an answer', reply: (conn) => conn.end() },
    { name: 'the books server answers 500', reply: (conn) => conn.end(answer('{}', '500 Internal Server Error')) },
    { name: 'the books server answers chunked', reply: (conn) => conn.end('HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n') },
    { name: 'the answer is cut short', reply: (conn) => conn.end(answer(ANSWER).slice(0, -5)) },
  ];
  for (const { name, reply } of failures) {
    test(`answers 502 and keeps the connection when ${name}`, async () => {
      books.reply = reply;
      const got = await rawExchange(socket, post() + 'GET / HTTP/1.1\r\nhost: x\r\n\r\n', { until: (t) => statuses(t).length === 2 });
      assert.deepEqual(statuses(got), [502, 404]);
    });
  }
});

// The rpc call through the panel over its socket, as a browser on the same host sends it.
function fetchVia(socketPath) {
  return rawExchange(socketPath, post().replace('host: x', 'host: localhost'), { until: (t) => /\r\n\r\n\{.*\}$/s.test(t) }).then(
    (t) => ({ status: statuses(t)[0] }),
  );
}

// Writes the chunks one after another, each after the previous one is flushed.
function exchangeInChunks(socketPath, chunks, until, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const s = net.connect(socketPath);
    let got = '';
    const timer = setTimeout(() => { s.destroy(); resolve(got); }, timeoutMs);
    s.setEncoding('latin1');
    s.on('data', (d) => {
      got += d;
      if (until(got)) { clearTimeout(timer); s.destroy(); resolve(got); }
    });
    s.on('error', (e) => { clearTimeout(timer); reject(e); });
    s.on('connect', async () => {
      for (const chunk of chunks) await new Promise((done) => s.write(chunk, done));
    });
  });
}
