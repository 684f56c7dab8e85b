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
