// The Methods page: every method of the served OpenRPC document, a form from
// its parameters' schemas, the call through the pages' one `rpc`, its answer
// and the same call as a shell command. Against the real panel in front of
// the real books stand-in, and a scripted books server where an answer must
// hold exactly what a test needs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPanel } from './lib/harness.mjs';
import {
  DESKTOP, PHONE, dialogClosed, focusedText, holdCalls, openDialog, openOnStandin, seriousViolations, until,
} from './lib/standin_pages.mjs';

const SOURCE_DIR = process.env.VORN_SOURCE_DIR ?? '.';
const DOCUMENT = JSON.parse(readFileSync(join(SOURCE_DIR, 'pages/openrpc.json'), 'utf8'));

// Records what the page puts on the clipboard: the text of the copy event's
// selection, or what it hands to the clipboard interface where there is one.
function recordCopies() {
  window.__copied = [];
  document.addEventListener('copy', () => {
    const field = document.activeElement;
    const text = field && 'selectionStart' in field
      ? field.value.slice(field.selectionStart, field.selectionEnd) : String(document.getSelection());
    window.__copied.push(text);
  }, true);
  const clipboard = navigator.clipboard;
  if (clipboard) {
    const write = clipboard.writeText.bind(clipboard);
    clipboard.writeText = (text) => { window.__copied.push(text); return write(text).catch(() => {}); };
  }
}

async function lastCopy(page) {
  await page.waitForFunction(() => window.__copied.length > 0);
  return page.evaluate(() => window.__copied.at(-1));
}

async function openMethods(ctx, hash = '') {
  await ctx.context.addInitScript(recordCopies);
  await ctx.goto(`/methods${hash}`);
  await ctx.page.locator('#method-list a[data-method]').first().waitFor();
  return ctx;
}

async function choose(ctx, method) {
  await ctx.page.locator(`#method-list a[data-method="${method}"]`).click();
  await ctx.page.locator('#method-title', { hasText: method }).waitFor();
}

// A parameter's field, by its label.
const param = (page, name) => page.locator('#method-form').getByLabel(name, { exact: true });

const callButton = (page) => page.locator('#method-form').getByRole('button', { name: 'Call', exact: true });

// A call that is not known as a read asks first; `confirm` presses the dialog's Call.
async function call(ctx, { confirm = false } = {}) {
  await callButton(ctx.page).click();
  if (!confirm) return;
  const dialog = await openDialog(ctx.page);
  await dialog.getByRole('button', { name: 'Call', exact: true }).click();
  await dialogClosed(ctx.page);
}

async function answerShown(page) {
  await page.locator('#method-answer .json-view, #method-answer .alert-danger').first().waitFor();
}

// The error view as [label, text] pairs.
function errorView(page) {
  return page.locator('#method-answer .alert-danger dl').evaluate((dl) => [...dl.querySelectorAll('dt')].map(
    (dt) => [dt.textContent.trim(), dt.nextElementSibling.textContent.trim()]));
}

describe('the list of methods', () => {
  test('every method of the document with its summary, in its order; the filter narrows by name', async (t) => {
    const ctx = await openMethods(await openOnStandin(t));
    const { page } = ctx;
    const listed = await page.locator('#method-list a[data-method]').evaluateAll((links) => links.map(
      (a) => [a.querySelector('code').textContent, a.querySelector('.method-summary').textContent]));
    assert.deepEqual(listed, DOCUMENT.methods.map((m) => [m.name, m.summary]));
    assert.equal((await page.locator('#method-count').textContent()).trim(), '27 methods');

    const visible = () => page.locator('#method-list a[data-method]:visible').evaluateAll((links) => links.map((a) => a.dataset.method));
    const cases = [
      ['GETPAGE', ['collections.getPages', 'collections.getPage', 'books.getPage', 'books.getPages'], '4 of 27 methods shown'],
      ['health', ['server.health'], '1 of 27 methods shown'],
      ['Check server', [], 'No method name holds "Check server"'],
      ['', DOCUMENT.methods.map((m) => m.name), '27 methods'],
    ];
    for (const [filter, names, count] of cases) {
      await page.getByLabel('Filter by name').fill(filter);
      await until(async () => JSON.stringify(await visible()) === JSON.stringify(names), `the filter "${filter}"`);
      assert.equal((await page.locator('#method-count').textContent()).trim(), count, filter);
    }
  });

  test('the chosen method lives in the address: a reload and a link reopen it, Back goes to the one before', async (t) => {
    const ctx = await openMethods(await openOnStandin(t));
    const { page } = ctx;
    assert.match(await page.locator('#method-detail').textContent(), /Choose a method/);
    await choose(ctx, 'libraries.get');
    await choose(ctx, 'search.query');
    assert.equal(new URL(page.url()).hash, '#method=search.query');
    assert.equal(await page.locator('#method-list a[aria-current="true"]').getAttribute('data-method'), 'search.query');
    assert.equal(await focusedText(page), 'search.query', 'the focus goes to the chosen method');

    await page.reload();
    await page.locator('#method-title', { hasText: 'search.query' }).waitFor();
    assert.match(await page.locator('#method-detail').textContent(), /Semantic search across books using vector embeddings/);
    await page.goBack();
    await page.locator('#method-title', { hasText: 'libraries.get' }).waitFor();

    await ctx.goto('/methods#method=collections.getImage');
    await page.locator('#method-title', { hasText: 'collections.getImage' }).waitFor();
    await ctx.goto('/methods#method=no.such.method');
    await page.locator('#method-list a[data-method]').first().waitFor();
    assert.match(await page.locator('#method-detail').textContent(), /The document has no method no\.such\.method/);
  });
});

describe('a form from the parameters\' schemas', () => {
  test('string, array of strings and integer: required marked, the default shown, refusals send nothing', async (t) => {
    const ctx = await openMethods(await openOnStandin(t), '#method=search.query');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'search.query' }).waitFor();
    const fields = await page.locator('#method-form [data-param]').evaluateAll((inputs) => inputs.map((input) => [
      input.dataset.param, input.localName === 'textarea' ? 'textarea' : input.type, input.required,
      document.getElementById(input.getAttribute('aria-describedby').split(' ')[0]).textContent.trim(),
    ]));
    assert.deepEqual(fields, [
      ['query', 'text', true, 'string, required'],
      ['book', 'text', false, 'string, optional'],
      ['topics', 'textarea', false, 'array of string, optional: one item per line'],
      ['limit', 'number', false, 'integer, optional, default 20'],
      ['library', 'text', false, 'string, optional'],
    ]);
    assert.equal(await param(page, 'limit').getAttribute('placeholder'), '20');
    assert.equal(await page.locator('#method-form .badge', { hasText: 'required' }).count(), 1, 'the one required field is marked');

    await call(ctx);
    const summary = page.locator('#method-refusals');
    await summary.getByText('query is required').waitFor();
    assert.equal(await summary.evaluate((e) => e.contains(document.activeElement)), true, 'the focus goes to the summary');
    assert.equal(await param(page, 'query').getAttribute('aria-invalid'), 'true');

    await param(page, 'query').fill('tide');
    for (const [typed, refusal] of [['2.5', 'limit must be a whole number'], ['1e3', 'limit must be a whole number']]) {
      await param(page, 'limit').fill(typed);
      await call(ctx);
      await summary.getByText(refusal).waitFor();
      assert.equal(await param(page, 'query').getAttribute('aria-invalid'), null, 'a field put right is no longer marked');
      assert.equal(await param(page, 'limit').getAttribute('aria-invalid'), 'true', typed);
    }
    await summary.getByRole('link', { name: 'limit must be a whole number' }).click();
    assert.equal(await param(page, 'limit').evaluate((e) => e === document.activeElement), true, 'the summary links to the field');
    assert.equal(ctx.sent('search.query').length, 0, 'a refused form sends nothing');

    await param(page, 'limit').fill('5');
    await param(page, 'topics').fill('amber\n\nport\n');
    await call(ctx);
    await answerShown(page);
    assert.equal(await summary.textContent(), '');
    assert.deepEqual(ctx.sent('search.query').map((r) => r.params), [{ query: 'tide', topics: ['amber', 'port'], limit: 5 }]);
  });

  test('an object is JSON text, refused until it parses to an object', async (t) => {
    const ctx = await openMethods(await openOnStandin(t), '#method=collections.putMetadata');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'collections.putMetadata' }).waitFor();
    const metadata = param(page, 'metadata');
    assert.equal(await metadata.evaluate((e) => e.localName), 'textarea');
    await param(page, 'name').fill('larkspire_ops');
    for (const [typed, refusal] of [
      ['{"title": ', 'metadata is not valid JSON'],
      ['["title"]', 'metadata must be a JSON object'],
      ['null', 'metadata must be a JSON object'],
      ['"title"', 'metadata must be a JSON object'],
    ]) {
      await metadata.fill(typed);
      await page.locator('#method-form .invalid-feedback:visible', { hasText: refusal }).waitFor();
      assert.equal(await metadata.getAttribute('aria-invalid'), 'true', `${typed} is marked as it is typed`);
      await call(ctx);
      await page.locator('#method-refusals', { hasText: refusal }).waitFor();
    }
    assert.equal(ctx.sent('collections.putMetadata').length, 0);

    await metadata.fill('{"title": "Field notes", "tags": ["tide"]}');
    await until(async () => (await metadata.getAttribute('aria-invalid')) === null, 'the object accepted');
    await call(ctx, { confirm: true });
    await answerShown(page);
    assert.deepEqual(ctx.sent('collections.putMetadata').map((r) => r.params),
      [{ name: 'larkspire_ops', metadata: { title: 'Field notes', tags: ['tide'] } }]);
  });

  test('a boolean is a checkbox; an optional one is left out until it is sent', async (t) => {
    const ctx = await openMethods(await openOnStandin(t), '#method=collections.process');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'collections.process' }).waitFor();
    const force = page.getByRole('checkbox', { name: 'force', exact: true });
    const leaveOut = page.getByRole('checkbox', { name: 'Leave force out of the call' });
    assert.equal(await leaveOut.isChecked(), true);
    assert.equal(await force.isDisabled(), true, 'a left-out value cannot be ticked');
    await param(page, 'name').fill('larkspire_ops');

    const steps = [
      [async () => {}, { name: 'larkspire_ops' }],
      [async () => { await leaveOut.uncheck(); await force.check(); }, { name: 'larkspire_ops', force: true }],
      [async () => force.uncheck(), { name: 'larkspire_ops', force: false }],
    ];
    for (const [act, params] of steps) {
      await act();
      const before = ctx.sent('collections.process').length;
      await call(ctx, { confirm: true });
      await until(() => ctx.sent('collections.process').length === before + 1, 'the call');
      assert.deepEqual(ctx.sent('collections.process').at(-1).params, params);
      await page.locator('#method-form button[aria-disabled="true"]').waitFor({ state: 'detached' });
    }
    assert.deepEqual(await ctx.operations(), ['collections.process', 'collections.process', 'collections.process']);
  });
});

describe('a call and its shell command', () => {
  test('the answer as folded, indented JSON that copies as sent; the command runs as it is copied', async (t) => {
    const ctx = await openMethods(await openOnStandin(t), '#method=collections.get');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'collections.get' }).waitFor();
    await param(page, 'name').fill('larkspire_ops');
    const command = page.locator('#method-command');
    assert.equal(await command.textContent(), 'curl --unix-socket ~/vorn/var/sockets/vorn_books_ui.sock'
      + ' -H \'Content-Type: application/json\''
      + ' -d \'{"jsonrpc":"2.0","id":1,"method":"collections.get","params":{"name":"larkspire_ops"}}\' http://localhost/rpc');

    await call(ctx);
    await answerShown(page);
    const expected = await ctx.books('collections.get', { name: 'larkspire_ops' });
    await page.getByRole('button', { name: 'Copy answer' }).click();
    const copied = await lastCopy(page);
    assert.equal(copied, JSON.stringify(expected, null, 2));

    const view = page.locator('#method-answer .json-view');
    const pages = view.locator('details', { has: page.locator(':scope > summary .json-key', { hasText: '"pages"' }) });
    assert.equal(await pages.getAttribute('open'), '');
    assert.match(await pages.locator(':scope > summary').textContent(), new RegExp(`${expected.pages.length} items`));
    await pages.locator(':scope > summary').click();
    assert.equal(await pages.getAttribute('open'), null, 'a click folds the array');
    assert.equal(await pages.locator(':scope > .json-children').isVisible(), false);
    assert.equal(await view.locator('.json-key', { hasText: '"namespace"' }).first().isVisible(), true);

    await page.getByRole('button', { name: 'Copy command' }).click();
    const shell = await lastCopy(page);
    assert.equal(shell, await command.textContent());
    const answer = JSON.parse(execFileSync('sh', ['-c', shell], { env: { PATH: process.env.PATH, HOME: ctx.panel.home } }));
    assert.deepEqual(answer, { jsonrpc: '2.0', id: 1, result: expected });
  });

  test('a quote in a value stays one shell word; the error shows its code and message as text', async (t) => {
    const ctx = await openMethods(await openOnStandin(t), '#method=collections.get');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'collections.get' }).waitFor();
    const name = "it's <b>bold</b> $HOME `id`";
    await param(page, 'name').fill(name);
    await call(ctx);
    await answerShown(page);
    assert.deepEqual(await errorView(page), [['Code', '-32004'], ['Message', `Collection not found: ${name}`]]);
    assert.equal(await page.locator('#method-answer b').count(), 0);

    const shell = await page.locator('#method-command').textContent();
    assert.match(shell, /-d '\{"jsonrpc":"2.0","id":1,"method":"collections.get","params":\{"name":"it'\\''s <b>bold<\/b> \$HOME `id`"\}\}' /);
    const answer = JSON.parse(execFileSync('sh', ['-c', shell], { env: { PATH: process.env.PATH, HOME: ctx.panel.home } }));
    assert.deepEqual(answer.error, { code: -32004, message: `Collection not found: ${name}` });
  });

  test('an error\'s code, message and data, and an answer, with every text of the server escaped', async (t) => {
    const hostile = '<img src=x onerror="window.__hit=1">';
    const ctx = await openPanel(t, {
      books: {
        'books.get': { error: { code: -32050, message: `Book ${hostile} is locked`, data: { holder: hostile, since: [1, null] } } },
        'books.list': { result: { [hostile]: hostile, empty: {}, none: [], flag: false, turned: 'left\u202Eright' } },
      },
    });
    await openMethods(ctx, '#method=books.get');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'books.get' }).waitFor();
    await param(page, 'name').fill('atlas');
    await call(ctx);
    await answerShown(page);
    const [code, message, data] = await errorView(page);
    assert.deepEqual([code, message], [['Code', '-32050'], ['Message', `Book ${hostile} is locked`]]);
    assert.equal(data[0], 'Data');
    assert.match(data[1], /"holder": "<img src=x onerror=\\"window.__hit=1\\">"/);
    assert.match(data[1], /"since":/);

    await choose(ctx, 'books.list');
    await call(ctx);
    await page.locator('#method-answer .json-view').waitFor();
    const text = await page.locator('#method-answer .json-view').textContent();
    for (const shown of ['"<img src=x onerror=\\"window.__hit=1\\">": "<img', '"empty": {}', '"none": []', '"flag": false']) {
      assert.ok(text.includes(shown), `${shown} in ${text}`);
    }
    assert.equal(await page.locator('#method-detail img').count(), 0);
    // Each key and value in an isolate of its own: a direction control cannot turn the line around it.
    const holders = await page.locator('#method-answer .json-view').evaluate((view) => {
      const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
      const found = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (/left|img/.test(node.data)) found.push(node.parentElement.tagName);
      }
      return found;
    });
    assert.deepEqual(holders, ['BDI', 'BDI', 'BDI']);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    assert.deepEqual(ctx.pageErrors, []);
  });

  test('a method not known as a read asks first, and is sent once however often Call is pressed', async (t) => {
    const ctx = await openMethods(await openOnStandin(t), '#method=collections.remove');
    const { page } = ctx;
    await page.locator('#method-title', { hasText: 'collections.remove' }).waitFor();
    await param(page, 'name').fill('larkspire_ops');

    await callButton(page).click();
    let dialog = await openDialog(page);
    assert.match(await dialog.textContent(), /collections\.remove/);
    await page.keyboard.press('Escape');
    await dialogClosed(page);
    assert.equal(await focusedText(page), 'Call');
    assert.equal(ctx.sent('collections.remove').length, 0, 'Escape sends nothing');

    const held = await holdCalls(page, 'collections.remove');
    await callButton(page).click();
    dialog = await openDialog(page);
    await dialog.getByRole('button', { name: 'Call', exact: true }).click();
    await held.arrived;
    await page.locator('#method-form button[aria-disabled="true"]', { hasText: 'Calling' }).waitFor();
    await callButton(page).click({ force: true }).catch(() => {});
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.modal.show').count(), 0, 'a busy Call asks nothing');
    held.release();
    await answerShown(page);
    assert.equal(ctx.sent('collections.remove').length, 1);
    assert.deepEqual(await ctx.operations(), ['collections.remove']);
  });
});

describe('Methods for every user', () => {
  test('keyboard: the filter, a method, its form and the call, without a mouse', async (t) => {
    const ctx = await openMethods(await openOnStandin(t));
    const { page } = ctx;
    await page.getByLabel('Filter by name').focus();
    await page.keyboard.type('libraries.g');
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(page), 'libraries.getGet library details including books list');
    await page.keyboard.press('Enter');
    await page.locator('#method-title', { hasText: 'libraries.get' }).waitFor();
    assert.equal(await focusedText(page), 'libraries.get');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.param), 'name');
    await page.keyboard.type('field_reference');
    await page.keyboard.press('Enter');
    await answerShown(page);
    assert.deepEqual(ctx.sent('libraries.get').map((r) => r.params), [{ name: 'field_reference' }]);
  });

  test('axe-core: no critical or serious violation with a refused form and an answer, phone and desktop, both themes', async (t) => {
    for (const [width, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      for (const theme of ['dark', 'light']) {
        const ctx = await openMethods(await openOnStandin(t, { viewport, theme }), '#method=search.query');
        const { page } = ctx;
        await page.locator('#method-title', { hasText: 'search.query' }).waitFor();
        await call(ctx);
        await page.locator('#method-refusals a').first().waitFor();
        assert.deepEqual(await seriousViolations(page), [], `refused ${width} ${theme}`);
        await param(page, 'query').fill('tide');
        await param(page, 'topics').fill('amber');
        await call(ctx);
        await page.locator('#method-answer .json-view').waitFor();
        assert.deepEqual(await seriousViolations(page), [], `answered ${width} ${theme}`);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.equal(overflow, 0, `nothing wider than the window (${width})`);
        await ctx.screenshot(`methods-${width}-${theme}`);
        await ctx.close();
      }
    }
  });
});
