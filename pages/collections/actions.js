// The operator's work on collections: add one, and scan, process or remove
// the one shown in the detail panel.

// From script.js, whose scope this file shares.
/* global refreshCollections, closeDetail */

function showCollectionsOutcome(html) {
  const area = document.getElementById('collection-actions-alert');
  area.innerHTML = html;
  area.classList.add('mb-3');
  return area;
}

// The add form: exactly one source field is visible, as on the Export page.
function addSourceIsGit() {
  return document.getElementById('add_src_git').checked;
}

function switchAddSource() {
  const git = addSourceIsGit();
  document.getElementById('add-git-input').classList.toggle('d-none', !git);
  document.getElementById('add-path-input').classList.toggle('d-none', git);
  document.querySelector('#add-collection-check .check-label').textContent = git ? 'Check repository' : 'Check folder';
  document.getElementById('add-collection-found').innerHTML = '';
}

function addSourceField() {
  return document.getElementById(addSourceIsGit() ? 'add_git_url' : 'add_path');
}

function showAddError(message, field) {
  const box = document.getElementById('add-collection-error');
  box.innerHTML = `<div class="alert alert-danger" role="alert" id="add-collection-error-text">${escapeHtml(message)}</div>`;
  for (const input of document.querySelectorAll('#add-collection-form input[type="text"]')) {
    input.removeAttribute('aria-invalid');
  }
  if (field) {
    field.setAttribute('aria-invalid', 'true');
    field.setAttribute('aria-errormessage', 'add-collection-error-text');
    field.focus();
  }
}

function clearAddError() {
  document.getElementById('add-collection-error').innerHTML = '';
  for (const input of document.querySelectorAll('#add-collection-form [aria-invalid]')) {
    input.removeAttribute('aria-invalid');
  }
}

function sourceParams() {
  const field = addSourceField();
  return addSourceIsGit() ? { gitUrl: field.value } : { path: field.value };
}

function addParams() {
  const params = sourceParams();
  const namespace = document.getElementById('add_namespace').value;
  if (namespace) params.namespace = namespace;
  return params;
}

// The source field is filled in; else it is marked and has the focus.
function sourceGiven() {
  const field = addSourceField();
  if (!field.value) showAddError(`${addSourceIsGit() ? 'Git URL' : 'Local path'} is required`, field);
  else clearAddError();
  return Boolean(field.value);
}

async function submitAddCollection(event) {
  event.preventDefault();
  if (!sourceGiven()) return;
  await whileBusy(document.getElementById('add-collection-submit'), busyLabel('Adding...'), async () => {
    try {
      const added = await rpc('collections.add', addParams());
      const name = added && typeof added === 'object' && added.name ? added.name : '';
      bootstrap.Modal.getInstance(document.getElementById('add-collection-modal'))?.hide();
      document.getElementById('add-collection-form').reset();
      switchAddSource();
      showCollectionsOutcome(outcomeAlert('success', name ? `Collection ${name} added.` : 'Collection added.'));
      await refreshCollections();
    } catch (e) {
      showAddError(`Could not add the collection: ${e.message}`);
    }
  });
}

// What a scan of the source found, before anything is added.
function foundSummary(result) {
  const found = isPlainObject(result) && Array.isArray(result.collections) ? result.collections : null;
  if (!found) return outcomeAlert('info', 'The check found:', renderValue(result));
  const items = found.map((c) => {
    if (!isPlainObject(c) || !c.name) return `<li>${renderValue(c)}</li>`;
    let held = '';
    if (c.held === true) held = ' (already added)';
    else if (c.held === false) held = ' (not added yet)';
    return `<li><bdi>${escapeHtml(c.name)}</bdi>: ${escapeHtml(c.page_count ?? '?')} page(s)${held}</li>`;
  });
  const pages = result.total_pages === undefined ? '' : `, ${result.total_pages} page(s) in all`;
  return outcomeAlert('info', `Found ${found.length} collection(s)${pages}.`, items.length ? `<ul class="mb-0">${items.join('')}</ul>` : '');
}

async function checkCollectionSource(button) {
  if (!sourceGiven()) return;
  const found = document.getElementById('add-collection-found');
  const params = sourceParams();
  await whileBusy(button, busyLabel('Checking...'), async () => {
    found.innerHTML = '';
    try {
      showOutcome(found, foundSummary(await rpc('collections.scan', params)));
    } catch (e) {
      showOutcome(found, e.cancelled ? outcomeAlert('secondary', 'Stopped waiting for the check; the books server may still carry it out.')
        : outcomeAlert('danger', `The check failed: ${e.message}`));
    }
  });
}

function openAddCollection(button) {
  clearAddError();
  document.getElementById('add-collection-found').innerHTML = '';
  modalFor(document.getElementById('add-collection-modal'), button).show();
}

// The detail's actions, in the card's footer so the detail's sections stay as they are.
function collectionSource(c) {
  const path = c.source_path || c.path;
  if (path) return { path };
  const gitUrl = c.gitUrl || c.git_url;
  return gitUrl ? { gitUrl } : null;
}

function actionCheck(id, label, checked) {
  return `<div class="form-check"><input class="form-check-input" type="checkbox" id="${id}"${checked ? ' checked' : ''}>`
    + `<label class="form-check-label" for="${id}">${label}</label></div>`;
}

function actionButton(action, icon, label, style = 'btn-outline-primary') {
  return `<button type="button" class="btn btn-sm ${style}" data-action="${action}">`
    + `<i class="bi ${icon} me-1" aria-hidden="true"></i>${label}</button>`;
}

// One row of buttons, so the card grows by a line; options are asked in a dialog.
function collectionActions(c) {
  const scan = collectionSource(c) ? actionButton('scan-collection', 'bi-arrow-repeat', 'Scan') : '';
  return `<div class="border-top px-3 py-2" id="collection-actions" role="group" aria-label="Actions on ${escapeHtml(c.name)}">`
    + `<div class="d-flex flex-wrap gap-2">${scan}${actionButton('process-collection', 'bi-cpu', 'Process')}`
    + `${actionButton('remove-collection', 'bi-trash', 'Remove', 'btn-danger ms-auto')}</div>`
    + '<div class="collection-action-outcome"></div></div>';
}

// The outcome goes under the buttons, or above the list once the detail has been replaced.
function showActionOutcome(footer, html) {
  if (footer.isConnected) footer.querySelector('.collection-action-outcome').innerHTML = html;
  else showCollectionsOutcome(html);
}

// `texts`: what the button says while busy, and the leads of the two outcomes.
async function runCollectionAction(footer, button, call, texts) {
  await whileBusy(button, busyLabel(texts.busy), async () => {
    showActionOutcome(footer, '');
    try {
      const result = await call();
      showActionOutcome(footer, outcomeAlert('success', texts.done, renderValue(result)));
    } catch (e) {
      showActionOutcome(footer, outcomeAlert('danger', `${texts.failed}: ${e.message}`));
    }
  });
}

function rowOf(name) {
  return [...document.querySelectorAll('tr.coll-row')].find((row) => row.dataset.name === name);
}

async function scanCollection(c, footer, button) {
  const options = await askInDialog(button, {
    title: `Scan ${c.name}`,
    bodyHtml: actionCheck('scan-pull', 'Pull', true) + actionCheck('scan-reset', 'Reset local changes', false),
    confirmText: 'Scan',
  });
  if (!options) return;
  const reset = options['scan-reset'];
  if (reset) {
    const sure = await confirmAction(button, {
      title: 'Reset local changes?',
      bodyHtml: `Scanning <strong>${escapeHtml(c.name)}</strong> with "Reset local changes" discards the changes made in its source since it was fetched.`,
      confirmText: 'Reset and scan',
    });
    if (!sure) return;
  }
  const params = { ...collectionSource(c), pull: options['scan-pull'], reset };
  await runCollectionAction(footer, button, () => rpc('collections.scan', params),
    { busy: 'Scanning...', done: `Scan of ${c.name} finished.`, failed: `Scan of ${c.name} failed` });
}

async function processCollection(c, footer, button) {
  const options = await askInDialog(button, {
    title: `Process ${c.name}`,
    bodyHtml: actionCheck('process-force', 'Force', false) + actionCheck('process-embeddings', 'Generate embeddings', true),
    confirmText: 'Process',
  });
  if (!options) return;
  const params = { name: c.name, force: options['process-force'], generateEmbeddings: options['process-embeddings'] };
  await runCollectionAction(footer, button, () => rpc('collections.process', params),
    { busy: 'Processing...', done: `Processing of ${c.name} finished.`, failed: `Processing of ${c.name} failed` });
}

// The books that use a collection, for the question before it is removed.
function usedBy(books) {
  const names = Array.isArray(books) ? books.filter((b) => b !== null && b !== '') : [];
  if (names.length === 0) return '<p class="mb-0 mt-2">No book uses it.</p>';
  const count = names.length === 1 ? 'One book uses it' : `${names.length} books use it`;
  return `<p class="mb-0 mt-2">${count}: ${names.map((b) => `<strong><bdi>${escapeHtml(b)}</bdi></strong>`).join(', ')}.</p>`;
}

async function removeCollection(c, footer, button) {
  const sure = await confirmAction(button, {
    title: 'Remove collection?',
    bodyHtml: `Remove the collection <strong>${escapeHtml(c.name)}</strong> from the books server's library?${usedBy(c.books)}`,
    confirmText: 'Remove',
  });
  if (!sure) return;
  let removed = false;
  await whileBusy(button, busyLabel('Removing...'), async () => {
    try {
      await rpc('collections.remove', { name: c.name });
      removed = true;
    } catch (e) {
      showActionOutcome(footer, outcomeAlert('danger', `Removing ${c.name} failed: ${e.message}`));
    }
  });
  if (!removed) return;
  rowOf(c.name)?.remove();
  closeDetail();
  showCollectionsOutcome(outcomeAlert('success', `Collection ${c.name} removed.`)).focus();
  await refreshCollections();
}

// The collection whose detail carries the action buttons.
let _actionsFor = null;

function addCollectionActions(event) {
  const c = event.detail;
  const card = document.querySelector('#collection-detail .card');
  if (!card || !c || typeof c.name !== 'string') return;
  card.insertAdjacentHTML('beforeend', collectionActions(c));
  _actionsFor = c;
}

// A button of the detail's footer; a busy one asks nothing and sends nothing
// until its call is answered, since onActions passes over it.
function footerAction(run) {
  return (button) => run(_actionsFor, button.closest('#collection-actions'), button);
}

document.querySelector('main h2').before(document.getElementById('add-collection-btn'));
placeBelowHeading(document.getElementById('collection-actions-alert'));
document.getElementById('collection-detail').addEventListener('collection-shown', addCollectionActions);
onActions({
  'open-add-collection': openAddCollection,
  'add-collection': (form, event) => submitAddCollection(event),
  'switch-add-source': () => switchAddSource(),
  'check-collection-source': checkCollectionSource,
  'scan-collection': footerAction(scanCollection),
  'process-collection': footerAction(processCollection),
  'remove-collection': footerAction(removeCollection),
});
