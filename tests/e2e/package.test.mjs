// Installing the program: `cmake --install` into a prefix, and the Debian
// package that `cpack -G DEB` makes from the build tree, unpacked with
// dpkg-deb and run there against the books stand-in. The version, the manual
// page and the files must all agree with the source tree.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { join, relative } from 'node:path';
import { BIN_DIR, Proc, request, runToEnd, tempDir, uiSocketOf, waitForSocket } from './lib/panel.mjs';
import { rpc, startStandin } from './lib/books_standin.mjs';

const SOURCE = process.env.VORN_SOURCE_DIR ?? '.';
const PROJECT_VERSION = /project\(vorn_books_ui VERSION (\S+)/.exec(
  readFileSync(join(SOURCE, 'CMakeLists.txt'), 'utf8'),
)[1];
const DOC = 'share/doc/vorn-books-ui';

const run = (bin, args) => execFileSync(bin, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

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
  return ['bin/vorn_books_ui', `${DOC}/README.md`, ...docs, 'share/man/man1/vorn_books_ui.1'].sort();
}

describe('cmake --install', () => {
  let prefix;
  before(() => {
    prefix = tempDir('vinst');
    run('cmake', ['--install', BIN_DIR, '--prefix', prefix]);
  });
  after(() => rmSync(prefix, { recursive: true, force: true }));

  test('installs the program, its manual page, the README and docs/, and nothing else', () => {
    assert.deepEqual(filesUnder(prefix), expectedFiles());
    assert.deepEqual(readFileSync(join(prefix, DOC, 'README.md')), readFileSync(join(SOURCE, 'README.md')));
    assert.equal(run(join(prefix, 'bin/vorn_books_ui'), ['--version']), `vorn_books_ui ${PROJECT_VERSION}\n`);
  });
});

describe('the Debian package', () => {
  let work;
  let deb;
  let root; // the unpacked package
  before(() => {
    work = tempDir('vdeb');
    run('cpack', ['-G', 'DEB', '--config', join(BIN_DIR, 'CPackConfig.cmake'), '-B', work]);
    const arch = run('dpkg', ['--print-architecture']).trim();
    deb = join(work, `vorn-books-ui_${PROJECT_VERSION}_${arch}.deb`);
    root = join(work, 'root');
    run('dpkg-deb', ['-x', deb, root]);
  });
  after(() => rmSync(work, { recursive: true, force: true }));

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

  test('holds the files that cmake --install installs, below /usr', () => {
    assert.deepEqual(filesUnder(join(root, 'usr')), expectedFiles());
    assert.deepEqual(readdirSync(root), ['usr']);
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
      assert.match(examples, /socat TCP-LISTEN:8080,bind=127\.0\.0\.1/);
      const status = sections.get('EXIT STATUS');
      for (const code of ['0', '1', '2']) assert.match(status, new RegExp(`^ {7}${code} {6}\\S`, 'm'), code);
    });
  });
});
