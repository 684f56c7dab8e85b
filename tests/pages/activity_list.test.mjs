// The list behind the navbar's Activity, without a browser.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const store = loadModules(['escape', 'render', 'outcomes', 'activity_list'], { URLSearchParams });
const plain = (value) => JSON.parse(JSON.stringify(value));
const entry = (n, state = 'done') => ({ id: `e${n}`, method: 'collections.process', name: `c${n}`, state });

describe('the activity list', () => {
  test('newest first, at most 200: the oldest goes', () => {
    let list = [];
    for (let n = 1; n <= 201; n += 1) list = store.withStarted(list, entry(n));
    assert.equal(list.length, 200);
    assert.deepEqual([list[0].id, list[199].id], ['e201', 'e2']);
    assert.ok(list.every((e) => e.state === 'running'));
  });

  test('an outcome settles its own entry only; one already gone changes nothing', () => {
    const list = [entry(2, 'running'), entry(1, 'running')];
    assert.deepEqual(plain(store.withSettled(list, 'e1', { state: 'failed', message: '[-32004] gone' })),
      [entry(2, 'running'), { ...entry(1), state: 'failed', message: '[-32004] gone' }]);
    assert.deepEqual(plain(store.withSettled(list, 'e9', { state: 'done' })), plain(list));
    assert.equal(store.runningCount(list), 2);
  });

  test('at a page load what still runs was left by an earlier page: not waited for', () => {
    const list = [entry(3, 'running'), entry(2, 'failed'), entry(1, 'warning')];
    assert.deepEqual(plain(store.withEarlierPagesLeft(list)).map((e) => e.state), ['unwaited', 'failed', 'warning']);
    assert.equal(store.runningCount(store.withEarlierPagesLeft(list)), 0);
  });

  test('what storage holds is read leniently', () => {
    const good = entry(1);
    const cases = [
      [null, []], ['', []], ['not json', []], ['{"id":"x"}', []], ['null', []],
      [JSON.stringify([good, null, 7, { ...good, state: 'lost' }, { ...good, method: 3 }, { state: 'done' }]), [good]],
      [JSON.stringify(Array.from({ length: 250 }, (_, i) => entry(i))), Array.from({ length: 200 }, (_, i) => entry(i))],
    ];
    for (const [text, list] of cases) assert.deepEqual(plain(store.parseActivity(text)), list, String(text).slice(0, 40));
  });

  test('ids differ even within one millisecond', () => {
    const ids = new Set(Array.from({ length: 100 }, () => store.activityId(5)));
    assert.equal(ids.size, 100);
  });
});

describe('what an entry tells', () => {
  test('the object a call works on, and the page that shows it', () => {
    const cases = [
      ['collections.process', { name: 'field notes' }, undefined, { name: 'field notes', link: '/collections#collection=field+notes' }],
      ['collections.add', { path: '/srv/x' }, undefined, { name: '/srv/x', link: '/collections' }],
      ['collections.add', { path: '/srv/x' }, { name: 'x' }, { name: 'x', link: '/collections#collection=x' }],
      ['collections.scan', { gitUrl: 'https://git.example.org/a.git', pull: true }, { collections: [] },
        { name: 'https://git.example.org/a.git', link: '/collections' }],
      ['importservice.start', { request: { namespace: 'larkspire', git_url: 'u' } }, undefined, { name: 'larkspire', link: '/#library=larkspire' }],
      ['collections.exportToDir', { destination: '/out', path: '/src' }, undefined, { name: '/out', link: '/export' }],
      ['admin.logs.clear', {}, true, { name: null, link: '/health' }],
      ['books.export', { name: 'atlas' }, undefined, { name: 'atlas', link: '/methods#method=books.export' }],
      ['books.reindex', { force: true }, undefined, { name: null, link: '/methods#method=books.reindex' }],
      ['collections.putMetadata', null, undefined, { name: null, link: '/collections' }],
    ];
    for (const [method, params, result, object] of cases) {
      assert.deepEqual(plain(store.actionObject(method, params, result)), object, `${method} ${JSON.stringify(params)}`);
    }
  });

  test('the state and message of the outcome', () => {
    const long = 'x'.repeat(300);
    const cases = [
      [undefined, { message: '[-32004] Collection not found: a' }, { state: 'failed', message: '[-32004] Collection not found: a' }],
      [undefined, { message: 'Cancelled', cancelled: true }, { state: 'unwaited', message: 'Cancelled' }],
      [{ errors: ['disk full', 'x'], totalFiles: 3 }, null, { state: 'warning', message: '2 error(s): disk full', job: null }],
      [{ errors: [{ path: '/a' }] }, null, { state: 'warning', message: '1 error(s): {"path":"/a"}', job: null }],
      [{ job_id: 'import-1', status: 'queued' }, null, { state: 'done', message: 'job_id: import-1, status: queued', job: 'import-1' }],
      [{ job_id: 7 }, null, { state: 'done', message: 'job_id: 7', job: '7' }],
      [{ a: 1, b: 'two', c: true, d: 4, e: { f: 1 } }, null, { state: 'done', message: 'a: 1, b: two, c: true', job: null }],
      [{ nested: { a: 1 } }, null, { state: 'done', message: null, job: null }],
      [true, null, { state: 'done', message: null, job: null }],
      [[1, 2], null, { state: 'done', message: '2 item(s)', job: null }],
      [long, null, { state: 'done', message: `${'x'.repeat(159)}…`, job: null }],
      [{ errors: [] }, null, { state: 'done', message: null, job: null }],
      [{ status: 'skipped', reason: 'up to date' }, null, { state: 'warning', message: 'status: skipped, reason: up to date', job: null }],
      [{ status: 'failed' }, null, { state: 'failed', message: 'status: failed', job: null }],
      [{ status: 'failed', errors: ['x'] }, null, { state: 'failed', message: '1 error(s): x', job: null }],
      [{ status: 'queued', job_id: 'j' }, null, { state: 'done', message: 'status: queued, job_id: j', job: 'j' }],
    ];
    for (const [result, error, outcome] of cases) {
      assert.deepEqual(plain(store.settledOutcome(result, error)), outcome, JSON.stringify([result, error]).slice(0, 60));
    }
  });
});
