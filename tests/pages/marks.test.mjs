// The searched words, and where they stand in a text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { searchWords, markRanges, markedHtml } = loadModules(['escape', 'marks']);
const plain = (value) => JSON.parse(JSON.stringify(value));

test('the words of a query: split on spaces, punctuation around them dropped, each once', () => {
  const cases = [
    ['amber', ['amber']],
    ['  night   shift ', ['night', 'shift']],
    ['"spring" tide, (tables)!', ['spring', 'tide', 'tables']],
    ['Amber amber AMBER', ['Amber']],
    ['log.keep 7400', ['log.keep', '7400']],
    ['— … !!', []],
    ['Ünïcode straße', ['Ünïcode', 'straße']],
    ['', []],
    [undefined, []],
  ];
  for (const [query, words] of cases) assert.deepEqual(plain(searchWords(query)), words, String(query));
});

test('ranges: every place in any case, in order; a longer word wins over one it begins with', () => {
  const cases = [
    ['Amber, amber and AMBER', ['amber'], [[0, 5], [7, 12], [17, 22]]],
    ['night shift', ['shift', 'night'], [[0, 5], [6, 11]]],
    ['nightshift', ['night', 'nightshift'], [[0, 10]]],
    ['a.b and axb', ['a.b'], [[0, 3]]],
    ['cost (USD) [x]', ['(usd)', '[x]'], [[5, 10], [11, 14]]],
    ['ÜNÏCODE', ['ünïcode'], [[0, 7]]],
    ['nothing here', ['amber'], []],
    ['anything', [], []],
  ];
  for (const [text, words, ranges] of cases) assert.deepEqual(plain(markRanges(text, words)), ranges, `${text} ${words}`);
});

test('marked text: the places in <mark>, everything escaped, in an isolate of its own', () => {
  assert.equal(markedHtml('An <amber> light & "Amber"', ['amber']),
    '<bdi>An &lt;<mark>amber</mark>&gt; light &amp; &quot;<mark>Amber</mark>&quot;</bdi>');
  assert.equal(markedHtml('<b>no words</b>', []), '<bdi>&lt;b&gt;no words&lt;/b&gt;</bdi>');
  assert.equal(markedHtml('the <mark> tag', ['mark']), '<bdi>the &lt;<mark>mark</mark>&gt; tag</bdi>');
  assert.equal(markedHtml(null, ['x']), '');
});

test('marked text that changes the reading direction: isolated whole, unmarked, and flagged', () => {
  const html = markedHtml('passage\u202Egnp.exe', ['exe']);
  assert.ok(html.startsWith('<bdi>passage\u202Egnp.exe</bdi>'), html);
  assert.ok(!html.includes('<mark>'), html);
  assert.ok(html.includes('direction-mark'), html);
});
