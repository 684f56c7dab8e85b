// Which action a data-action attribute names for an event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { actionFor } = loadModules(['actions']);

test('a bare name is for the element\'s own event, "type:name" for that type', () => {
  const cases = [
    ['refresh', 'click', 'click', 'refresh'],
    ['refresh', 'click', 'keydown', null],
    ['filter', 'input', 'input', 'filter'],
    ['filter', 'input', 'click', null],
    ['search-books focusin:fill', 'submit', 'submit', 'search-books'],
    ['search-books focusin:fill', 'submit', 'focusin', 'fill'],
    ['search-books focusin:fill', 'submit', 'click', null],
    ['keydown:keep-tab-inside', 'click', 'click', null],
    ['keydown:keep-tab-inside', 'click', 'keydown', 'keep-tab-inside'],
    ['  a   b  ', 'click', 'click', 'a'],
    ['', 'click', 'click', null],
    [':odd', 'click', 'click', null],
  ];
  for (const [names, own, type, expected] of cases) assert.equal(actionFor(names, own, type), expected, `${names} ${type}`);
});
