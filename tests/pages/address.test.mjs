// What is open, kept in the address fragment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { hashWith } = loadModules(['address'], { history: {}, URLSearchParams });

test('changes set and drop names and keep the others; nothing left is no fragment', () => {
  const cases = [
    ['', { filter: 'ada' }, '#filter=ada'],
    ['#filter=ada', { library: 'main', book: 'Atlas' }, '#filter=ada&library=main&book=Atlas'],
    ['#filter=ada&library=main&book=Atlas', { library: null, book: null }, '#filter=ada'],
    ['#filter=ada', { filter: '' }, ''],
    ['#filter=ada', { filter: 'ben' }, '#filter=ben'],
    ['', { collection: null }, ''],
    ['#collection=a', {}, '#collection=a'],
    ['', { filter: 'a b&c=d#e' }, '#filter=a+b%26c%3Dd%23e'],
  ];
  for (const [hash, changes, expected] of cases) assert.equal(hashWith(hash, changes), expected, `${hash} ${JSON.stringify(changes)}`);
});

test('what it writes reads back as it was set', () => {
  const name = 'Ünïcode & "quotes" #1';
  assert.equal(new URLSearchParams(hashWith('', { book: name }).slice(1)).get('book'), name);
});
