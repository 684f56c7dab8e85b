// vorn_books_bridge as a real process on a free loopback port, in front of
// the real panel and the books stand-in, and HTTP requests to it over TCP.
import net from 'node:net';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { BIN_DIR, Proc, freePort, httpRequest, startPanel, tempDir } from './panel.mjs';
import { startStandin } from './books_standin.mjs';
import { RawClient } from './raw_client.mjs';

export const BRIDGE_BIN = join(BIN_DIR, 'src/bridge/vorn_books_bridge');
export const OPEN_LINE = /^Open http:\/\/127\.0\.0\.1:(\d+)\/\?token=([A-Za-z0-9_-]+)$/m;

// Starts a bridge to the panel socket `socket` and waits for its address
// line. A port that another process took between the look and the bind is
// tried again with another, a few times.
export async function startBridge({ socket, env = {}, tries = 5 } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const args = ['--port', String(port), ...(socket ? ['--socket', socket] : [])];
    const proc = new Proc(BRIDGE_BIN, args, { env: { PATH: process.env.PATH, ...env } });
    const outcome = await Promise.race([
      proc.waitForOutput(OPEN_LINE).then(() => 'open', () => 'silent'),
      proc.exited.then(() => 'exited'),
    ]);
    if (outcome === 'open') {
      const [, printed, token] = OPEN_LINE.exec(proc.stdout);
      return {
        proc,
        port: Number(printed),
        token,
        cookie: `vorn_books_bridge_${printed}=${token}`,
        bearer: { authorization: `Bearer ${token}` },
        stop: () => proc.interrupt(),
      };
    }
    proc.kill();
    await proc.exited;
    if (attempt === tries || !/already in use/.test(proc.stderr)) {
      throw new Error(`vorn_books_bridge did not start (${outcome}): ${proc.stderr}${proc.stdout}`);
    }
  }
}

// One request to the bridge on a connection of its own: { status, headers,
// body (Buffer) }. The Host is 127.0.0.1:PORT unless given.
export function bridgeRequest(port, options) {
  return httpRequest({ host: '127.0.0.1', port }, options);
}

// The real panel with --assets local in front of the books stand-in, and a
// bridge to it, each in a directory of its own; `stop()` ends all three.
export async function startBridgedPanel() {
  const dir = tempDir('vbb');
  const standin = await startStandin({ socket: join(dir, 'books.sock') });
  const panel = await startPanel({ args: ['serve', '--socket', standin.socket, '--assets', 'local'] });
  const bridge = await startBridge({ socket: panel.socket });
  return {
    standin,
    panel,
    bridge,
    async stop() {
      await bridge.stop();
      await panel.stop();
      await standin.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A raw client connection to the bridge (see raw_client.mjs).
export async function openRaw(port) {
  const socket = net.connect({ host: '127.0.0.1', port });
  await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
  return new RawClient(socket);
}
