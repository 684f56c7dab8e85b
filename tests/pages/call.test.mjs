// The call's rules that need no browser: which methods only read, and how
// the tries of a server that cannot be reached space out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as turn } from 'node:timers/promises';
import { loadModules } from './lib/modules.mjs';

test('reads are the getters, the lists and four named methods; every other method writes', () => {
  const { isReadMethod } = loadModules(['call'], { document: { addEventListener() {} } });
  const reads = ['libraries.get', 'libraries.list', 'collections.get', 'collections.list', 'admin.logs.get',
    'books.getPages', 'books.getPage', 'books.getImage', 'books.getMetadata',
    'server.health', 'search.query', 'importservice.list_namespaces', 'rpc.discover'];
  const writes = ['collections.add', 'collections.scan', 'collections.process', 'collections.remove',
    'collections.exportToDir', 'admin.logs.clear', 'importservice.start', 'server.healthcheck', 'search.query.run',
    'importservice.list_namespaces_now', 'books.getPageCount', 'books.forget', 'get', 'list', '', undefined];
  for (const method of reads) assert.equal(isReadMethod(method), true, method);
  for (const method of writes) assert.equal(isReadMethod(method), false, String(method));
});

// Timers that run only when the test says, and a fetch that answers as told.
function standIns() {
  const pending = new Map();
  let next = 1;
  const calls = [];
  let answer = { error: { code: -32000, message: 'Backend unavailable' } };
  const events = [];
  const globals = {
    document: { addEventListener() {}, getElementById: () => null },
    window: { dispatchEvent: (event) => events.push(event.type) },
    Event: class { constructor(type) { this.type = type; } },
    AbortController,
    setTimeout: (run, ms) => { pending.set(next, { run, ms }); return next++; },
    clearTimeout: (id) => pending.delete(id),
    fetch: async (url, init) => {
      const { id, method } = JSON.parse(init.body);
      calls.push(method);
      return { json: async () => ({ jsonrpc: '2.0', id, ...answer }) };
    },
  };
  return { globals, pending, calls, events, answerWith: (value) => { answer = value; } };
}

test('tries of an unreachable books server wait 1 s, then twice as long each time up to 30 s, and start again after it answers', async () => {
  const { globals, pending, calls, events, answerWith } = standIns();
  const { rpc, nextRetryDelay } = loadModules(['call'], globals);
  // The one timer left once a call has settled is the next try.
  const nextTry = async () => {
    await turn();
    assert.equal(pending.size, 1);
    const [[id, timer]] = pending;
    pending.delete(id);
    timer.run();
    await turn();
    return timer.ms;
  };

  await assert.rejects(rpc('libraries.list', {}), (error) => error.unreachable === 'books');
  const waits = [];
  for (let i = 0; i < 7; i++) waits.push(await nextTry());
  assert.deepEqual(waits, [1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  assert.deepEqual(calls, ['libraries.list', ...Array(7).fill('server.health')], 'a try is a read that changes nothing');
  assert.deepEqual(events, []);

  answerWith({ result: { status: 'ok' } });
  await nextTry();
  assert.deepEqual(events, ['vorn:reconnected']);
  assert.equal(pending.size, 0, 'no more tries once it answers');

  answerWith({ error: { code: -32000, message: 'Backend unavailable' } });
  await assert.rejects(rpc('libraries.list', {}));
  assert.equal(await nextTry(), 1000, 'the next outage starts from 1 s again');

  assert.deepEqual([1000, 15000, 30000, 60000].map(nextRetryDelay), [2000, 30000, 30000, 30000]);
});

test('rpc, its counter at 100 and the read rule are all that the call makes global', () => {
  const { globals } = standIns();
  const { global, isReadMethod } = loadModules(['call'], globals);
  assert.deepEqual(Object.keys(global).filter((name) => !(name in globals)).sort(), ['_rpcId', 'isReadMethod', 'rpc']);
  assert.equal(global._rpcId, 100);
  assert.equal(global.isReadMethod, isReadMethod);
});

test('the global rpc tells the page when a call that may change something starts and ends; a read is not told', async () => {
  const { globals, answerWith } = standIns();
  const told = [];
  globals.window.dispatchEvent = (event) => told.push({ type: event.type, record: event.detail, seen: { ...event.detail } });
  globals.CustomEvent = class { constructor(type, init) { this.type = type; this.detail = init.detail; } };
  const { global } = loadModules(['call'], globals);

  answerWith({ result: { ok: 1 } });
  await global.rpc('collections.list', {});
  assert.deepEqual(told, [], 'a read');
  assert.deepEqual(await global.rpc('collections.remove', { name: 'a' }), { ok: 1 });
  answerWith({ error: { code: -32004, message: 'gone', data: { tried: 1 } } });
  const failure = await global.rpc('collections.remove', { name: 'b' }).catch((error) => error);
  assert.equal(failure.message, '[-32004] gone');
  assert.deepEqual(failure.rpcError, { code: -32004, message: 'gone', data: { tried: 1 } }, 'the error as the server sent it');

  assert.deepEqual(told.map((t) => [t.type, t.seen]), [
    ['vorn:action-start', { method: 'collections.remove', params: { name: 'a' } }],
    ['vorn:action-end', { method: 'collections.remove', params: { name: 'a' }, result: { ok: 1 } }],
    ['vorn:action-start', { method: 'collections.remove', params: { name: 'b' } }],
    ['vorn:action-end', { method: 'collections.remove', params: { name: 'b' }, error: failure }],
  ]);
  assert.equal(told[0].record, told[1].record, 'one record per call, from its start to its end');
  assert.notEqual(told[1].record, told[2].record);
});

test('what a call is given past its params reaches the call as it is, told or not', async () => {
  const { globals } = standIns();
  globals.CustomEvent = class { constructor(type, init) { this.type = type; this.detail = init.detail; } };
  const { toldAsAction } = loadModules(['call'], globals);
  const given = [];
  const rpc = toldAsAction(async (...args) => { given.push(args); return 'answer'; });
  const options = { touches: () => {} };
  assert.equal(await rpc('collections.remove', { name: 'a' }, options), 'answer');
  assert.equal(await rpc('collections.list'), 'answer');
  assert.equal(given[0][2], options);
  assert.deepEqual(given.map((args) => [args[0], args.length]), [['collections.remove', 3], ['collections.list', 2]]);
});

test('a queue lets `limit` calls out and hands each turn on in the order the calls asked', async () => {
  const { callQueue } = loadModules(['call'], standIns().globals);
  const queue = callQueue(2);
  const out = [];
  for (const n of [1, 2, 3, 4, 5]) queue.take().then(() => out.push(n));
  await turn();
  assert.deepEqual(out, [1, 2]);
  queue.give();
  await turn();
  assert.deepEqual(out, [1, 2, 3]);
  queue.give();
  queue.give();
  await turn();
  assert.deepEqual(out, [1, 2, 3, 4, 5]);
  // Two turns given back with nobody waiting are free for the next two.
  queue.give();
  queue.give();
  const later = [];
  for (const n of [6, 7, 8]) queue.take().then(() => later.push(n));
  await turn();
  assert.deepEqual(later, [6, 7]);
});

// A fetch that answers each call only when the test says.
function heldFetch(globals) {
  const held = [];
  globals.fetch = (url, init) => new Promise((resolve) => {
    const { id, method, params } = JSON.parse(init.body);
    held.push({ method, params, answer: (result) => resolve({ json: async () => ({ jsonrpc: '2.0', id, result }) }) });
  });
  return held;
}

test('rpc keeps at most 6 calls out; the rest go out in the order they were made, as answers come', async () => {
  const { globals } = standIns();
  const held = heldFetch(globals);
  const { rpc } = loadModules(['call'], globals);
  const results = Array.from({ length: 9 }, (_, n) => rpc('libraries.get', { name: `lib${n}` }));
  await turn();
  const names = () => held.map((call) => call.params.name);
  assert.deepEqual(names(), ['lib0', 'lib1', 'lib2', 'lib3', 'lib4', 'lib5']);
  held[2].answer('two');
  assert.equal(await results[2], 'two');
  await turn();
  assert.deepEqual(names().slice(6), ['lib6']);
  held[0].answer('zero');
  held[1].answer('one');
  await Promise.all([results[0], results[1]]);
  await turn();
  assert.deepEqual(names().slice(6), ['lib6', 'lib7', 'lib8']);
});

// Presses a button of the notice about call `id`, as the page's click would.
function pressNotice(clicks, id, action) {
  const notice = { dataset: { call: String(id) } };
  const button = { dataset: { action }, closest: () => notice };
  for (const click of clicks) click({ target: { closest: () => button } });
}

test('a write left unanswered offers no Retry; Stop waiting gives it up without sending it again, and what it touched is read twice', async () => {
  const { globals, pending } = standIns();
  const clicks = [];
  globals.document = { addEventListener: (type, listener) => type === 'click' && clicks.push(listener), getElementById: () => null };
  const held = heldFetch(globals);
  const { rpc } = loadModules(['call'], globals);
  let reads = 0;
  const write = rpc('collections.remove', { name: 'a' }, { touches: () => { reads += 1; } });
  await turn();
  const [[slowId, slow]] = [...pending].filter(([, timer]) => timer.ms === 10000);
  pending.delete(slowId);
  slow.run();

  pressNotice(clicks, 1, 'retry-call');
  pressNotice(clicks, 1, 'cancel-call');
  await turn();
  assert.equal(held.length, 1, 'Retry and Cancel do nothing to a write');

  pressNotice(clicks, 1, 'stop-call');
  await assert.rejects(write, (error) => error.cancelled === true && /may still carry it out/.test(error.message));
  const [[soonId, soon]] = [...pending].filter(([, timer]) => timer.ms === 0);
  pending.delete(soonId);
  soon.run();
  assert.equal(reads, 1, 'read again once given up');
  held[0].answer({ removed: true });
  await turn();
  await turn();
  assert.equal(reads, 2, 'and again once it is answered');
  assert.equal(held.length, 1, 'sent once');
});
