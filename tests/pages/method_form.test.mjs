// The Methods page's form model: fields from the parameters' schemas, the
// typed values as params or refusals, and the shell command of a call.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { loadModules } from './lib/modules.mjs';

const { formFields, fieldHint, fieldValue, callParams, rpcBody, shellWord, curlCommand } = loadModules(['method_form']);
const DOCUMENT = JSON.parse(readFileSync(join(process.env.VORN_SOURCE_DIR ?? '.', 'pages/openrpc.json'), 'utf8'));
// Values made in the modules' context, compared as plain JSON.
const plain = (value) => JSON.parse(JSON.stringify(value));
const method = (name) => DOCUMENT.methods.find((m) => m.name === name);
const field = (kind, schema, required = false) => ({ name: 'p', kind, schema, required });

describe('formFields', () => {
  test('every parameter of the document gets a field of its schema\'s kind, in order', () => {
    const kinds = new Set();
    for (const m of DOCUMENT.methods) {
      const fields = formFields(m);
      assert.deepEqual(plain(fields.map((f) => f.name)), m.params.map((p) => p.name), m.name);
      for (const f of fields) kinds.add(`${f.schema.type}:${f.kind}`);
    }
    assert.deepEqual([...kinds].sort(), ['array:lines', 'boolean:checkbox', 'integer:number', 'object:json', 'string:text']);
    assert.deepEqual(plain(formFields(method('search.query')).map((f) => [f.name, f.kind, f.required, f.schema.default ?? null])),
      [['query', 'text', true, null], ['book', 'text', false, null], ['topics', 'lines', false, null],
        ['limit', 'number', false, 20], ['library', 'text', false, null]]);
  });

  test('schemas the document does not use yet: other arrays, no type, a method without params', () => {
    const fields = formFields({ params: [
      { name: 'ids', schema: { type: 'array', items: { type: 'integer' } } },
      { name: 'any', schema: {} },
      { name: 'ratio', schema: { type: 'number' } },
      { name: 'bare' },
    ] });
    assert.deepEqual(plain(fields.map((f) => f.kind)), ['json', 'json', 'number', 'json']);
    assert.deepEqual(plain(formFields({ name: 'x' })), []);
  });
});

test('the hint names the schema, whether the field is required, its default and how to type it', () => {
  const hints = Object.fromEntries(formFields(method('search.query')).map((f) => [f.name, fieldHint(f)]));
  assert.deepEqual(hints, {
    query: 'string, required', book: 'string, optional', topics: 'array of string, optional: one item per line',
    limit: 'integer, optional, default 20', library: 'string, optional',
  });
  assert.equal(fieldHint(formFields(method('collections.putMetadata'))[1]), 'object, required: JSON text');
  assert.equal(fieldHint(formFields({ params: [{ name: 'x', schema: {} }] })[0]), 'any JSON, optional: JSON text');
});

describe('fieldValue', () => {
  const cases = [
    // [what, field, entry, outcome]
    ['text as typed, spaces kept', field('text', { type: 'string' }), '  a b ', { value: '  a b ' }],
    ['only spaces are a text', field('text', { type: 'string' }, true), '  ', { value: '  ' }],
    ['empty optional text left out', field('text', { type: 'string' }), '', { leftOut: true }],
    ['empty required text refused', field('text', { type: 'string' }, true), '', { refused: 'p is required' }],
    ['integer', field('number', { type: 'integer' }), ' 20 ', { value: 20 }],
    ['negative integer', field('number', { type: 'integer' }), '-3', { value: -3 }],
    ['fraction refused for an integer', field('number', { type: 'integer' }), '2.5', { refused: 'p must be a whole number' }],
    ['exponent refused for an integer', field('number', { type: 'integer' }), '1e3', { refused: 'p must be a whole number' }],
    ['beyond exact integers refused', field('number', { type: 'integer' }), '9007199254740993', { refused: 'p must be a whole number' }],
    ['a number may have a fraction', field('number', { type: 'number' }), '2.5e1', { value: 25 }],
    ['a number is no word', field('number', { type: 'number' }), 'ten', { refused: 'p must be a number' }],
    ['empty number left out', field('number', { type: 'integer', default: 20 }), '  ', { leftOut: true }],
    ['one item per line, empty lines dropped', field('lines', { type: 'array' }), 'a\r\n\n b \nc\n', { value: ['a', ' b ', 'c'] }],
    ['no line left out', field('lines', { type: 'array' }), '\n\n', { leftOut: true }],
    ['no line refused when required', field('lines', { type: 'array' }, true), '', { refused: 'p is required' }],
    ['object', field('json', { type: 'object' }), ' {"a": [1, {"b": null}]} ', { value: { a: [1, { b: null }] } }],
    ['broken JSON refused', field('json', { type: 'object' }), '{"a": ', { refused: 'p is not valid JSON' }],
    ['an array is no object', field('json', { type: 'object' }), '[1]', { refused: 'p must be a JSON object' }],
    ['null is no object', field('json', { type: 'object' }), 'null', { refused: 'p must be a JSON object' }],
    ['a string is no object', field('json', { type: 'object' }), '"a"', { refused: 'p must be a JSON object' }],
    ['an array where one is asked', field('json', { type: 'array' }), '{}', { refused: 'p must be a JSON array' }],
    ['any JSON without a type', field('json', {}), 'null', { value: null }],
    ['optional boolean not sent', field('checkbox', { type: 'boolean' }), { send: false, checked: true }, { leftOut: true }],
    ['optional boolean sent ticked', field('checkbox', { type: 'boolean' }), { send: true, checked: true }, { value: true }],
    ['optional boolean sent unticked', field('checkbox', { type: 'boolean' }), { send: true, checked: false }, { value: false }],
    ['required boolean always sent', field('checkbox', { type: 'boolean' }, true), { send: false, checked: false }, { value: false }],
  ];
  for (const [what, f, entry, outcome] of cases) {
    test(what, () => assert.deepEqual(plain(fieldValue(f, entry)), outcome));
  }
});

describe('callParams', () => {
  test('members in the document\'s order, left-out ones absent, every refusal listed', () => {
    const fields = formFields(method('search.query'));
    assert.deepEqual(plain(callParams(fields, { limit: '5', query: 'tide', topics: 'a\nb', book: '' })),
      { params: { query: 'tide', topics: ['a', 'b'], limit: 5 }, refusals: [] });
    assert.deepEqual(plain(Object.keys(callParams(fields, { limit: '5', query: 'tide', library: 'x' }).params)), ['query', 'limit', 'library']);
    assert.deepEqual(plain(callParams(fields, { limit: 'x' }).refusals),
      [{ name: 'query', message: 'query is required' }, { name: 'limit', message: 'limit must be a whole number' }]);
    assert.deepEqual(plain(callParams(formFields(method('collections.list')), {})), { params: {}, refusals: [] });
  });
});

describe('the shell command', () => {
  const hard = [
    'plain', "it's", "''", "a'b'c", '$HOME `id` "x" \\n', 'new\nline', 'ünï €', '!$#;&|<>(){}*?[]~',
  ];
  test('the body is the pages\' request with id 1; every text stays one word for sh', () => {
    assert.equal(rpcBody('collections.get', { name: 'a' }), '{"jsonrpc":"2.0","id":1,"method":"collections.get","params":{"name":"a"}}');
    for (const text of hard) {
      assert.equal(execFileSync('sh', ['-c', `printf %s ${shellWord(text)}`], { encoding: 'utf8' }), text, text);
    }
  });

  test('curl with the panel\'s socket, the header, the quoted body and the address', () => {
    const body = rpcBody('collections.get', { name: "it's" });
    assert.equal(curlCommand(body), "curl --unix-socket ~/vorn/var/sockets/vorn_books_ui.sock -H 'Content-Type: application/json'"
      + ` -d '{"jsonrpc":"2.0","id":1,"method":"collections.get","params":{"name":"it'\\''s"}}' http://localhost/rpc`);
    const words = execFileSync('sh', ['-c', `for w in ${curlCommand(body).slice(5)}; do printf '%s\\n' "$w"; done`],
      { encoding: 'utf8', env: { HOME: '/home/op' } }).split('\n');
    assert.deepEqual(words.slice(0, 6), ['--unix-socket', '/home/op/vorn/var/sockets/vorn_books_ui.sock', '-H',
      'Content-Type: application/json', '-d', body]);
  });
});
