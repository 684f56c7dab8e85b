// The books server stand-in (tools/books_standin) as a real process, and a
// JSON-RPC call over HTTP on a Unix socket.
import { join } from 'node:path';
import { BIN_DIR, Proc, request } from './panel.mjs';

export const STANDIN_BIN = join(BIN_DIR, 'tools/books_standin/books_standin');

const LISTENING = /^books_standin listening on (.+)$/m;

// Starts the stand-in and waits for its "listening" line; `socket` is the path
// it printed. Without `socket` the stand-in picks its own (env or HOME rule).
export async function startStandin({ socket, args = [], env = {}, timeoutMs = 10000 } = {}) {
  const argv = [...(socket ? ['--socket', socket] : []), '--threads', '2', ...args];
  const proc = new Proc(STANDIN_BIN, argv, { env: { PATH: process.env.PATH, ...env } });
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const match = LISTENING.exec(proc.stdout);
    if (match) return { proc, socket: match[1], stop: () => proc.interrupt() };
    if (proc.child.exitCode !== null || proc.child.signalCode !== null || Date.now() > deadline) {
      proc.kill();
      throw new Error(`books_standin did not start: ${proc.stderr || proc.stdout}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

// POSTs a JSON-RPC request (an object, or raw text) to /rpc: { status, headers, json }.
export async function rpc(socketPath, call, headers = {}) {
  const body = typeof call === 'string' ? call : JSON.stringify(call);
  const res = await request(socketPath, {
    method: 'POST',
    path: '/rpc',
    headers: { 'content-type': 'application/json', ...headers },
    body,
  });
  return { ...res, json: JSON.parse(res.body.toString('utf8')) };
}
