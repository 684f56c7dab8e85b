// The renderer of results whose shape the panel does not know.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { renderValue } = loadModules(['escape', 'render']);
const DASH = '<span class="text-muted">—</span>';
const NONE = '<span class="text-muted">none</span>';
// Every text from the books server stands in an isolate of its own.
const bdi = (html) => `<bdi>${html}</bdi>`;

test('plain values: empty ones as a dash, the rest as escaped, isolated text', () => {
  const cases = [[null, DASH], [undefined, DASH], ['', DASH], [0, bdi('0')], [false, bdi('false')], ['a<b>', bdi('a&lt;b&gt;')]];
  for (const [value, html] of cases) assert.equal(renderValue(value), html, String(value));
});

test('members are labelled from their names, lists are items, an array member is counted', () => {
  assert.equal(renderValue({ jobId: 7, page_count: 2, 'dry-run': true }),
    `<dl class="row mb-0"><dt class="col-sm-4">${bdi('Job id')}</dt><dd class="col-sm-8 mb-1">${bdi('7')}</dd>`
    + `<dt class="col-sm-4">${bdi('Page count')}</dt><dd class="col-sm-8 mb-1">${bdi('2')}</dd>`
    + `<dt class="col-sm-4">${bdi('Dry run')}</dt><dd class="col-sm-8 mb-1">${bdi('true')}</dd></dl>`);
  assert.equal(renderValue({ errors: ['a', null] }),
    `<dl class="row mb-0"><dt class="col-sm-4">${bdi('Errors')} (2)</dt><dd class="col-sm-8 mb-1">`
    + `<ul class="mb-0 ps-3"><li>${bdi('a')}</li><li>${DASH}</li></ul></dd></dl>`);
  assert.equal(renderValue([]), NONE);
  assert.equal(renderValue({}), NONE);
});

test('past six levels the rest is JSON text', () => {
  const deep = { a: { b: { c: { d: { e: { f: { g: '<x>' } } } } } } };
  const html = renderValue(deep);
  assert.equal((html.match(/<dl /g) ?? []).length, 6);
  assert.ok(html.includes(`<code>${bdi('{&quot;g&quot;:&quot;&lt;x&gt;&quot;}')}</code>`), html);
});

test('every text is escaped, names and values alike, and nothing throws', () => {
  const html = renderValue({ '<img src=x onerror=alert(1)>': ['<script>', { '"q"': "'v'" }] });
  assert.doesNotMatch(html, /<img|<script|"q"|'v'/);
  const cyclic = { name: 'loop' };
  cyclic.self = cyclic;
  assert.doesNotThrow(() => renderValue(cyclic));
  assert.equal(renderValue(cyclic), bdi('[object Object]'));
});
