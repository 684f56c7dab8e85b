// What an idle keep-alive connection costs the panel: many clients arrive at
// once, each asks for the page and reads it whole, then all stay open and
// silent. The panel's resident memory grows by what it keeps for each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { UI_BIN, startPanel } from './lib/panel.mjs';
import { sanitizersOf } from './lib/sanitizers.mjs';

const CLIENTS = 5000;
// Generous beside the 1.1-1.2 KB measured with this client (which reads each
// answer as it comes); a heap left at the high water of every connection's
// coroutine frames costs 1.9-2.3 KB here.
const MOST_BYTES_PER_CONNECTION = 1500;

// Sanitizer runtimes keep freed memory in quarantine and add shadow memory.
const SKIP = sanitizersOf(UI_BIN).length > 0 && 'a sanitizer build has an allocator and memory of its own';

const residentOf = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

// The resident size once it has not changed for a quarter of a second: the
// panel parks a connection within two ticks of its last answer.
async function settledResident(pid) {
  const deadline = Date.now() + 10000;
  for (let last = -1, same = 0; Date.now() < deadline; await new Promise((r) => setTimeout(r, 50))) {
    const now = residentOf(pid);
    same = now === last ? same + 1 : 0;
    if (same === 5) return now;
    last = now;
  }
  return residentOf(pid);
}

// A connection that has sent one GET and read its answer whole, framed by
// its content-length; it stays open.
function answeredConnection(socketPath) {
  return new Promise((resolve, reject) => {
    const s = net.connect(socketPath);
    let got = Buffer.alloc(0);
    s.on('connect', () => s.write('GET / HTTP/1.1\r\nhost: localhost\r\n\r\n'));
    s.on('data', (d) => {
      got = Buffer.concat([got, d]);
      const end = got.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(got.subarray(0, end).toString('latin1'))?.[1]);
      if (got.length < end + 4 + length) return;
      assert.match(got.subarray(0, 12).toString('latin1'), /^HTTP\/1\.1 200/);
      s.removeAllListeners('data');
      resolve(s);
    });
    s.on('error', reject);
  });
}

test('an idle keep-alive connection costs the panel little memory, even when thousands arrive at once', { skip: SKIP, timeout: 60000 }, async (t) => {
  const panel = await startPanel();
  const clients = [];
  try {
    const pid = panel.proc.child.pid;
    const before = await settledResident(pid);
    const opened = [];
    for (let i = 0; i < CLIENTS; ++i) opened.push(answeredConnection(panel.socket));
    clients.push(...(await Promise.all(opened)));
    const perConnection = ((await settledResident(pid)) - before) / CLIENTS;
    t.diagnostic(`${Math.round(perConnection)} bytes per idle connection`);
    assert.ok(perConnection <= MOST_BYTES_PER_CONNECTION, `${Math.round(perConnection)} bytes per idle connection`);
  } finally {
    for (const s of clients) s.destroy();
    await panel.stop();
  }
});
