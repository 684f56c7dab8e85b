function namespaceItem(ns) {
  return `<div class="list-group-item"><strong>${escapeHtml(ns.name)}</strong>`
    + `<span class="text-muted ms-2">${ns.display_name ? escapeHtml(ns.display_name) : ''}</span></div>`;
}

async function loadNamespaces() {
  const list = document.getElementById('namespaces-list');
  try {
    const namespaces = await rpc('importservice.list_namespaces', {});
    if (namespaces == null || (Array.isArray(namespaces) && namespaces.length === 0)) {
      showContent(list, '<p class="text-muted">No libraries available yet.</p>');
      return;
    }
    if (!Array.isArray(namespaces)) throw new Error('The namespace list is not an array');
    showContent(list, `<div class="list-group">${namespaces.map(namespaceItem).join('')}</div>`);
  } catch (e) {
    showFailure(list, e, `<p class="text-muted">Could not load namespaces: ${escapeHtml(e.message)}</p>`);
  }
}

function importRequest() {
  const field = (id) => document.getElementById(id);
  return {
    source_type: 'git',
    git_url: field('git_url').value,
    namespace: field('namespace').value,
    pull: field('pull').checked,
    reset: false,
    push_ai: field('push_ai').checked,
  };
}

const IMPORTING = '<span class="spinner-border spinner-border-sm me-1" aria-hidden="true"></span>Importing...';

async function submitImport(event) {
  event.preventDefault();
  const button = document.getElementById('import-btn');
  if (!isBusy(button)) await whileBusy(button, IMPORTING, startImport);
  return false;
}

async function startImport() {
  const alertArea = document.getElementById('import-alert');
  try {
    const job = (await rpc('importservice.start', { request: importRequest() })) ?? {};
    alertArea.innerHTML = '<div class="alert alert-success" role="alert">Import started! Job ID: '
      + `${escapeHtml(job.job_id)} (${escapeHtml(job.status)})</div>`;
    loadNamespaces();
  } catch (e) {
    // A cancelled wait leaves the area as it was; the request may still have reached the books server.
    if (e.cancelled) announce('Stopped waiting for the import; the books server may still start it.');
    else alertArea.innerHTML = `<div class="alert alert-danger" role="alert">Import failed: ${escapeHtml(e.message)}</div>`;
  }
}

onActions({ 'submit-import': (form, event) => submitImport(event) });
restoreWith(loadNamespaces);
document.addEventListener('DOMContentLoaded', loadNamespaces);
Object.assign(globalThis, { loadNamespaces, submitImport });
