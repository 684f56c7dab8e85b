// The Methods page: the methods of /openrpc.json as the browser loads it,
// each with a form built from its parameters' schemas (method_form), called
// through `rpc`, its answer shown as folding JSON (json_view), and the same
// call as a shell command.

// The document's methods, and the one chosen with its fields.
let _methods = null;
let _chosen = null;
// The texts the copy buttons copy.
const _copies = { answer: '', command: '' };

const byId = (id) => document.getElementById(id);

function methodLink(method) {
  const current = _chosen?.method === method ? ' aria-current="true"' : '';
  return `<a class="list-group-item list-group-item-action" href="#${new URLSearchParams({ method: method.name })}"`
    + ` data-method="${escapeHtml(method.name)}"${current}><code>${escapeHtml(method.name)}</code>`
    + `<span class="method-summary d-block small" dir="auto">${escapeHtml(method.summary)}</span></a>`;
}

function drawList() {
  const filter = byId('method-filter').value;
  const part = filter.toLowerCase();
  const shown = _methods.filter((m) => m.name.toLowerCase().includes(part));
  byId('method-list').innerHTML = shown.map(methodLink).join('');
  let count = `${_methods.length} methods`;
  if (filter && shown.length === 0) count = `No method name holds "${filter}"`;
  else if (filter) count = `${shown.length} of ${_methods.length} methods shown`;
  byId('method-count').textContent = count;
  return count;
}

function fieldId(index) {
  return `param-${index}`;
}

function checkboxField(field, id, described) {
  const on = field.schema.default === true ? ' checked' : '';
  const leaveOut = field.required ? '' : '<div class="form-check">'
    + `<input class="form-check-input" type="checkbox" id="${id}-out" data-leave-out="${id}" data-action="leave-out" checked>`
    + `<label class="form-check-label" for="${id}-out">Leave <code>${escapeHtml(field.name)}</code> out of the call</label></div>`;
  return `<div class="form-check"><input class="form-check-input" type="checkbox" ${described}${on}${field.required ? '' : ' disabled'}>`
    + `<label class="form-check-label" for="${id}"><code>${escapeHtml(field.name)}</code></label></div>${leaveOut}`;
}

function entryField(field, described) {
  const required = field.required ? ' required' : '';
  if (field.kind === 'text') return `<input type="text" class="form-control" ${described}${required}>`;
  if (field.kind === 'number') {
    const fallback = field.schema.default === undefined ? '' : ` placeholder="${escapeHtml(field.schema.default)}"`;
    const step = field.schema.type === 'integer' ? '1' : 'any';
    return `<input type="number" class="form-control" step="${step}" ${described}${fallback}${required}>`;
  }
  const mono = field.kind === 'json' ? ' font-monospace' : '';
  return `<textarea class="form-control${mono}" rows="3" spellcheck="false" ${described}${required}></textarea>`;
}

function fieldHtml(field, index) {
  const id = fieldId(index);
  const described = `id="${id}" data-param="${escapeHtml(field.name)}" data-action="field-input" aria-describedby="${id}-hint"`;
  const hint = `<div class="form-text" id="${id}-hint">${escapeHtml(fieldHint(field))}</div>`;
  const error = `<div class="invalid-feedback" id="${id}-error"></div>`;
  if (field.kind === 'checkbox') return `<div class="mb-3">${checkboxField(field, id, described)}${hint}</div>`;
  const mark = field.required ? ' <span class="badge text-bg-secondary" aria-hidden="true">required</span>' : '';
  return `<div class="mb-3"><label class="form-label" for="${id}"><code>${escapeHtml(field.name)}</code></label>${mark}`
    + `${entryField(field, described)}${error}${hint}</div>`;
}

function resultLine(result) {
  if (!result || typeof result !== 'object') return '';
  const schema = result.schema && typeof result.schema === 'object' ? result.schema : {};
  return `<p class="small">Answers <code>${escapeHtml(result.name)}</code>: ${escapeHtml(schemaText(schema))}</p>`;
}

function detailHtml(method, fields) {
  const form = fields.length ? fields.map(fieldHtml).join('') : '<p class="text-body-secondary">No parameters.</p>';
  return `<section aria-labelledby="method-title"><h3 class="h4" id="method-title" tabindex="-1"><code>${escapeHtml(method.name)}</code></h3>`
    + `<p class="mb-1" dir="auto">${escapeHtml(method.summary)}</p>${resultLine(method.result)}`
    + '<form id="method-form" class="mt-3" novalidate data-action="call-method"><div id="method-refusals" tabindex="-1"></div>'
    + `${form}<button type="submit" class="btn btn-primary" id="method-call"><i class="bi bi-send me-1" aria-hidden="true"></i>Call</button></form>`
    + '<h4 class="h6 mt-4">The same call from a shell</h4>'
    + '<pre class="method-command mb-2"><code id="method-command"></code></pre><p class="small text-body-secondary d-none" id="method-command-note"></p>'
    + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="copy-command" id="method-copy-command">'
    + '<i class="bi bi-clipboard me-1" aria-hidden="true"></i>Copy command</button>'
    + '<div id="method-answer" class="mt-4" tabindex="-1"></div></section>';
}

// What each field holds, by parameter name, as callParams takes it.
function formEntries() {
  const entries = {};
  for (const input of byId('method-form').querySelectorAll('[data-param]')) {
    if (input.type === 'checkbox') {
      const leaveOut = byId(`${input.id}-out`);
      entries[input.dataset.param] = { send: !leaveOut?.checked, checked: input.checked };
    } else {
      // What the browser cannot read as a number it gives as ''; NaN is refused instead.
      entries[input.dataset.param] = input.validity.badInput ? 'NaN' : input.value;
    }
  }
  return entries;
}

function fieldInput(name) {
  return [...byId('method-form').querySelectorAll('[data-param]')].find((input) => input.dataset.param === name);
}

// Marks the refused fields and clears the others; `summary` also lists them
// above the form, each a link to its field.
function markRefusals(refusals, summary) {
  for (const input of byId('method-form').querySelectorAll('[data-param]')) {
    const refusal = refusals.find((r) => r.name === input.dataset.param);
    input.classList.toggle('is-invalid', Boolean(refusal));
    if (refusal) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
    const error = byId(`${input.id}-error`);
    if (error) error.textContent = refusal?.message ?? '';
    input.setAttribute('aria-describedby', refusal ? `${input.id}-hint ${input.id}-error` : `${input.id}-hint`);
  }
  if (!summary) return;
  const links = refusals.map((r) => `<li><a class="alert-link" href="#${fieldInput(r.name).id}" data-action="focus-field">${escapeHtml(r.message)}</a></li>`);
  byId('method-refusals').innerHTML = refusals.length ? '<div class="alert alert-danger" role="alert">'
    + `<h4 class="h6">The call was not sent</h4><ul class="mb-0">${links.join('')}</ul></div>` : '';
}

// The shell command follows the form; a form that would be refused has none.
function drawCommand() {
  const { params, refusals } = callParams(_chosen.fields, formEntries());
  _copies.command = refusals.length ? '' : curlCommand(rpcBody(_chosen.method.name, params));
  byId('method-command').textContent = _copies.command;
  byId('method-command').parentElement.classList.toggle('d-none', Boolean(refusals.length));
  const note = byId('method-command-note');
  note.textContent = refusals.length ? 'The command shows once every field can be sent.' : '';
  note.classList.toggle('d-none', !refusals.length);
  byId('method-copy-command').classList.toggle('d-none', Boolean(refusals.length));
  return refusals;
}

// As a field is typed in, what it holds is checked; an empty field is only
// refused when the call is pressed.
function fieldChanged(input) {
  const refusals = drawCommand();
  const shown = [...byId('method-form').querySelectorAll('.is-invalid')].map((i) => i.dataset.param);
  const live = refusals.filter((r) => r.name === input.dataset.param ? (input.value ?? '') !== '' : shown.includes(r.name));
  markRefusals(live, false);
}

function leaveOutChanged(box) {
  byId(box.dataset.leaveOut).disabled = box.checked;
  drawCommand();
}

function showMethod(method, focus) {
  _chosen = method ? { method, fields: formFields(method) } : null;
  for (const link of byId('method-list').querySelectorAll('a[data-method]')) {
    if (link.dataset.method === method?.name) link.setAttribute('aria-current', 'true');
    else link.removeAttribute('aria-current');
  }
  const detail = byId('method-detail');
  const wanted = pageState().get('method');
  if (!method) {
    detail.innerHTML = wanted
      ? `<div class="alert alert-warning" role="alert">The document has no method <bdi>${escapeHtml(wanted)}</bdi>.</div>`
      : '<p class="text-body-secondary">Choose a method to call it.</p>';
    return;
  }
  detail.innerHTML = detailHtml(method, _chosen.fields);
  drawCommand();
  // Below the list on a phone: brought on screen, at once so that it is not still moving when read.
  const title = byId('method-title');
  if (title.getBoundingClientRect().top > window.innerHeight) title.scrollIntoView({ block: 'start', behavior: 'instant' });
  if (focus) title.focus({ preventScroll: true });
}

function followAddress(focus) {
  const name = pageState().get('method');
  showMethod(_methods.find((m) => m.name === name) ?? null, focus);
}

function answerHtml(result) {
  const shown = result === undefined ? '<p class="mb-0">The answer holds no result.</p>' : jsonView(result);
  return '<div class="d-flex flex-wrap align-items-center gap-2 mb-2"><h4 class="h6 mb-0">Answer</h4>'
    + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="copy-answer">'
    + `<i class="bi bi-clipboard me-1" aria-hidden="true"></i>Copy answer</button></div>${shown}`;
}

// The books server's error as its code, message and data; a failure without
// a code (the panel not reached) as its message.
function errorHtml(error) {
  const sent = error.rpcError;
  if (error.cancelled) {
    return '<div class="alert alert-warning" role="alert">Stopped waiting for the answer: the books server may still run the call.</div>';
  }
  if (!sent) {
    return `<div class="alert alert-danger" role="alert"><strong>The call failed:</strong> <bdi>${escapeHtml(error.message)}</bdi></div>`;
  }
  const data = sent.data === undefined ? '' : `<dt>Data</dt><dd class="mb-0">${jsonView(sent.data)}</dd>`;
  return '<div class="alert alert-danger" role="alert"><h4 class="h6">The books server answered with an error</h4>'
    + `<dl class="mb-0"><dt>Code</dt><dd>${escapeHtml(sent.code)}</dd><dt>Message</dt><dd dir="auto">${escapeHtml(sent.message)}</dd>`
    + `${data}</dl></div>`;
}

async function callAndShow(method, params) {
  const area = byId('method-answer');
  try {
    const result = await rpc(method.name, params);
    _copies.answer = result === undefined ? '' : JSON.stringify(result, null, 2);
    area.innerHTML = answerHtml(result);
    announce(`${method.name} answered`);
  } catch (error) {
    area.innerHTML = errorHtml(error);
  }
}

async function callMethod(form, event) {
  event.preventDefault();
  const button = byId('method-call');
  if (isBusy(button) || !_chosen) return;
  const { method, fields } = _chosen;
  const { params, refusals } = callParams(fields, formEntries());
  markRefusals(refusals, true);
  if (refusals.length) {
    byId('method-refusals').focus();
    return;
  }
  if (!isReadMethod(method.name)) {
    const sure = await askInDialog(button, {
      titleHtml: `Call ${escapeHtml(method.name)}?`,
      bodyHtml: `<code>${escapeHtml(method.name)}</code> is not known as a read: it may change or remove what the books`
        + ' server holds. It is sent once, and not again if the answer is slow.',
      confirmText: 'Call',
    });
    if (sure === null) return;
  }
  await whileBusy(button, busyLabel('Calling...'), () => callAndShow(method, params));
}

// Where the page is not a secure context there is no clipboard interface:
// the text is copied from a selection instead.
async function copyText(text, button, what) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    const area = document.createElement('textarea');
    area.value = text;
    area.className = 'visually-hidden';
    document.body.append(area);
    area.focus();
    area.select();
    document.execCommand('copy');
    area.remove();
    button.focus();
  }
  announce(`${what} copied`);
}

function focusField(link, event) {
  event.preventDefault();
  byId(link.getAttribute('href').slice(1)).focus();
}

async function loadMethods() {
  try {
    const response = await fetch('/openrpc.json');
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    const methods = (await response.json())?.methods;
    _methods = Array.isArray(methods) ? methods.filter((m) => typeof m?.name === 'string') : [];
  } catch (error) {
    byId('method-list').innerHTML = '<div class="alert alert-danger" role="alert">Could not read the OpenRPC document: '
      + `${escapeHtml(error.message)}</div>`;
    return;
  }
  drawList();
  followAddress(false);
}

window.addEventListener('hashchange', () => {
  if (_methods) followAddress(true);
});
onActions({
  'filter-methods': () => announceSoon(drawList()),
  'field-input': fieldChanged,
  'leave-out': leaveOutChanged,
  'call-method': callMethod,
  'focus-field': focusField,
  'copy-answer': (button) => copyText(_copies.answer, button, 'Answer'),
  'copy-command': (button) => copyText(_copies.command, button, 'Command'),
});
document.addEventListener('DOMContentLoaded', loadMethods);
