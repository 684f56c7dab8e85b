// The operator's work on collections: add one, and scan, process or remove
// the one shown in the detail panel.

// From script.js, whose scope this file shares.
/* global refreshCollections, closeDetail, openCollection, _openName */

function collectionsOutcomeArea() {
  const area = document.getElementById('collection-actions-alert');
  area.classList.add('mb-3');
  return area;
}

function showCollectionsOutcome(html) {
  return showOutcome(collectionsOutcomeArea(), html);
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
  box.innerHTML = `<div class="alert alert-danger" role="alert" id="add-collection-error-text">${isolate(message)}</div>`;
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
  for (const input of document.querySelectorAll('#add-collection-form input[type="text"]')) acceptField(input);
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

// The source field is filled in, and a Git URL is one, before any call; else
// the field is marked with the reason and has the focus.
function sourceGiven() {
  const field = addSourceField();
  if (!field.value) {
    showAddError(`${addSourceIsGit() ? 'Git URL' : 'Local path'} is required`, field);
    return false;
  }
  clearAddError();
  const problem = addSourceIsGit() ? gitUrlProblem(field.value) : null;
  if (problem) refuseField(field, problem);
  return !problem;
}

async function submitAddCollection(event) {
  event.preventDefault();
  if (!sourceGiven()) return;
  await whileBusy(document.getElementById('add-collection-submit'), busyLabel('Adding...'), async () => {
    try {
      const added = await rpc('collections.add', addParams(), { touches: refreshCollections });
      const name = added && typeof added === 'object' && added.name ? added.name : '';
      closeAddForm();
      showCollectionsOutcome(outcomeAlert('success', name ? `Collection ${isolate(name)} added.` : 'Collection added.'));
      await refreshCollections();
    } catch (e) {
      if (!e.cancelled) {
        showAddError(`Could not add the collection: ${e.message}`);
        return;
      }
      closeAddForm();
      showCollectionsOutcome(stoppedWaiting('the collection to be added'));
    }
  });
}

// What a scan of the source found, before anything is added.
function foundSummary(result) {
  const found = isRecord(result) && Array.isArray(result.collections) ? result.collections : null;
  if (!found) return outcomeAlert('info', 'The check found:', renderValue(result));
  const items = found.map((c) => {
    if (!isNamed(c)) return `<li>${unreadableText(c)}</li>`;
    let held = '';
    if (c.held === true) held = ' (already added)';
    else if (c.held === false) held = ' (not added yet)';
    return `<li>${isolate(c.name)}: ${isolate(c.page_count ?? '?')} page(s)${held}</li>`;
  });
  const pages = result.total_pages === undefined ? '' : `, ${isolate(result.total_pages)} page(s) in all`;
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
      showOutcome(found, e.cancelled ? stoppedWaiting('the check') : outcomeAlert('danger', `The check failed: ${isolate(e.message)}`));
    }
  });
}

function closeAddForm() {
  bootstrap.Modal.getInstance(document.getElementById('add-collection-modal'))?.hide();
  document.getElementById('add-collection-form').reset();
  switchAddSource();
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
// Below the action's buttons while the detail that holds them is shown, else
// above the list.
function actionOutcomeArea(footer) {
  return footer.isConnected ? footer.querySelector('.collection-action-outcome') : collectionsOutcomeArea();
}

function showActionOutcome(footer, html) {
  showOutcome(actionOutcomeArea(footer), html);
}

// The collection's detail read again, if it is still the one open.
function rereadDetail(name) {
  const row = rowOf(name);
  if (row && _openName === name) openCollection(name, row);
}

// `texts` as runAction takes them; given up on, the detail is read again,
// so that is said above the list.
async function runCollectionAction(c, footer, button, method, params, texts) {
  await runAction(button, () => actionOutcomeArea(footer),
    () => rpc(method, params, { touches: () => rereadDetail(c.name) }),
    { ...texts, stoppedPlace: collectionsOutcomeArea });
}

function rowOf(name) {
  return [...document.querySelectorAll('tr.coll-row')].find((row) => row.dataset.name === name);
}

async function scanCollection(c, footer, button) {
  const name = isolate(c.name);
  const options = await askInDialog(button, {
    titleHtml: `Scan ${name}`,
    bodyHtml: actionCheck('scan-pull', 'Pull', true) + actionCheck('scan-reset', 'Reset local changes', false),
    confirmText: 'Scan',
  });
  if (!options) return;
  const reset = options['scan-reset'];
  if (reset) {
    const sure = await confirmAction(button, {
      titleHtml: 'Reset local changes?',
      bodyHtml: `Scanning <strong>${name}</strong> with "Reset local changes" discards the changes made in its source since it was fetched.`,
      confirmText: 'Reset and scan',
    });
    if (!sure) return;
  }
  const params = { ...collectionSource(c), pull: options['scan-pull'], reset };
  await runCollectionAction(c, footer, button, 'collections.scan', params,
    { busy: 'Scanning...', doneHtml: `Scan of ${name} finished.`, subjectHtml: `Scan of ${name}`, whatHtml: `the scan of ${name}` });
}

async function processCollection(c, footer, button) {
  const name = isolate(c.name);
  const options = await askInDialog(button, {
    titleHtml: `Process ${name}`,
    bodyHtml: actionCheck('process-force', 'Force', false) + actionCheck('process-embeddings', 'Generate embeddings', true),
    confirmText: 'Process',
  });
  if (!options) return;
  const params = { name: c.name, force: options['process-force'], generateEmbeddings: options['process-embeddings'] };
  await runCollectionAction(c, footer, button, 'collections.process', params, {
    busy: 'Processing...', doneHtml: `Processing of ${name} finished.`, subjectHtml: `Processing of ${name}`, whatHtml: `the processing of ${name}`,
  });
}

// The books that use a collection, for the question before it is removed.
function usedBy(books) {
  const names = Array.isArray(books) ? books.filter((b) => b !== null && b !== '') : [];
  if (names.length === 0) return '<p class="mb-0 mt-2">No book uses it.</p>';
  const count = names.length === 1 ? 'One book uses it' : `${names.length} books use it`;
  return `<p class="mb-0 mt-2">${count}: ${names.map((b) => `<strong>${typeof b === 'string' ? isolate(b) : unreadableText(b)}</strong>`).join(', ')}.</p>`;
}

async function removeCollection(c, footer, button) {
  const name = isolate(c.name);
  const sure = await confirmAction(button, {
    titleHtml: 'Remove collection?',
    bodyHtml: `Remove the collection <strong>${name}</strong> from the books server's library?${usedBy(c.books)}`,
    confirmText: 'Remove',
  });
  if (!sure) return;
  let removed = false;
  await whileBusy(button, busyLabel('Removing...'), async () => {
    try {
      await rpc('collections.remove', { name: c.name }, { touches: refreshCollections });
      removed = true;
    } catch (e) {
      if (e.cancelled) showCollectionsOutcome(stoppedWaiting(`the removal of ${name}`));
      else showActionOutcome(footer, outcomeAlert('danger', `Removing ${name} failed: ${isolate(e.message)}`));
    }
  });
  if (!removed) return;
  rowOf(c.name)?.remove();
  closeDetail();
  showCollectionsOutcome(outcomeAlert('success', `Collection ${name} removed.`)).focus();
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
