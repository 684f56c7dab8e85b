// The tables of bench/bridge.sh from its raw runs (tab-separated: test, conns,
// relay, round, requests/s, relay CPU µs per request, steal %, attempt):
// medians per relay and the medians of the per-round ratios of the bridge
// over each socat.
import { readFileSync } from 'node:fs';

const [file, commit, rounds, seconds, maxSteal, cores, load] = process.argv.slice(2);
const runs = readFileSync(file, 'utf8').trim().split('\n').map((line) => {
  const [test, conns, relay, round, rate, cpu, steal, attempt] = line.split('\t');
  return {
    test, conns: Number(conns), relay, round: Number(round), rate: Number(rate), cpu: Number(cpu), steal: Number(steal), attempt,
  };
});

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const value = (key, test, conns, relay, round) =>
  runs.find((r) => r.test === test && r.conns === conns && r.relay === relay && r.round === round)?.[key];

const lines = [
  '# vorn_books_bridge beside socat',
  '',
  `Commit ${commit}, ${new Date().toISOString().slice(0, 10)}; \`bench/bridge.sh\`: ${rounds} interleaved rounds of`,
  `${seconds} s h2load --h1 runs per cell, the order of the relays turned each round; cores:`,
  `${cores}. All relay to the same panel (\`serve\` in front of the books stand-in, \`libraries.list\` for /rpc).`,
  `Runs with more than ${maxSteal}% CPU steal were repeated once. Load average of the machine (1 minute) at`,
  `the start and the end: ${load}; other processes than these may have run on the same cores.`,
  '',
  '"socat" is `socat TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,fork UNIX-CONNECT:SOCK` as the README had it;',
  '"socat nodelay" adds `,nodelay` (TCP_NODELAY). Medians, and the bridge\'s figure over each socat\'s as the',
  'median of the per-round ratios (the least favourable round in brackets).',
];
const table = (key, title, unit, better) => {
  lines.push('', `${title}:`, '', `| test | connections | bridge | socat | socat nodelay | bridge/socat | bridge/socat nodelay |`,
    '|---|---|---|---|---|---|---|');
  for (const test of ['page', 'rpc']) {
    for (const conns of [1, 16]) {
      const of = (relay) => median(runs.filter((r) => r.test === test && r.conns === conns && r.relay === relay).map((r) => r[key]));
      const against = (relay) => {
        const ratios = [];
        for (let round = 1; round <= Number(rounds); round += 1) {
          const b = value(key, test, conns, 'bridge', round);
          const s = value(key, test, conns, relay, round);
          if (b && s) ratios.push(b / s);
        }
        if (ratios.length === 0) return 'n/a (no CPU time counted)';
        const worst = better === 'higher' ? Math.min(...ratios) : Math.max(...ratios);
        return `${median(ratios).toFixed(2)}× (${worst.toFixed(2)}×)`;
      };
      const name = test === 'page' ? 'GET /' : 'POST /rpc';
      const shown = (relay) => `${of(relay).toFixed(unit)}`;
      lines.push(`| ${name} | ${conns} | ${shown('bridge')} | ${shown('socat')} | ${shown('socat_nodelay')} | ` +
        `${against('socat')} | ${against('socat_nodelay')} |`);
    }
  }
};
table('rate', 'Requests per second (higher is better)', 0, 'higher');
table('cpu', 'The relay\'s CPU time per request, µs (lower is better)', 1, 'lower');
lines.push('', '## Runs', '', '| test | connections | relay | round | requests/s | CPU µs per request | steal % | attempt |',
  '|---|---|---|---|---|---|---|---|');
for (const r of runs) {
  lines.push(`| ${r.test} | ${r.conns} | ${r.relay} | ${r.round} | ${r.rate.toFixed(0)} | ${r.cpu} | ${r.steal} | ${r.attempt} |`);
}
console.log(lines.join('\n'));
