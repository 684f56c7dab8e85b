#!/usr/bin/env node
// Turns the raw records of bench/run.sh into the results table: medians and
// ranges of the kept runs, panel/nginx ratios and the targets they are held to,
// for POST /rpc each proxy's ratio to the floor (bench_floor), and the panel's
// ratio to an earlier build of it, each a median over the rounds of the ratios
// within each round.
//
//   node bench/report.mjs --raw RAW.jsonl --meta META.json --markdown OUT.md --json OUT.json
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    raw: { type: 'string' },
    meta: { type: 'string' },
    markdown: { type: 'string' },
    json: { type: 'string' },
  },
});
const records = readFileSync(args.raw, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
const meta = JSON.parse(readFileSync(args.meta, 'utf8'));
const servers = ['panel', 'nginx', 'ceiling', 'floor', 'before'];
const overFloor = ['panel', 'nginx', 'before'];

function summary(values) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return { median, min: sorted[0], max: sorted.at(-1), n: sorted.length };
}

const matching = (filter) => records.filter((r) => Object.entries(filter).every(([key, value]) => r[key] === value));

// A row's values are a function of the server; load rows also know how many runs each should have.
function load(tool, test, conns, pick) {
  const kept = (server) => matching({ kind: 'load', kept: true, tool, test, conns, server });
  const values = (server) => kept(server).map(pick);
  values.runs = meta.rounds;
  values.byRound = (server) => new Map(kept(server).map((r) => [r.round, pick(r)]));
  return values;
}

// server/base within each round both took, summarised over the rounds: the
// runs of one round meet the same load of the host.
function perRound(values, server, base) {
  const under = values.byRound(base);
  const ratios = [...values.byRound(server)].filter(([round]) => under.get(round) > 0);
  return summary(ratios.map(([round, value]) => value / under.get(round)));
}
const of = (filter, pick) => (server) => matching({ ...filter, server }).map(pick);
const pss = (r) => r.pss_kib;
const perConnection = (r) => ((r.pss_kib - r.before_kib) * 1024) / r.connections;

// Targets: a ratio panel/nginx within bounds, or an absolute bound on the panel.
const atLeast = (bound) => ({ text: `≥ ${bound.toFixed(1)}× nginx`, met: (ratio) => ratio >= bound });
const atMost = (bound) => ({ text: `≤ ${bound.toFixed(bound < 1 ? 2 : 1)}× nginx`, met: (ratio) => ratio <= bound });
const atMostNginx = { text: '≤ nginx', met: (ratio) => ratio <= 1.0 };
const noMore = (bound, text) => ({ text, absolute: true, met: (value) => value <= bound });
// Or a ratio panel/floor, the median of the per-round ratios.
const floorAtLeast = (bound) => ({ text: `≥ ${bound.toFixed(2)}× floor`, floor: true, met: (r) => r >= bound });
const floorAtMost = (bound) => ({ text: `≤ ${bound.toFixed(2)}× floor`, floor: true, met: (r) => r <= bound });

const row = (group, label, unit, values, target) => ({ group, label, unit, values, target });

function loadRows(test, group, conns, targets) {
  return conns.flatMap((c) => {
    const n = `${c} conn${c > 1 ? 's' : ''}`;
    const h2load = (pick) => load('h2load', test, c, pick);
    const closed = (pick) => load('latency', test, c, (r) => pick(r.result));
    // What the books server spends on each call shows the panel's probe.
    const upstream = test === 'rpc' ? [row(group, `books server CPU per request, ${n}`, 'us', h2load((r) => r.books_cpu_us))] : [];
    return [
      row(group, `req/s, ${n} (h2load)`, 'rps', h2load((r) => r.rps), targets.rps(c)),
      row(group, `req/s, ${n} (closed loop)`, 'rps', closed((r) => r.rps)),
      row(group, `p50 latency, ${n}`, 'us', closed((r) => r.p50_us)),
      row(group, `p99 latency, ${n}`, 'us', closed((r) => r.p99_us), targets.p99),
      row(group, `p99.9 latency, ${n}`, 'us', closed((r) => r.p999_us)),
      row(group, `server CPU per request, ${n}`, 'us', h2load((r) => r.cpu_us), targets.cpu(c)),
      ...upstream,
    ];
  });
}

const memory = 'Memory (PSS)';
const idle = meta.idle_connections.toLocaleString('en-US');
const post = '2 MiB POST /rpc (curl, Expect: 100-continue)';
const posted = (body) => of({ kind: 'post2m', body, status: 200, result: true }, (r) => r.ms);
const large = `Large answers (curl, median of ${meta.large_calls ?? 21} calls)`;
const timed = (form) => of({ kind: 'large', form, status: 200 }, (r) => r.ms);
const largeMemory = 'Panel resident memory (RSS), the 5,000-book answer in the server\'s order';
const rss = (pick) => of({ kind: 'large_memory' }, (r) => pick(r) / 1024);
const answerMiB = (records.find((r) => r.kind === 'large_memory')?.answer_bytes ?? 0) / 1048576;
// The bounds that are no worse than an earlier run are that run's figures:
// idle PSS 0.07–0.24× nginx, 5.2 ms from start to an answering socket.
const rows = [
  ...loadRows('page', 'GET / (page)', [1, 64], {
    rps: (c) => (c === 64 ? atLeast(1.1) : undefined),
    p99: atMostNginx,
    cpu: (c) => (c === 64 ? atMost(1.0) : undefined),
  }),
  ...loadRows('rpc', 'POST /rpc (proxy)', [1, 16, 64], {
    rps: (c) => (c >= 16 ? floorAtLeast(0.95) : undefined),
    cpu: (c) => (c === 64 ? floorAtMost(1.15) : undefined),
  }),
  row(memory, 'idle', 'KiB', of({ kind: 'memory', state: 'idle' }, pss), atMost(0.24)),
  row(memory, 'after the load runs', 'KiB', of({ kind: 'memory', state: 'after_load' }, pss)),
  row(memory, `with ${idle} idle keep-alive connections`, 'KiB', of({ kind: 'memory', state: 'held' }, pss)),
  row(memory, 'per keep-alive connection, just answered', 'B', of({ kind: 'memory', state: 'held' }, perConnection)),
  row(memory, 'per idle keep-alive connection (idle 0.5 s)', 'B',
    of({ kind: 'memory', state: 'held_idle' }, perConnection), noMore(1024, '≤ 1,024 B')),
  row('Start', 'start to an answering socket', 'ms', of({ kind: 'startup' }, (r) => r.ms), noMore(5.2, '≤ 5.2 ms')),
  row(post, 'total time, plain', 'ms', posted('plain'), noMore(10, '≤ 10 ms')),
  row(post, 'total time, a surrogate-pair escape every KiB', 'ms', posted('escaped'), noMore(10, '≤ 10 ms')),
  row(large, "libraries.get, 5,000 books in the server's member order with spaces", 'ms', timed('server'), atMost(3)),
  row(large, 'libraries.get, 5,000 books sorted and compact', 'ms', timed('sorted'), atMost(2)),
  row(large, '2 MiB call, small answer', 'ms', timed('call2m'), atMost(1.2)),
  row(largeMemory, 'idle (fresh process)', 'MiB', rss((r) => r.idle_kib)),
  row(largeMemory, 'peak above idle, one answer in flight', 'MiB', rss((r) => r.peak_kib - r.idle_kib),
    noMore(4 * answerMiB, `≤ ${(4 * answerMiB).toFixed(1)} MiB (4× the answer)`)),
  row(largeMemory, 'above idle right after 41 answers (21 in turn, 20 at once)', 'MiB',
    rss((r) => r.burst_kib - r.idle_kib)),
  row(largeMemory, 'above idle 2 s after the 41 answers', 'MiB', rss((r) => r.after_kib - r.idle_kib),
    noMore(16, '≤ 16 MiB')),
];

for (const r of rows) {
  for (const server of servers) r[server] = summary(r.values(server));
  if (r.panel && r.nginx && r.nginx.median > 0) r.ratio = r.panel.median / r.nginx.median;
  if (r.panel && r.before && r.values.byRound) r.since = perRound(r.values, 'panel', 'before');
  if (r.panel && r.before && !r.values.byRound && r.before.median > 0) {
    r.since = summary([r.panel.median / r.before.median]);
  }
  if (r.floor && r.values.byRound) {
    r.toFloor = Object.fromEntries(overFloor.map((s) => [s, perRound(r.values, s, 'floor')]));
  }
  const subject = r.target?.absolute ? r.panel?.median : r.target?.floor ? r.toFloor?.panel?.median : r.ratio;
  if (r.target && subject !== undefined) r.met = r.target.met(subject);
}

const decimals = { rps: 0, us: 1, KiB: 0, B: 0, ms: 2, MiB: 1 };
const unitText = { rps: '', us: ' µs', KiB: ' KiB', B: ' B', ms: ' ms', MiB: ' MiB' };
const number = (value, unit) =>
  value.toLocaleString('en-US', { minimumFractionDigits: decimals[unit], maximumFractionDigits: decimals[unit] });

// "median (min–max)", saying how many runs were kept when some were discarded.
function cell(stats, unit, runs) {
  if (!stats) return '—';
  const parts = [];
  if (stats.n > 1) parts.push(`${number(stats.min, unit)}–${number(stats.max, unit)}`);
  if (runs && stats.n < runs) parts.push(`${stats.n} of ${runs} runs`);
  return `${number(stats.median, unit)}${unitText[unit]}${parts.length ? ` (${parts.join('; ')})` : ''}`;
}

// "median× (min–max×)" of per-round ratios.
function ratioCell(stats) {
  if (!stats) return '—';
  const range = stats.n > 1 ? ` (${stats.min.toFixed(2)}–${stats.max.toFixed(2)}×)` : '';
  return `${stats.median.toFixed(2)}×${range}`;
}

const describe = (r) => `${r.tool} ${r.test} ${r.conns} conns, ${r.server}, round ${r.round}`;

function problems() {
  const lines = [];
  for (const r of matching({ kind: 'load', kept: false })) {
    const why = `steal ${r.steal}%, other processes on the server cores ${r.foreign}%`;
    lines.push(`- discarded (${why}): ${describe(r)}, attempt ${r.attempt}`);
  }
  for (const r of matching({ kind: 'load', kept: true })) {
    const errors = r.tool === 'h2load' ? r.failed + r.non_2xx : r.result.errors;
    if (errors > 0) lines.push(`- ${errors} failed or non-200 requests: ${describe(r)}`);
  }
  for (const r of matching({ kind: 'large' })) {
    if (r.status !== 200) lines.push(`- large ${r.form} call through ${r.server}: status ${r.status}`);
  }
  const stolen = matching({ kind: 'large' }).map((r) => r.steal);
  if (stolen.length) {
    const s = summary(stolen);
    lines.push(`- steal during the large calls: median ${s.median}%, at most ${s.max}% (kept: every call)`);
  }
  for (const r of matching({ kind: 'large_series' })) {
    lines.push(`- other processes took ${r.foreign}% of the server cores' time during the ${r.form} calls`);
  }
  for (const r of matching({ kind: 'post2m' })) {
    if (r.status !== 200 || !r.result) {
      lines.push(`- 2 MiB ${r.body} POST through ${r.server}: status ${r.status}, no result`);
    }
  }
  return lines;
}

function markdown() {
  // An earlier build of the panel took the load runs too (BENCH_BEFORE).
  const before = rows.some((r) => r.before);
  const out = [
    '# Benchmarks: the panel beside nginx',
    '',
    `${meta.date}, commit ${meta.commit}${meta.uncommitted_changes ? ' (with uncommitted changes)' : ''}; ` +
      `${meta.processors} processors (${meta.cpu_model}), Linux ${meta.kernel}; ` +
      `nginx ${meta.nginx}, h2load ${meta.h2load}.`,
    '',
    `Servers on cores ${meta.server_cpus} (${meta.server_threads} threads / nginx workers), ` +
      `books server on ${meta.standin_cpus}, clients on ${meta.client_cpus} (page runs: ${meta.page_client_cpus}). ` +
      `${meta.rounds} interleaved rounds of ${meta.seconds} s runs; a run is discarded (and repeated once after the rounds) when the ` +
      `hypervisor stole more than ${meta.max_steal_percent}% of the time the processors wanted to run, or more than ` +
      `${meta.max_foreign_percent}% of the server cores' time went to other processes. ` +
      `Cells: median (min–max) of the kept runs. ` +
      `Page: ${meta.page_bytes} bytes of ${meta.page_type}. Ratios are panel/nginx of the medians; ` +
      'X/floor and panel/before: the median over the rounds of the ratio within a round (min–max).',
    '',
    `| Measure | panel | nginx | panel/nginx | ceiling | floor | panel/floor | nginx/floor | target | met |` +
      `${before ? ' before | panel/before | before/floor |' : ''}`,
    `|---|---|---|---|---|---|---|---|---|---|${before ? '---|---|---|' : ''}`,
  ];
  let group = '';
  for (const r of rows) {
    if (r.group !== group) {
      group = r.group;
      out.push(`| **${group}** | | | | | | | | | |${before ? ' | | |' : ''}`);
    }
    const ratio = r.ratio === undefined ? '—' : `${r.ratio.toFixed(2)}×`;
    const met = r.met === undefined ? '' : r.met ? 'yes' : '**no**';
    const [panel, nginx, ceiling, floor, earlier] = servers.map((s) => cell(r[s], r.unit, r.values.runs));
    const [panelFloor, nginxFloor, beforeFloor] = overFloor.map((s) => ratioCell(r.toFloor?.[s]));
    const since = before
      ? ` ${earlier} | ${ratioCell(r.since)} | ${beforeFloor} |`
      : '';
    out.push(
      `| ${r.label} | ${panel} | ${nginx} | ${ratio} | ${ceiling} | ${floor} | ${panelFloor} | ${nginxFloor} | ` +
        `${r.target?.text ?? ''} | ${met} |${since}`,
    );
  }
  const notes = problems();
  out.push('', notes.length ? notes.join('\n') : 'No run was discarded; every request was answered with 200.', '');
  out.push(
    'Throughput: h2load --h1 over the Unix socket; latency: bench/latency (closed loop, whole well-framed 200 ' +
      'answers only). CPU per request: utime+stime of all server processes over the h2load run / 2xx answers. ' +
      'PSS: /proc/PID/smaps_rollup summed over the server processes (nginx: master and workers); "idle" is after ' +
      'one request. POST /rpc calls server.health; in the load runs every proxy calls the same fixed-answer books ' +
      `server (bench/ceiling with the books stand-in's ${meta.books_answer_bytes ?? '?'}-byte answer to it), the ` +
      '2 MiB calls go to the books stand-in; nginx proxies without upstream keep-alive. ' +
      'Ceiling: bench/ceiling, fixed bytes for every "\\r\\n\\r\\n", no parsing. Floor: bench/floor, the ' +
      "panel's wire pattern towards the books server (probe connect and close, a fresh connection per call) " +
      'with no JSON work, the best any proxy with that pattern can do. ' +
      'Reproduce with `bench/run.sh`.',
    '',
  );
  return out.join('\n');
}

const table = markdown();
writeFileSync(args.markdown, table);
const plain = rows.map(({ values, target, ...r }) => ({ ...r, target: target?.text }));
mkdirSync(dirname(args.json), { recursive: true });
writeFileSync(args.json, JSON.stringify({ meta, rows: plain, records }, null, 1) + '\n');
process.stdout.write(table);
