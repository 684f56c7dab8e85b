function namespaceItem(ns) {
  if (!isNamed(ns)) return `<div class="list-group-item text-danger small">${unreadableText(ns)}</div>`;
  return `<div class="list-group-item"><strong>${isolate(ns.name)}</strong>`
    + `<span class="text-muted ms-2">${ns.display_name ? isolate(ns.display_name) : ''}</span></div>`;
}

// The libraries read last, PAGE_ROWS at a time.
let _namespaces = listView([]);

function namespacesList() {
  const { items, shown } = _namespaces;
  return `<div class="list-group">${items.slice(0, shown).map(namespaceItem).join('')}</div>`
    + showMoreItem(Math.min(shown, items.length), items.length, 'more-namespaces');
}

// The next libraries come and the focus moves to the first of them.
function showMoreNamespaces() {
  const first = _namespaces.shown;
  _namespaces.shown += PAGE_ROWS;
  const list = document.getElementById('namespaces-list');
  showContent(list, namespacesList());
  const item = list.querySelectorAll('.list-group-item')[first];
  item?.setAttribute('tabindex', '-1');
  item?.focus();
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
    _namespaces = listView(namespaces);
    showContent(list, namespacesList());
  } catch (e) {
    showFailure(list, e, `<p class="text-muted">Could not load namespaces: ${isolate(e.message)}</p>`);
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
  const url = document.getElementById('git_url');
  const problem = gitUrlProblem(url.value);
  if (problem) {
    refuseField(url, problem);
    return;
  }
  acceptField(url);
  try {
    const job = (await rpc('importservice.start', { request: importRequest() }, { touches: loadNamespaces })) ?? {};
    showOutcome(alertArea, '<div class="alert alert-success alert-dismissible" role="alert">Import started! Job ID: '
      + `${isolate(job.job_id)} (${isolate(job.status)})${DISMISS_ALERT}</div>`);
    loadNamespaces();
  } catch (e) {
    // A cancelled wait leaves the area as it was; the request may still have reached the books server.
    if (e.cancelled) announce('Stopped waiting for the import; the books server may still start it.');
    else showOutcome(alertArea, `<div class="alert alert-danger" role="alert">Import failed: ${isolate(e.message)}</div>`);
  }
}

onActions({ 'submit-import': (form, event) => submitImport(event), 'more-namespaces': showMoreNamespaces });
restoreWith(loadNamespaces);
document.addEventListener('DOMContentLoaded', loadNamespaces);
Object.assign(globalThis, { loadNamespaces, submitImport });
