function field(id) {
  return document.getElementById(id);
}

function gitSelected() {
  return field('src_git').checked;
}

function switchSource() {
  field('git-input').classList.toggle('d-none', !gitSelected());
  field('path-input').classList.toggle('d-none', gitSelected());
}

function refusal(input, message) {
  const error = new Error(message);
  error.field = input;
  return error;
}

// An empty source field refuses the export; the error names the field.
function requiredValue(id, message) {
  const input = field(id);
  if (input.value) return input.value;
  throw refusal(input, message);
}

// A Git URL that is none refuses it too, with the reason under the field.
function gitUrl() {
  const value = requiredValue('git_url', 'Git URL is required');
  const problem = gitUrlProblem(value);
  if (!problem) return value;
  const error = refusal(field('git_url'), problem);
  error.underField = true;
  throw error;
}

// Only the selected source goes out; the hidden field keeps its text but is never sent.
function exportParams() {
  const params = { destination: field('destination').value, pull: field('pull').checked, reset: field('reset').checked };
  if (gitSelected()) params.gitUrl = gitUrl();
  else params.path = requiredValue('source_path', 'Source path is required');
  return params;
}

// The refused field is marked, described by the alert and given the focus.
function markInvalid(input) {
  input.setAttribute('aria-invalid', 'true');
  input.classList.add('is-invalid');
  input.setAttribute('aria-describedby', `${input.id}-hint export-alert`);
  input.focus();
}

function clearInvalid() {
  for (const input of [field('git_url'), field('source_path')]) {
    acceptField(input);
    input.setAttribute('aria-describedby', `${input.id}-hint`);
  }
}

function entries(value) {
  return Array.isArray(value) ? value : [];
}

function collectionRow(c) {
  if (!isRecord(c)) return unreadableRow(2, c);
  return `<tr><td><i class="bi bi-collection me-1 text-muted" aria-hidden="true"></i>${isolate(c.name)}</td>`
    + `<td class="text-end">${isolate(c.files)}</td></tr>`;
}

function collectionsTable(collections) {
  const rows = collections.map(collectionRow).join('');
  return '<table class="table table-sm table-hover"><thead><tr><th>Collection</th><th class="text-end">Files</th></tr></thead>'
    + `<tbody>${rows}</tbody></table>`;
}

function errorsList(errors) {
  const items = errors.map((e) => `<li>${typeof e === 'string' ? isolate(e) : renderValue(e)}</li>`).join('');
  return `<div class="mt-2"><strong>Errors:</strong><ul class="text-danger">${items}</ul></div>`;
}

function resultCard(r) {
  const collections = entries(r.collections);
  const errors = entries(r.errors);
  let body = `<div class="mb-2"><strong>Destination:</strong> <code>${isolate(r.destination)}</code></div>`
    + `<div class="mb-2"><strong>Source:</strong> <code>${isolate(r.source)}</code></div>`
    + `<div class="mb-3"><strong>Total files:</strong> ${isolate(r.totalFiles)}</div>`;
  if (collections.length) body += collectionsTable(collections);
  if (errors.length) body += errorsList(errors);
  return `<div class="card"><div class="card-body">${body}</div></div>`;
}

const EXPORTING = '<span class="spinner-border spinner-border-sm me-1" aria-hidden="true"></span>Exporting...';

async function submitExport(event) {
  event.preventDefault();
  const button = field('export-btn');
  if (!isBusy(button)) await whileBusy(button, EXPORTING, runExport);
  return false;
}

async function runExport() {
  const alertArea = field('export-alert');
  const resultSection = field('export-result');
  const before = { alert: alertArea.innerHTML, hidden: resultSection.classList.contains('d-none') };
  alertArea.innerHTML = '';
  resultSection.classList.add('d-none');
  clearInvalid();
  try {
    const result = (await rpc('collections.exportToDir', exportParams())) ?? {};
    const details = resultCard(result);
    field('export-result-content').innerHTML = details;
    resultSection.classList.remove('d-none');
    showOutcome(alertArea, `<div class="alert alert-success alert-dismissible" role="alert">Export complete: ${isolate(result.collectionCount)}`
      + ` collection(s), ${isolate(result.totalFiles)} file(s) exported.${DISMISS_ALERT}</div>`);
  } catch (e) {
    if (e.cancelled) {
      // The last outcome comes back; the request may still have reached the books server.
      alertArea.innerHTML = before.alert;
      resultSection.classList.toggle('d-none', before.hidden);
      announce('Stopped waiting for the export; the books server may still carry it out.');
      return;
    }
    showOutcome(alertArea, `<div class="alert alert-danger" role="alert">Export failed: ${isolate(e.message)}</div>`);
    if (e.field) markInvalid(e.field);
    if (e.underField) refuseField(e.field, e.message);
  }
}

onActions({
  'switch-source': () => switchSource(),
  'submit-export': (form, event) => submitExport(event),
});
Object.assign(globalThis, { submitExport });
