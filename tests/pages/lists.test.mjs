// Filter, sort and paging of the long lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { listView, visibleItems, toggleSort, sortHeader, showMoreRow, PAGE_ROWS } = loadModules(['lists']);

const BOOKS = [
  { name: 'Book 10', author: 'Ada', pages: 5 },
  { name: 'book 2', author: null, pages: 30 },
  { name: 'Field notes', author: 'Ben Ada', pages: 5 },
  { name: 'Atlas', author: 'Cy', pages: 12 },
];
const texts = (book) => [book.name, book.author];
const value = (book, key) => book[key];
const names = (view, filter = '') => visibleItems(view, filter, texts, value).map((book) => book.name);

test('a filter keeps the items holding every one of its words, in any case and any of their texts', () => {
  const view = listView(BOOKS);
  const cases = [
    ['', ['Book 10', 'book 2', 'Field notes', 'Atlas']],
    ['   ', ['Book 10', 'book 2', 'Field notes', 'Atlas']],
    ['BOOK', ['Book 10', 'book 2']],
    ['ada', ['Book 10', 'Field notes']],
    ['ada notes', ['Field notes']],
    ['ada  atlas', []],
    ['null', []],
  ];
  for (const [filter, expected] of cases) assert.deepEqual(names(view, filter), expected, JSON.stringify(filter));
});

test('a header sorts up, then down; numbers as numbers, text with its numbers in order; ties keep their order', () => {
  const view = listView(BOOKS);
  toggleSort(view, 'name');
  // Spread: an object made in the modules' context has that context's prototype.
  assert.deepEqual({ ...view.sort }, { key: 'name', direction: 'ascending' });
  assert.deepEqual(names(view), ['Atlas', 'book 2', 'Book 10', 'Field notes']);
  toggleSort(view, 'name');
  assert.deepEqual(names(view), ['Field notes', 'Book 10', 'book 2', 'Atlas']);
  toggleSort(view, 'pages');
  assert.deepEqual({ ...view.sort }, { key: 'pages', direction: 'ascending' }, 'another key starts up again');
  assert.deepEqual(names(view), ['Book 10', 'Field notes', 'Atlas', 'book 2']);
  toggleSort(view, 'pages');
  assert.deepEqual(names(view), ['book 2', 'Atlas', 'Book 10', 'Field notes']);
  assert.deepEqual(names(view, 'ada'), ['Book 10', 'Field notes'], 'filtered, then sorted');
  assert.deepEqual(view.items, BOOKS, 'the items keep the order received');
});

test('a view shows a page of rows; the row under the list says how many and offers more', () => {
  assert.deepEqual({ ...listView(BOOKS) }, { items: BOOKS, sort: null, shown: PAGE_ROWS });
  assert.equal(showMoreRow(3, 200, 200, 'more-books'), '');
  assert.equal(showMoreRow(3, 200, 450, 'more-books'), '<tr class="show-more"><td colspan="3" class="text-center">'
    + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="more-books">Show more</button>'
    + ' <span class="small text-body-secondary">200 of 450 shown</span></td></tr>');
});

test('a header cell names its action and key, and tells the order only where it is in force', () => {
  const view = listView(BOOKS);
  const cell = (key) => sortHeader('Pages', key, view, 'sort-books', ' class="text-end"');
  assert.equal(cell('pages'), '<th class="text-end"><button type="button" class="sort-button" data-key="pages" data-action="sort-books">Pages</button></th>');
  toggleSort(view, 'pages');
  toggleSort(view, 'pages');
  assert.match(cell('pages'), /^<th class="text-end" aria-sort="descending">/);
  assert.doesNotMatch(cell('name'), /aria-sort/);
});
