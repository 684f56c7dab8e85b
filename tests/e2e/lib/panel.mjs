// Starting the real binaries for a test and talking to them over Unix sockets.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import http from 'node:http';

export const UI_BIN = process.env.VORN_UI_BIN ?? join(process.env.VORN_BIN_DIR ?? 'build', 'src/vorn_books_ui');
export const BIN_DIR = process.env.VORN_BIN_DIR ?? 'build';

// A short temporary directory: Unix socket paths hold at most 107 bytes.
export function tempDir(prefix = 'vb') {
  return mkdtempSync(join(tmpdir(), `${prefix}-`));
}

// A TCP port on 127.0.0.1 that nothing listens on just now.
export async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export function uiSocketOf(home) {
  return join(home, 'vorn/var/sockets/vorn_books_ui.sock');
}

// Waits until something accepts connections on the socket.
export async function waitForSocket(path, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (existsSync(path) && (await canConnect(path))) return;
    if (Date.now() > deadline) throw new Error(`nothing listens on ${path}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Whether something accepts a connection at `target`: a socket path or
// net.connect's { host, port }.
export function canConnect(target) {
  return new Promise((resolve) => {
    const s = net.connect(target);
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

// Waits until `check()` gives something, polling; resolves to it, fails after `timeoutMs`.
export async function until(check, what = 'the condition', timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await check();
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
}

// A running process with its collected output.
export class Proc {
  constructor(bin, args, opts = {}) {
    this.stdout = '';
    this.stderr = '';
    this.child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
    this.child.stdout.setEncoding('utf8').on('data', (d) => { this.stdout += d; });
    this.child.stderr.setEncoding('utf8').on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => {
      // 'close' comes after the output streams have ended, unlike 'exit'.
      this.child.once('close', (code, signal) => resolve({ code, signal }));
    });
  }

  async waitForOutput(pattern, timeoutMs = 10000, stream = 'stdout') {
    const deadline = Date.now() + timeoutMs;
    while (!pattern.test(this[stream])) {
      if (Date.now() > deadline) throw new Error(`no ${pattern} in ${stream}: ${this[stream]}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async interrupt() {
    this.child.kill('SIGINT');
    return this.exited;
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }
}

// Runs a command to its end: { code, signal, stdout, stderr }.
export async function runToEnd(bin, args, opts = {}) {
  const p = new Proc(bin, args, opts);
  const { code, signal } = await p.exited;
  return { code, signal, stdout: p.stdout, stderr: p.stderr };
}

// The panel started by `serve` with its own HOME; `stop()` interrupts it and cleans up.
export async function startPanel({ args = ['serve'], env = {}, home } = {}) {
  const dir = home ?? tempDir();
  const proc = new Proc(UI_BIN, args, {
    env: { PATH: process.env.PATH, HOME: dir, NO_COLOR: '1', ...env },
  });
  const socket = uiSocketOf(dir);
  try {
    await waitForSocket(socket);
  } catch (error) {
    proc.kill();
    throw error;
  }
  return {
    home: dir,
    socket,
    proc,
    async stop() {
      const result = await proc.interrupt();
      if (!home) rmSync(dir, { recursive: true, force: true });
      return result;
    },
  };
}

// One HTTP request over the Unix socket: { status, headers, body (Buffer) }.
export function request(socketPath, options = {}) {
  return httpRequest({ socketPath }, options);
}

// One HTTP request on a connection of its own to `where`, Node's connection
// options ({ socketPath } or { host, port }): { status, headers, body (Buffer) }.
// A body without Content-Length or Transfer-Encoding gets its length.
export function httpRequest(where, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (body !== undefined && h['content-length'] === undefined && h['transfer-encoding'] === undefined) {
      h['content-length'] = Buffer.byteLength(body);
    }
    const req = http.request({ ...where, method, path, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Writes raw bytes and collects everything the server sends until it closes
// or until `until(text)` is true.
export function rawExchange(socketPath, bytes, { until, timeoutMs = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const s = net.connect(socketPath);
    let got = '';
    const timer = setTimeout(() => { s.destroy(); resolve(got); }, timeoutMs);
    s.on('connect', () => s.write(bytes));
    s.setEncoding('latin1');
    s.on('data', (d) => {
      got += d;
      if (until && until(got)) { clearTimeout(timer); s.destroy(); resolve(got); }
    });
    s.on('end', () => { clearTimeout(timer); resolve(got); });
    s.on('error', (e) => { clearTimeout(timer); reject(e); });
  });
}
