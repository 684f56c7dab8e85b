// Which texts name a Git repository, before any call is made.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { gitUrlProblem } = loadModules(['fields'], { URL });

test('https, http, ssh, git and file URLs, user@host:path and absolute paths are Git URLs', () => {
  const accepted = [
    'https://git.example.com/org/repo.git', 'http://git.example.com/repo', 'https://git.example.com:8443/r.git',
    'ssh://git@git.example.com/org/repo.git', 'ssh://git.example.com:2222/repo', 'git://git.example.com/repo.git',
    'file:///srv/git/repo.git', 'git@git.example.com:org/repo.git', 'deploy@10.0.0.2:repos/a', '/srv/git/repo.git',
    '/srv/my repos/a', '  https://git.example.com/org/spaced.git  ',
  ];
  for (const value of accepted) assert.equal(gitUrlProblem(value), null, value);
});

test('anything else is refused with the reason', () => {
  const refused = [
    '', '   ', 'not a url', 'org/repo.git', './repo', '~/repo', 'C:\\repo', 'ftp://git.example.com/r.git',
    'javascript:alert(1)', 'https://', 'file:///', 'https://git.example.com/a b.git', 'git@git.example.com',
    'git@git.example.com:', '@host:path', 'user@:path', 'git.example.com:org/repo.git',
  ];
  for (const value of refused) assert.match(gitUrlProblem(value) ?? '', /^Not a Git URL: /, JSON.stringify(value));
});
