// The colour of an action's outcome, from the books server's result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules } from './lib/modules.mjs';

const { outcomeKind, outcomeAlert, resultOutcome } = loadModules(['escape', 'render', 'outcomes']);

test('the status decides: done is green, skipped yellow, failed red, anything else neutral', () => {
  const cases = [
    ['completed', 'success'], ['ok', 'success'], ['success', 'success'], ['done', 'success'],
    ['skipped', 'warning'], ['partial', 'warning'], ['warning', 'warning'],
    ['failed', 'danger'], ['error', 'danger'],
    ['processed', 'secondary'], ['Done', 'secondary'], ['', 'secondary'], [null, 'secondary'], [1, 'secondary'],
    ['toString', 'secondary'], ['constructor', 'secondary'],
  ];
  for (const [status, kind] of cases) assert.equal(outcomeKind({ status }), kind, String(status));
});

test('a result without a status is a plain success', () => {
  for (const result of [undefined, null, true, 'text', [], {}, { ok: true }, { name: 'a' }]) {
    assert.equal(outcomeKind(result), 'success', JSON.stringify(result));
  }
});

test('only a success can be dismissed; the message leads the details', () => {
  assert.match(outcomeAlert('success', 'Done.'), /alert-dismissible.*data-bs-dismiss="alert"/);
  for (const kind of ['warning', 'danger', 'secondary']) assert.doesNotMatch(outcomeAlert(kind, 'x'), /dismiss/, kind);
  const html = resultOutcome({ doneHtml: 'Scan finished.', subjectHtml: 'Scan' },
    { status: 'skipped', message: 'already <done>', reason: 'r' });
  assert.match(html, /^<div class="alert alert-warning mt-2 mb-0" role="alert"><strong>Scan ended with status <bdi>skipped<\/bdi>\.<\/strong>/);
  assert.match(html, /<p class="mb-2"><bdi>already &lt;done&gt;<\/bdi><\/p>/);
  assert.doesNotMatch(html, /Message/, 'the message once, not again among the details');
  assert.match(html, /Reason/);
});
