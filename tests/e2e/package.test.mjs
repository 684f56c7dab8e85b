// Installing the program: `cmake --install` into a prefix, and the Debian
// package that the README's "Installing" block makes in a fresh clone of the
// source, unpacked with dpkg-deb and run there against the books stand-in and
// through the README's trial with its bridge. The version, the manual page
// and the files must all agree with the source tree.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { BIN_DIR, Proc, freePort, request, runToEnd, tempDir, uiSocketOf, waitForSocket } from './lib/panel.mjs';
import { rpc, startStandin } from './lib/books_standin.mjs';

const SOURCE = process.env.VORN_SOURCE_DIR ?? '.';
const PROJECT_VERSION = /project\(vorn_books_ui VERSION (\S+)/.exec(
  readFileSync(join(SOURCE, 'CMakeLists.txt'), 'utf8'),
)[1];
const DOC = 'share/doc/vorn-books-ui';
const README = readFileSync(join(SOURCE, 'README.md'), 'utf8');

const run = (bin, args, opts = {}) =>
  execFileSync(bin, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });

// Every file below `dir`, as paths relative to it, sorted.
function filesUnder(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => !entry.isDirectory())
    .map((entry) => relative(dir, join(entry.path, entry.name)))
    .sort();
}

// What both the install rules and the package must hold below their prefix.
function expectedFiles() {
  const docs = filesUnder(join(SOURCE, 'docs')).map((f) => `${DOC}/docs/${f}`);
  return ['bin/vorn_books_bridge', 'bin/vorn_books_ui', `${DOC}/README.md`, ...docs,
    'share/man/man1/vorn_books_bridge.1', 'share/man/man1/vorn_books_ui.1'].sort();
}

// The README's "Installing" section and its `sh` blocks: the package block
// and the trial block, each as its lines.
const INSTALLING = README.split('\n## Installing\n')[1].split('\n## ')[0];
const [PACKAGE_BLOCK, TRIAL_BLOCK] = [...INSTALLING.matchAll(/^```sh\n([\s\S]*?)^```$/gm)].map((m) =>
  m[1].trimEnd().split('\n'));
// The block's last line installs the package it made; the rest is run as it stands.
const INSTALL_LINE = /^(.*)apt-get install (\.\/build\/package\/vorn-books-ui_\*\.deb)\b/;

// A clone of the source as it stands (HEAD with the uncommitted changes of
// its tracked files), without node_modules or a build tree.
function cloneSource(dir) {
  const head = run('git', ['-C', SOURCE, 'rev-parse', 'HEAD']).trim();
  const commit = run('git', ['-C', SOURCE, 'stash', 'create']).trim() || head;
  run('git', ['clone', '--quiet', '--no-checkout', SOURCE, dir]);
  run('git', ['-C', dir, 'checkout', '--quiet', '--detach', commit]);
}

// The environment the README's blocks run in: this one without the test
// harness's variables, the build at most 4 jobs wide beside the other tests,
// and npm taking the packages from its cache where it holds them.
function blockEnv(extra = {}) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('VORN_')));
  return { ...env, CMAKE_BUILD_PARALLEL_LEVEL: '4', npm_config_prefer_offline: 'true', ...extra };
}

describe('cmake --install', () => {
  let prefix;
  before(() => {
    prefix = tempDir('vinst');
    run('cmake', ['--install', BIN_DIR, '--prefix', prefix]);
  });
  after(() => rmSync(prefix, { recursive: true, force: true }));

  test('installs the panel and the bridge, their manual pages, the README and docs/, and nothing else', () => {
    assert.deepEqual(filesUnder(prefix), expectedFiles());
    assert.deepEqual(readFileSync(join(prefix, DOC, 'README.md')), readFileSync(join(SOURCE, 'README.md')));
    assert.equal(run(join(prefix, 'bin/vorn_books_ui'), ['--version']), `vorn_books_ui ${PROJECT_VERSION}\n`);
    assert.equal(run(join(prefix, 'bin/vorn_books_bridge'), ['--version']), `vorn_books_bridge ${PROJECT_VERSION}\n`);
  });
});

// Retries `fetchIt` until it answers 200 while `proc` runs: the trial starts
// its processes in the background, in no set order.
async function untilAnswered(fetchIt, proc, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const answer = await fetchIt().catch(() => null);
    if (answer?.ok) return answer;
    await answer?.body?.cancel();
    if (proc.child.exitCode !== null || Date.now() > deadline) {
      throw new Error(`no answer through the bridge: ${proc.stderr}${proc.stdout}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('the README\'s Installing block', () => {
  test('ends in the line that installs the package, which needs no sudo in a root shell', () => {
    const [, prefix] = INSTALL_LINE.exec(PACKAGE_BLOCK.at(-1)) ?? [];
    assert.notEqual(prefix, undefined, PACKAGE_BLOCK.at(-1));
    // The same prefix before a command that is always there: a shell without
    // sudo on its PATH runs it plainly, one with sudo runs it through sudo.
    const fakeSudo = tempDir('vsudo');
    try {
      writeFileSync(join(fakeSudo, 'sudo'), '#!/bin/sh\necho through sudo\n"$@"\n', { mode: 0o755 });
      for (const [path, output] of [['/nonexistent', 'ran\n'], [fakeSudo, 'through sudo\nran\n']]) {
        const ran = spawnSync('/bin/bash', ['-c', `${prefix}echo ran`], { encoding: 'utf8', env: { PATH: path } });
        assert.deepEqual([ran.status, ran.stdout], [0, output], `PATH=${path}: ${ran.stderr}`);
      }
    } finally {
      rmSync(fakeSudo, { recursive: true, force: true });
    }
  });
});

describe('the Debian package', () => {
  let work;
  let clone;
  let built; // the output of the README's block
  let deb;
  let root; // the unpacked package
  before(() => {
    work = tempDir('vdeb');
    clone = join(work, 'clone');
    root = join(work, 'root');
    cloneSource(clone);
    const install = INSTALL_LINE.exec(PACKAGE_BLOCK.at(-1));
    assert.ok(install, PACKAGE_BLOCK.at(-1));
    const script = [...PACKAGE_BLOCK.slice(0, -1), `dpkg-deb -x ${install[2]} "$UNPACK_ROOT"`].join('\n');
    const result = spawnSync('bash', ['-e', '-c', script], {
      cwd: clone,
      encoding: 'utf8',
      env: blockEnv({ UNPACK_ROOT: root }),
      maxBuffer: 64 << 20,
      timeout: 480000,
    });
    built = `${result.stdout}${result.stderr}`;
    assert.equal(result.status, 0, built);
    const arch = run('dpkg', ['--print-architecture']).trim();
    deb = join(clone, 'build/package', `vorn-books-ui_${PROJECT_VERSION}_${arch}.deb`);
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  test('is made by the README\'s block in a fresh clone, without warnings, tests or benchmarks', () => {
    assert.ok(existsSync(deb), deb);
    assert.doesNotMatch(built, /warning:/);
    const tree = join(clone, 'build');
    assert.ok(existsSync(join(tree, 'tools/books_standin/books_standin')), 'the books stand-in for a trial');
    for (const dir of ['tests', 'bench', 'tools/tanir_standin']) assert.equal(existsSync(join(tree, dir)), false, dir);
  });

  // The control fields as `dpkg-deb -I` shows them: " Name: value", continued
  // on lines that begin with two spaces.
  function control() {
    const fields = new Map();
    let last = null;
    for (const line of run('dpkg-deb', ['-I', deb]).split('\n')) {
      const start = /^ ([A-Z][\w-]*): (.*)$/.exec(line);
      if (start) fields.set((last = start[1]), start[2]);
      else if (last && line.startsWith('  ')) fields.set(last, `${fields.get(last)}\n${line.slice(2)}`);
    }
    return fields;
  }

  test('names the package, its version, maintainer, description and computed dependencies', () => {
    const fields = control();
    assert.equal(fields.get('Package'), 'vorn-books-ui');
    assert.equal(fields.get('Version'), PROJECT_VERSION);
    assert.equal(fields.get('Architecture'), run('dpkg', ['--print-architecture']).trim());
    assert.match(fields.get('Maintainer'), /^\S.* <[^\s@<>]+@[^\s@<>]+>$/);
    assert.match(fields.get('Installed-Size'), /^\d+$/);
    const [summary, ...long] = fields.get('Description').split('\n');
    assert.match(summary, /Vorn Books/);
    assert.ok(long.join(' ').includes('Unix socket'), 'a long description');
    for (const line of long) assert.ok(line.length < 80, line);
    // dpkg-shlibdeps read these from the binary: libc and the C++ runtime at least.
    const depends = fields.get('Depends').split(', ').map((d) => d.split(' ')[0]);
    for (const lib of ['libc6', 'libstdc++6']) assert.ok(depends.includes(lib), fields.get('Depends'));
    assert.match(fields.get('Depends'), /(^|, )libc6 \(>= [\d.]+\)/);
  });

  test('holds the files that cmake --install installs, below /usr, and the README as it stands', () => {
    assert.deepEqual(filesUnder(join(root, 'usr')), expectedFiles());
    assert.deepEqual(readdirSync(root), ['usr']);
    assert.equal(readFileSync(join(root, 'usr', DOC, 'README.md'), 'utf8'), README);
  });

  test('runs the README\'s trial: the build tree\'s books stand-in, serve with local assets and the bridge', async () => {
    const bridged = TRIAL_BLOCK.join('\n');
    assert.match(bridged, /^vorn_books_bridge$/m);
    const port = await freePort();
    const home = tempDir('vtr');
    const trial = new Proc('bash', ['-e', '-c', bridged.replace(/^vorn_books_bridge$/m, `vorn_books_bridge --port ${port}`)], {
      cwd: clone,
      detached: true,
      env: { PATH: `${join(root, 'usr/bin')}:${process.env.PATH}`, HOME: home, NO_COLOR: '1' },
    });
    try {
      const open = /^Open (http:\/\/127\.0\.0\.1:\d+\/)\?token=([\w-]+)$/m;
      await trial.waitForOutput(open);
      const [, base, token] = open.exec(trial.stdout);
      const headers = { authorization: `Bearer ${token}` };
      const page = await untilAnswered(() => fetch(base, { headers }), trial);
      assert.match(await page.text(), /<link href="\/npm\/bootstrap@5\.3\.3\/dist\/css\/bootstrap\.min\.css"/);
      const call = { jsonrpc: '2.0', id: 3, method: 'libraries.list', params: {} };
      const answer = await untilAnswered(() => fetch(`${base}rpc`, {
        method: 'POST', headers: { ...headers, 'content-type': 'application/json' }, body: JSON.stringify(call),
      }), trial);
      const json = await answer.json();
      assert.equal(json.id, 3);
      assert.ok(json.result?.libraries?.length > 0, JSON.stringify(json));
      assert.equal((await fetch(base)).status, 401, 'without the token');
    } finally {
      try {
        process.kill(-trial.child.pid, 'SIGKILL'); // bash and the three processes it started
      } catch {
        // all of them had ended
      }
      await trial.exited;
      rmSync(home, { recursive: true, force: true });
    }
  });

  test('the unpacked program prints the package version', async () => {
    const { code, stdout } = await runToEnd(join(root, 'usr/bin/vorn_books_ui'), ['--version']);
    assert.equal(code, 0);
    assert.equal(stdout, `vorn_books_ui ${control().get('Version')}\n`);
  });

  test('the unpacked program serves a page and forwards a call to the books stand-in', async () => {
    const home = tempDir('vdh');
    const books = await startStandin({ socket: join(home, 'books.sock') });
    const panel = new Proc(join(root, 'usr/bin/vorn_books_ui'), ['serve', '--socket', books.socket], {
      env: { PATH: process.env.PATH, HOME: home, NO_COLOR: '1' },
    });
    try {
      await waitForSocket(uiSocketOf(home));
      const page = await request(uiSocketOf(home), { path: '/health' });
      assert.equal(page.status, 200);
      assert.match(page.headers['content-type'], /^text\/html/);
      assert.match(page.body.toString('utf8'), /<html[\s>]/);

      const call = { jsonrpc: '2.0', id: 41, method: 'libraries.list', params: {} };
      const direct = await rpc(books.socket, { ...call, id: 1 });
      const proxied = await rpc(uiSocketOf(home), call);
      assert.equal(proxied.status, 200);
      assert.equal(proxied.json.id, 41);
      assert.ok(proxied.json.result?.libraries?.length > 0, JSON.stringify(proxied.json));
      assert.deepEqual(proxied.json.result, direct.json.result);
      assert.equal((await panel.interrupt()).code, 0);
    } finally {
      panel.kill();
      await books.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });

  test('the bridge\'s manual page has its sections, every option of its --help and the version', async () => {
    const bin = join(root, 'usr/bin/vorn_books_bridge');
    const shown = spawnSync('man', ['--warnings', '-l', join(root, 'usr/share/man/man1/vorn_books_bridge.1')], {
      encoding: 'utf8',
      env: { ...process.env, MANWIDTH: '80', MAN_KEEP_FORMATTING: '', LC_ALL: 'C.UTF-8' },
    });
    assert.equal(shown.status, 0, shown.stderr);
    assert.equal(shown.stderr, '', 'man warns');
    const page = shown.stdout.replace(/.\x08/g, '');
    const headings = page.split('\n').filter((line) => /^[A-Z][A-Z ]+$/.test(line));
    assert.deepEqual(headings, ['NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'FILES', 'EXAMPLES', 'SEE ALSO']);
    const help = (await runToEnd(bin, ['--help'])).stdout;
    const options = [...help.matchAll(/^ {2}(-\S+|--\S+)/gm)].map((m) => m[1]);
    assert.ok(options.length >= 4, help);
    for (const option of options) assert.ok(page.includes(option), option);
    assert.match(page.trimEnd().split('\n').at(-1), new RegExp(`^vorn_books_bridge ${PROJECT_VERSION.replaceAll('.', '\\.')} `));
  });

  describe('its manual page', () => {
    let page; // as man shows it, 80 columns
    let sections;
    before(() => {
      const shown = spawnSync('man', ['--warnings', '-l', join(root, 'usr/share/man/man1/vorn_books_ui.1')], {
        encoding: 'utf8',
        env: { ...process.env, MANWIDTH: '80', MAN_KEEP_FORMATTING: '', LC_ALL: 'C.UTF-8' },
      });
      assert.equal(shown.status, 0, shown.stderr);
      assert.equal(shown.stderr, '', 'man warns');
      page = shown.stdout.replace(/.\x08/g, '');
      sections = new Map();
      let name = null;
      for (const line of page.split('\n').slice(1, -2)) {
        if (/^[A-Z][A-Z ]+$/.test(line)) sections.set((name = line), '');
        else if (name) sections.set(name, `${sections.get(name)}${line}\n`);
      }
    });

    test('groff finds nothing to warn about', () => {
      const checked = spawnSync('groff', ['-ww', '-z', '-K', 'utf8', '-man', join(root, 'usr/share/man/man1/vorn_books_ui.1')], {
        encoding: 'utf8',
      });
      assert.equal(checked.status, 0);
      assert.equal(checked.stderr, '');
    });

    test('has the usual sections, in order, and the version in its footer', () => {
      const order = ['NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'COMMANDS', 'EXIT STATUS', 'ENVIRONMENT',
        'FILES', 'EXAMPLES', 'SEE ALSO'];
      assert.deepEqual([...sections.keys()], order);
      assert.match(sections.get('NAME'), /^ +vorn_books_ui +- +\S/);
      assert.match(page.trimEnd().split('\n').at(-1), new RegExp(`^vorn_books_ui ${PROJECT_VERSION.replaceAll('.', '\\.')} `));
    });

    test('lists every subcommand with its help text and options as --help shows them', async () => {
      const bin = join(root, 'usr/bin/vorn_books_ui');
      const top = (await runToEnd(bin, ['--help'])).stdout;
      const names = [...top.split('Subcommands:\n')[1].matchAll(/^ {2}(\S+) +(\S.*)$/gm)].map((m) => [m[1], m[2]]);
      assert.ok(names.length >= 6, top);
      const commands = sections.get('COMMANDS').replace(/\s+/g, ' ');
      const synopsis = sections.get('SYNOPSIS');
      for (const [name, about] of names) {
        const help = (await runToEnd(bin, [name, '--help'])).stdout;
        const usage = /^Usage: (.*)$/m.exec(help)[1];
        assert.ok(synopsis.includes(usage), `${usage} in the synopsis`);
        assert.ok(commands.includes(`${usage.replace('vorn_books_ui ', '')}: ${about}`), `${name}: ${about}`);
        const options = [...help.matchAll(/^ {2}(-\S+|--\S+)/gm)].map((m) => m[1]);
        for (const option of options) assert.ok(commands.includes(option), `${name} ${option}`);
      }
      assert.match(commands, /--socket SOCKET \(Env:VORN_BOOKS_SOCKET\) Vorn Books server Unix socket path/);
      assert.match(commands, /-n,--lines LINES=100 Number of log lines to fetch/);
    });

    test('says how to run without tanir and that a host without internet needs --assets local', async () => {
      const help = (await runToEnd(join(root, 'usr/bin/vorn_books_ui'), ['--help'])).stdout;
      const [, internal] = /^ {2}serve +.*\((.*)\)$/m.exec(help);
      const description = sections.get('DESCRIPTION').replace(/\s+/g, ' ');
      for (const text of ['vorn_books_ui serve', `"${internal}"`, 'serve --assets local', 'public CDN']) {
        assert.ok(description.includes(text), text);
      }
      assert.ok(INSTALLING.replace(/\s+/g, ' ').includes(`"${internal}"`), 'the README quotes it too');
    });

    test('describes every variable the README lists and the three sockets', () => {
      const readme = readFileSync(join(SOURCE, 'README.md'), 'utf8');
      const table = readme.split('## Environment\n')[1].split('\n## ')[0];
      const variables = [...table.matchAll(/^\| (.+?) \|/gm)].flatMap((m) => [...m[1].matchAll(/`(\w+)`/g)].map((v) => v[1]));
      assert.ok(variables.length >= 6, table);
      const environment = sections.get('ENVIRONMENT');
      for (const variable of variables) assert.match(environment, new RegExp(`^ {7}(.*\\b)?${variable}\\b`, 'm'), variable);

      const files = sections.get('FILES').replace(/\s+/g, ' ');
      for (const socket of ['vorn_books_ui.sock', 'vorn_books_server.sock', 'tanir_server.sock']) {
        assert.ok(files.includes(`$HOME/vorn/var/sockets/${socket}`), socket);
      }
    });

    test('gives the curl and bridge examples and the exit statuses', () => {
      const examples = sections.get('EXAMPLES');
      assert.match(examples, /curl --unix-socket ~\/vorn\/var\/sockets\/vorn_books_ui\.sock http:\/\/localhost\/openrpc\.json/);
      assert.match(examples, /http:\/\/localhost\/rpc/);
      assert.match(examples, /^ +vorn_books_bridge$/m);
      const joined = examples.replace(/ *\\\n */g, ' ');
      for (const line of TRIAL_BLOCK) assert.ok(joined.includes(line), `${line} in the examples`);
      const status = sections.get('EXIT STATUS');
      for (const code of ['0', '1', '2']) assert.match(status, new RegExp(`^ {7}${code} {6}\\S`, 'm'), code);
    });
  });
});
