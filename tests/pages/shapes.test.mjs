// The readers of known members in results whose shape is not promised: each
// takes what it knows and gives null for anything else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { pageOf, imageOf, listOf, pageEntryOf } = loadModules(['lists', 'shapes']);
// Values made in the modules' own context compare by shape, not by prototype.
const plain = (value) => JSON.parse(JSON.stringify(value));

test('a page: html, else content, else a string result; its title when it has one', () => {
  const cases = [
    [{ html: '<h1>A</h1>', content: 'ignored', title: 'A' }, { html: '<h1>A</h1>', title: 'A' }],
    [{ content: 'plain', title: 7 }, { html: 'plain', title: '' }],
    [{ html: 42, content: '<p>c</p>' }, { html: '<p>c</p>', title: '' }],
    ['<p>bare</p>', { html: '<p>bare</p>', title: '' }],
    ['', { html: '', title: '' }],
    [{ html: '' }, { html: '', title: '' }],
    [{ text: 'no known member' }, null],
    [{ html: { nested: true } }, null],
    [[{ html: 'in a list' }], null],
    [null, null],
    [undefined, null],
    [12, null],
  ];
  for (const [result, page] of cases) assert.deepEqual(plain(pageOf(result) ?? null), page, JSON.stringify(result));
});

test('an image: base64 data with an image type, under either spelling, as a data: address', () => {
  const png = 'iVBORw0KGgo=';
  const cases = [
    [{ data: png, mimeType: 'image/png', width: 96, height: 64 }, { src: `data:image/png;base64,${png}`, width: 96, height: 64 }],
    [{ data: png, mime_type: 'image/svg+xml' }, { src: `data:image/svg+xml;base64,${png}`, width: null, height: null }],
    [{ data: `${png.slice(0, 6)}\n${png.slice(6)}`, mimeType: 'image/png', width: -1, height: 1.5 },
      { src: `data:image/png;base64,${png}`, width: null, height: null }],
    [{ data: png, mimeType: 'text/html' }, null],
    [{ data: png, mimeType: 'image/png;charset=x"' }, null],
    [{ data: png }, null],
    [{ data: 'not base64!', mimeType: 'image/png' }, null],
    [{ data: '', mimeType: 'image/png' }, null],
    [{ data: '" onerror="x', mimeType: 'image/png' }, null],
    [{ data: 5, mimeType: 'image/png' }, null],
    [png, null],
    [null, null],
  ];
  for (const [result, image] of cases) assert.deepEqual(plain(imageOf(result) ?? null), image, JSON.stringify(result));
});

test('a list: the result when it is an array, else its first member that is one', () => {
  const cases = [
    [[1, 2], [1, 2]],
    [[], []],
    [{ total: 2, pages: ['a', 'b'], more: ['c'] }, ['a', 'b']],
    [{ count: 0 }, null],
    ['pages', null],
    [null, null],
  ];
  for (const [result, list] of cases) assert.deepEqual(plain(listOf(result) ?? null), list, JSON.stringify(result));
});

test('a page entry: its name from the first known member, its title or else its name', () => {
  const entry = (name, title, book = '', collection = '') => ({ name, title, book, collection });
  const cases = [
    [{ pagename: 'p1', title: 'One', book: 'b', collection: 'c' }, entry('p1', 'One', 'b', 'c')],
    [{ page: 'p2' }, entry('p2', 'p2')],
    [{ pageId: 'p3', title: '' }, entry('p3', 'p3')],
    [{ name: 'p4', book: 5 }, entry('p4', 'p4')],
    [{ id: 7, title: 'Seven' }, entry('7', 'Seven')],
    [{ pagename: '', page: 'p5' }, entry('p5', 'p5')],
    ['p6', entry('p6', 'p6')],
    [{ title: 'no name' }, null],
    [{ pagename: { odd: 1 } }, null],
    ['', null],
    [3, null],
    [null, null],
  ];
  for (const [item, expected] of cases) assert.deepEqual(plain(pageEntryOf(item) ?? null), expected, JSON.stringify(item));
});
