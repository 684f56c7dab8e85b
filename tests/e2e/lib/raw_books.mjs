// A books server that answers with exact bytes, for faults that an HTTP
// library would not produce: `respond(socket, request)` gets each connection
// that sent a whole request and writes or withholds whatever it likes.
// Connections that close without a byte (the panel's probes) are not passed on.
import net from 'node:net';
import { rmSync } from 'node:fs';
import { join } from 'node:path';

function requestComplete(bytes) {
  const text = bytes.toString('latin1');
  const end = text.indexOf('\r\n\r\n');
  if (end < 0) return false;
  const length = /\r\ncontent-length: *(\d+)/i.exec(text.slice(0, end));
  return bytes.length >= end + 4 + (length ? Number(length[1]) : 0);
}

export async function startRawBooks(dir, respond, { name = 'raw.sock', backlog = 4096 } = {}) {
  const socket = join(dir, name);
  rmSync(socket, { force: true });
  const open = new Set();
  let requests = 0;
  const server = net.createServer((conn) => {
    open.add(conn);
    conn.on('close', () => open.delete(conn));
    conn.on('error', () => {});
    let got = Buffer.alloc(0);
    const onData = (chunk) => {
      got = Buffer.concat([got, chunk]);
      if (!requestComplete(got)) return;
      conn.off('data', onData);
      requests += 1;
      respond(conn, got.toString('utf8'));
    };
    conn.on('data', onData);
  });
  await new Promise((resolve) => server.listen({ path: socket, backlog }, resolve));
  return {
    socket,
    openConnections: () => open.size,
    requests: () => requests,
    async close() {
      for (const c of open) c.destroy();
      await new Promise((resolve) => server.close(resolve));
      rmSync(socket, { force: true });
    },
  };
}

// Answers like a books server: `echo` returns its params as the result and
// `books.wait` is never answered.
export function echoOrWait(conn, request) {
  const call = JSON.parse(request.slice(request.indexOf('\r\n\r\n') + 4));
  if (call.method === 'books.wait') return;
  const body = JSON.stringify({ jsonrpc: '2.0', id: call.id, result: call.params });
  conn.end(`HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
}
