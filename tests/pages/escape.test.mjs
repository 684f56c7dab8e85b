// The one escaping helper, on the texts that could add markup or leave an attribute.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { escapeHtml } = loadModules(['escape']);

test('markup, quotes and ampersands are escaped; other text is kept', () => {
  const cases = [
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;'],
    ['" onmouseover="x', '&quot; onmouseover=&quot;x'],
    ["it's", 'it&#39;s'],
    ['&amp;', '&amp;amp;'],
    ['Ünïcode — ✓ 日本', 'Ünïcode — ✓ 日本'],
    ['', ''],
  ];
  for (const [text, escaped] of cases) assert.equal(escapeHtml(text), escaped, text);
});

test('values that are not text are written as text; null and undefined as nothing', () => {
  const cases = [[0, '0'], [false, 'false'], [12.5, '12.5'], [['a', '<b>'], 'a,&lt;b&gt;'], [null, ''], [undefined, '']];
  for (const [value, escaped] of cases) assert.equal(escapeHtml(value), escaped, String(value));
});

test('what it gives stays inside a quoted attribute and an element, whatever the input', () => {
  const hostile = Array.from({ length: 128 }, (_, code) => String.fromCharCode(code)).join('');
  const escaped = escapeHtml(hostile);
  assert.doesNotMatch(escaped, /[<>"']/);
  assert.equal(escaped.replace(/&(amp|lt|gt|quot|#39);/g, ''), hostile.replace(/[&<>"']/g, ''));
});

test('isolate puts a text in a <bdi> of its own and marks one that holds direction controls', () => {
  const { isolate } = loadModules(['escape']);
  assert.equal(isolate('a<b>'), '<bdi>a&lt;b&gt;</bdi>');
  assert.equal(isolate(7), '<bdi>7</bdi>');
  for (const empty of ['', null, undefined]) assert.equal(isolate(empty), '', String(empty));
  for (const control of ['\u202E', '\u202D', '\u202A', '\u2066', '\u2069', '\u200F', '\u061C']) {
    const html = isolate(`tset${control}`);
    assert.ok(html.startsWith(`<bdi>tset${control}</bdi><span class="direction-mark"`), JSON.stringify(html));
  }
  assert.doesNotMatch(isolate('שלום עולם'), /direction-mark/, 'right-to-left text alone is no control');
});
