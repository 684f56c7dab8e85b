const EXPORT_BUTTON = '<i class="bi bi-box-arrow-up me-1"></i>Export';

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

document.querySelectorAll('input[name="source_type"]').forEach((radio) => radio.addEventListener('change', switchSource));

// Only the selected source goes out; the hidden field keeps its text but is never sent.
function exportParams() {
  const params = { destination: field('destination').value, pull: field('pull').checked, reset: field('reset').checked };
  if (gitSelected()) {
    if (!field('git_url').value) throw new Error('Git URL is required');
    params.gitUrl = field('git_url').value;
  } else {
    if (!field('source_path').value) throw new Error('Source path is required');
    params.path = field('source_path').value;
  }
  return params;
}

function entries(value) {
  return Array.isArray(value) ? value : [];
}

function collectionsTable(collections) {
  const rows = collections.map((c) => `<tr><td><i class="bi bi-collection me-1 text-muted"></i>${escapeHtml(c.name)}</td>`
    + `<td class="text-end">${escapeHtml(c.files)}</td></tr>`).join('');
  return '<table class="table table-sm table-hover"><thead><tr><th>Collection</th><th class="text-end">Files</th></tr></thead>'
    + `<tbody>${rows}</tbody></table>`;
}

function errorsList(errors) {
  const items = errors.map((e) => `<li>${escapeHtml(e)}</li>`).join('');
  return `<div class="mt-2"><strong>Errors:</strong><ul class="text-danger">${items}</ul></div>`;
}

function resultCard(r) {
  const collections = entries(r.collections);
  const errors = entries(r.errors);
  let body = `<div class="mb-2"><strong>Destination:</strong> <code>${escapeHtml(r.destination)}</code></div>`
    + `<div class="mb-2"><strong>Source:</strong> <code>${escapeHtml(r.source)}</code></div>`
    + `<div class="mb-3"><strong>Total files:</strong> ${escapeHtml(r.totalFiles)}</div>`;
  if (collections.length) body += collectionsTable(collections);
  if (errors.length) body += errorsList(errors);
  return `<div class="card"><div class="card-body">${body}</div></div>`;
}

async function submitExport(event) {
  event.preventDefault();
  const button = field('export-btn');
  const alertArea = field('export-alert');
  const resultSection = field('export-result');
  const before = { alert: alertArea.innerHTML, hidden: resultSection.classList.contains('d-none') };
  alertArea.innerHTML = '';
  resultSection.classList.add('d-none');
  button.disabled = true;
  button.innerHTML = '<span class="spinner-border spinner-border-sm me-1"></span>Exporting...';
  try {
    const result = (await rpc('collections.exportToDir', exportParams())) ?? {};
    const details = resultCard(result);
    alertArea.innerHTML = `<div class="alert alert-success" role="alert">Export complete: ${escapeHtml(result.collectionCount)}`
      + ` collection(s), ${escapeHtml(result.totalFiles)} file(s) exported.</div>`;
    field('export-result-content').innerHTML = details;
    resultSection.classList.remove('d-none');
  } catch (e) {
    if (e.cancelled) {
      // The last outcome comes back; the request may still have reached the books server.
      alertArea.innerHTML = before.alert;
      resultSection.classList.toggle('d-none', before.hidden);
      announce('Stopped waiting for the export; the books server may still carry it out.');
    } else {
      alertArea.innerHTML = `<div class="alert alert-danger" role="alert">Export failed: ${escapeHtml(e.message)}</div>`;
    }
  }
  button.disabled = false;
  button.innerHTML = EXPORT_BUTTON;
  return false;
}
