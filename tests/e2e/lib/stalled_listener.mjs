// A server whose accept queue stays full: a process that listens with a
// backlog of one and then never runs its event loop again, so nothing is
// ever accepted, plus connections of our own that fill the queue. A
// connect(2) to it then fails with EAGAIN for as long as it lives.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import net from 'node:net';

const STALLED = `
require('node:net').createServer(() => {}).listen({ path: process.argv[1], backlog: 1 }, () => {
  console.log('listening');
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);
});
`;

function connect(path) {
  return new Promise((resolve) => {
    const s = net.connect(path);
    s.once('connect', () => resolve({ socket: s }));
    s.once('error', (error) => resolve({ error }));
  });
}

export async function startStalledListener(path) {
  rmSync(path, { force: true });
  const child = spawn(process.execPath, ['-e', STALLED, path], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => { if (String(d).includes('listening')) resolve(); });
    child.once('exit', () => reject(new Error('the stalled listener ended')));
  });
  const queued = [];
  for (;;) {
    const { socket, error } = await connect(path);
    if (socket) { queued.push(socket); continue; }
    if (error.code !== 'EAGAIN') throw error;
    break;
  }
  return {
    path,
    queued: queued.length,
    async stop() {
      for (const s of queued) s.destroy();
      child.kill('SIGKILL');
      await new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', resolve)));
      rmSync(path, { force: true });
    },
  };
}
