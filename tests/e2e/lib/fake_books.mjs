// A scripted books server on a Unix socket: each test says what every method
// answers and reads back what the panel forwarded.
import http from 'node:http';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { writeJsonRpcAnswer } from './jsonrpc_answer.mjs';

// `methods` maps a method name to one of:
//   { result: value }                      -> a JSON-RPC result
//   { error: { code, message, data? } }    -> a JSON-RPC error object
//   { raw: { status, body, headers? } }    -> exact HTTP answer
//   { hang: true }                         -> never answers
//   { drop: true }                         -> cuts the connection without answering
//   (request) => one of the above, or a promise of one
// Unknown methods answer -32601 "Method not found".
export async function startFakeBooks(dir, methods = {}) {
  const socket = join(dir, 'books.sock');
  rmSync(socket, { force: true });
  const received = [];
  const held = new Set();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let call = null;
      try { call = JSON.parse(text); } catch { /* recorded as is */ }
      received.push({ method: req.method, url: req.url, headers: req.headers, text, call });
      let answer = methods[call?.method];
      if (typeof answer === 'function') answer = await answer(call);
      if (answer?.hang) { held.add(res); res.on('close', () => held.delete(res)); return; }
      if (answer?.drop) { req.socket.destroy(); return; }
      writeJsonRpcAnswer(res, call, answer);
    });
  });
  const connections = new Set();
  server.on('connection', (c) => { connections.add(c); c.on('close', () => connections.delete(c)); });
  await new Promise((resolve) => server.listen(socket, resolve));
  return {
    socket,
    received,
    methods,
    // Calls only: the panel's probe connections carry no request.
    calls: () => received.map((r) => r.call),
    openConnections: () => connections.size,
    async close() {
      for (const c of connections) c.destroy();
      await new Promise((resolve) => server.close(resolve));
      rmSync(socket, { force: true });
    },
  };
}
