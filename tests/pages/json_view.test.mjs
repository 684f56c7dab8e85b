// Answers as folding, indented JSON.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { jsonView } = loadModules(['escape', 'json_view']);

// The text a reader sees with every node open, without the counts.
const shown = (html) => html.replace(/<span class="json-count">[^<]*<\/span>/g, '').replace(/<[^>]+>/g, '')
  .replace(/&(amp|lt|gt|quot|#39);/g, (m) => ({ '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" })[m]);

test('reads as the value\'s JSON; a node per non-empty object or array, with its count', () => {
  const value = { name: 'a<b>', pages: [{ t: 1 }, 'x'], empty: {}, none: [], n: null, ok: true, '"k"': 1.5 };
  const html = jsonView(value);
  assert.equal(shown(html).replace(/\s/g, ''), JSON.stringify(value).replace(/\s/g, ''));
  assert.equal((html.match(/<details/g) ?? []).length, 3);
  assert.deepEqual(html.match(/json-count">[^<]*/g).map((m) => m.split('>')[1]), ['7 members', '2 items', '1 member']);
  assert.ok(!html.includes('<b>'), 'texts escaped');
});

test('a value that is no container is one line', () => {
  for (const value of [null, 3, 'x', false, [], {}]) {
    const html = jsonView(value);
    assert.equal(shown(html), JSON.stringify(value));
    assert.ok(!html.includes('<details'));
  }
});
