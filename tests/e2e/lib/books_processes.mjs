// Books servers in processes of their own, for faults that need a process:
// one killed in the middle of an answer, one slow to take connections.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';

function spawnScript(script, socket) {
  rmSync(socket, { force: true });
  const child = spawn(process.execPath, ['-e', script, socket], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  // Resolves once the process has printed `word` on a line of its own.
  const said = async (word) => {
    while (!out.split('\n').includes(word)) {
      if (child.exitCode !== null || child.signalCode !== null) throw new Error(`books process ended: ${out}`);
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  return {
    child,
    exited,
    said,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      return exited;
    },
  };
}

// Starts an answer that promises 100,000 bytes, sends 1,000, prints
// "answering" and waits to be killed.
const DYING = `
const net = require('node:net');
net.createServer((c) => {
  c.on('error', () => {});
  c.on('data', () => {
    c.write('HTTP/1.1 200 OK\\r\\ncontent-type: application/json\\r\\ncontent-length: 100000\\r\\n\\r\\n');
    c.write('{"jsonrpc":"2.0","id":1,"result":"' + 'x'.repeat(1000), () => console.log('answering'));
  });
}).listen(process.argv[1], () => console.log('listening'));
`;

export const spawnDyingBooks = (socket) => spawnScript(DYING, socket);

// Listens with a backlog of one and stalls 30 ms after each connection it
// takes, so that concurrent callers find its accept queue full. Each call is
// answered with its params as the result.
const SLOW_ACCEPT = `
const net = require('node:net');
const pause = new Int32Array(new SharedArrayBuffer(4));
net.createServer((c) => {
  c.on('error', () => {});
  let got = '';
  c.on('data', (d) => {
    got += d;
    const end = got.indexOf('\\r\\n\\r\\n');
    const length = Number(/content-length: *(\\d+)/i.exec(got)?.[1] ?? 0);
    if (end < 0 || got.length < end + 4 + length) return;
    const call = JSON.parse(got.slice(end + 4));
    const body = JSON.stringify({ jsonrpc: '2.0', id: call.id, result: call.params });
    c.end('HTTP/1.1 200 OK\\r\\ncontent-length: ' + Buffer.byteLength(body) + '\\r\\n\\r\\n' + body);
  });
  Atomics.wait(pause, 0, 0, 30);
}).listen({ path: process.argv[1], backlog: 1 }, () => console.log('listening'));
`;

export const spawnSlowAcceptBooks = (socket) => spawnScript(SLOW_ACCEPT, socket);
