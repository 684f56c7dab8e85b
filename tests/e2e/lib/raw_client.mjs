// One client connection driven by hand: requests go out as raw bytes and the
// answers are read back one at a time, framed by their content-length.
import net from 'node:net';

export class RawClient {
  static async open(socketPath) {
    const socket = net.connect(socketPath);
    await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
    return new RawClient(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.ended = false;
    this.wake = () => {};
    socket.on('data', (d) => { this.buffer = Buffer.concat([this.buffer, d]); this.wake(); });
    socket.on('end', () => { this.ended = true; this.wake(); });
    socket.on('close', () => { this.ended = true; this.wake(); });
    socket.on('error', () => {});
  }

  write(bytes) {
    this.socket.write(bytes);
  }

  // The next answer, { status, headers, body }, or null when the server
  // closed the connection before a whole answer came.
  async next({ head = false } = {}) {
    for (;;) {
      const answer = this.take(head);
      if (answer) return answer;
      if (this.ended) return null;
      await new Promise((resolve) => { this.wake = resolve; });
    }
  }

  // True once the server has closed its side.
  async closedByServer() {
    while (!this.ended) await new Promise((resolve) => { this.wake = resolve; });
    return true;
  }

  take(head) {
    const end = this.buffer.indexOf('\r\n\r\n');
    if (end < 0) return null;
    const lines = this.buffer.subarray(0, end).toString('latin1').split('\r\n');
    const status = Number(/^HTTP\/1\.[01] (\d{3}) /.exec(lines[0])?.[1]);
    const headers = {};
    for (const line of lines.slice(1)) {
      const colon = line.indexOf(':');
      headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
    }
    const length = head || status < 200 ? 0 : Number(headers['content-length'] ?? 0);
    if (this.buffer.length < end + 4 + length) return null;
    const body = this.buffer.subarray(end + 4, end + 4 + length);
    this.buffer = this.buffer.subarray(end + 4 + length);
    return { status, headers, body };
  }

  destroy() {
    this.socket.destroy();
  }
}
