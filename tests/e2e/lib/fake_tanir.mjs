// A scripted tanir on a Unix socket: each test says what every method answers
// and reads back exactly what the panel sent. It can go away and come back on
// the same path, keeping its record.
import http from 'node:http';
import { rmSync } from 'node:fs';
import { writeJsonRpcAnswer } from './jsonrpc_answer.mjs';

// `methods` maps a method name to one of:
//   { result: value }                    -> a JSON-RPC result
//   { error: { code, message, data? } }  -> a JSON-RPC error object
//   { raw: { status, body } }            -> exact HTTP answer
//   (call) => one of the above
// Unknown methods answer -32601 "Method not found".
export class FakeTanir {
  constructor(socket, methods = {}) {
    this.socket = socket;
    this.methods = methods;
    this.requests = []; // { at, method, url, headers, text, call }
    this.connections = 0; // every connection, probes included
    this.open = new Set();
    this.server = null;
  }

  static async start(socket, methods) {
    const fake = new FakeTanir(socket, methods);
    await fake.listen();
    return fake;
  }

  calls(method) {
    return this.requests.filter((r) => method === undefined || r.call?.method === method);
  }

  async listen() {
    rmSync(this.socket, { force: true });
    this.server = http.createServer((req, res) => this.#answer(req, res));
    this.server.on('connection', (c) => {
      this.connections += 1;
      this.open.add(c);
      c.on('close', () => this.open.delete(c));
    });
    await new Promise((resolve) => this.server.listen(this.socket, resolve));
  }

  // Gone: connections cut, nothing listens and the socket file is removed.
  async close() {
    if (!this.server) return;
    for (const c of this.open) c.destroy();
    await new Promise((resolve) => this.server.close(resolve));
    this.server = null;
    rmSync(this.socket, { force: true });
  }

  #answer(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let call = null;
      try { call = JSON.parse(text); } catch { /* kept as text */ }
      this.requests.push({ at: Date.now(), method: req.method, url: req.url, headers: req.headers, text, call });
      let answer = this.methods[call?.method];
      if (typeof answer === 'function') answer = answer(call);
      writeJsonRpcAnswer(res, call, answer);
    });
  }
}

// Polls `condition` until it holds; fails with `what` after the time-out.
export async function waitUntil(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
