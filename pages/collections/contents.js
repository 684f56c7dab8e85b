// What the collection detail adds below its card's actions: the collection's
// pages, paged, with a reader; its images; its metadata, and editing it.

// What the contents show: { collection, card, view, entries, images }.
let _contents = null;

const LOADING = '<div class="spinner-border spinner-border-sm" role="status"><span class="visually-hidden">Loading...</span></div>';

function contentsTab(key, label, active) {
  return `<li class="nav-item" role="presentation"><button type="button" class="nav-link${active ? ' active' : ''}" id="contents-${key}-tab"`
    + ` data-bs-toggle="tab" data-bs-target="#contents-${key}" role="tab" aria-controls="contents-${key}" aria-selected="${active}">${label}</button></li>`;
}

function contentsPane(key, html, active) {
  return `<div class="tab-pane${active ? ' show active' : ''}" id="contents-${key}" role="tabpanel" aria-labelledby="contents-${key}-tab" tabindex="0">${html}</div>`;
}

const METADATA_PANE = `<div class="metadata-view">${LOADING}</div>`
  + '<button type="button" class="btn btn-sm btn-outline-primary mt-2" data-action="edit-metadata">'
  + '<i class="bi bi-pencil-square me-1" aria-hidden="true"></i>Edit metadata</button><div class="metadata-outcome"></div>';

function collectionContents(c, images) {
  return `<div class="border-top px-3 py-2" id="collection-contents" role="region" aria-label="Contents of ${escapeHtml(c.name)}">`
    + `<ul class="nav nav-tabs" role="tablist">${contentsTab('pages', 'Read pages', true)}${contentsTab('images', `Images (${images.length})`, false)}`
    + `${contentsTab('metadata', 'Metadata', false)}</ul><div class="tab-content pt-2">`
    + contentsPane('pages', LOADING, true) + contentsPane('images', imageButtons(images), false)
    + `${contentsPane('metadata', METADATA_PANE, false)}</div></div>`;
}

// The images the collection lists, each a button that opens it in the reader.
function imageButtons(images) {
  if (images.length === 0) return '<span class="text-body-secondary">No images listed.</span>';
  return '<div class="d-flex flex-wrap gap-2">' + images.map((image, index) => '<button type="button" class="btn btn-sm btn-outline-primary"'
    + ` data-action="read-collection-image" data-index="${index}"><i class="bi bi-image me-1" aria-hidden="true"></i>${isolate(image)}</button>`).join('')
    + '</div>';
}

function onCollectionShown(event) {
  const c = event.detail;
  const card = document.querySelector('#collection-detail .card');
  if (!card || !c || typeof c.name !== 'string') return;
  const images = (Array.isArray(c.images) ? c.images : []).filter((image) => typeof image === 'string' && image);
  card.insertAdjacentHTML('beforeend', collectionContents(c, images));
  // Bootstrap's tabs take the arrow keys once they are set up, before any click.
  for (const tab of card.querySelectorAll('#collection-contents [role="tab"]')) bootstrap.Tab.getOrCreateInstance(tab);
  _contents = { collection: c, card, view: null, entries: [], images };
  loadCollectionPages(_contents);
  loadMetadata(_contents);
  const pane = card.querySelector('#contents-images');
  if (pageState().has('image') && reopenAddressed(pane, imageReading(_contents))) {
    bootstrap.Tab.getOrCreateInstance(card.querySelector('#contents-images-tab')).show();
  }
}

function contentsShown(state) {
  return state === _contents && state.card.isConnected;
}

function drawCollectionPages(state) {
  state.card.querySelector('#contents-pages').innerHTML = '<div class="reader-list" tabindex="0" aria-label="Pages to read">'
    + `${pageTable(state.view, { label: 'Book', key: 'book' }, 'read-collection-page', 'more-collection-pages')}</div>`;
}

async function loadCollectionPages(state) {
  const pane = state.card.querySelector('#contents-pages');
  state.view = await readPageList(pane, () => rpc('collections.getPages', { name: state.collection.name }), () => contentsShown(state));
  if (!state.view) return;
  state.entries = readableEntries(state.view.items).map((entry) => ({ ...entry, where: [state.collection.name, entry.book].filter(Boolean) }));
  drawCollectionPages(state);
  reopenAddressed(pane.querySelector('.reader-list'), pageReading(state));
}

function showMoreCollectionPages() {
  const first = _contents.view.shown;
  _contents.view.shown += PAGE_ROWS;
  drawCollectionPages(_contents);
  _contents.card.querySelectorAll('#contents-pages .reader-open')[first]?.focus();
}

// The readers of the collection's pages and of its images; the open one is kept in the address.
function pageReading(state) {
  const name = state.collection.name;
  return { entries: state.entries, load: (entry) => rpc('collections.getPage', { collection: name, pageId: entry.name }), address: 'page' };
}

function imageReading(state) {
  const name = state.collection.name;
  return {
    entries: state.images.map((image) => ({ title: image, where: [name] })),
    kind: 'image',
    load: (entry) => rpc('collections.getImage', { collection: name, imageId: entry.title }),
    address: 'image',
  };
}

function readCollectionPage(button) {
  openReader(button, { ...pageReading(_contents), index: Number(button.dataset.index) });
}

function readCollectionImage(button) {
  openReader(button, { ...imageReading(_contents), index: Number(button.dataset.index) });
}

// The metadata as labelled values; a shape other than an object with the renderer.
function metadataView(metadata) {
  if (isRecord(metadata)) return renderValue(metadata);
  return `<p class="small text-body-secondary mb-1">The books server answered in a shape not known:</p>${renderValue(metadata)}`;
}

async function loadMetadata(state) {
  const view = state.card.querySelector('#contents-metadata .metadata-view');
  try {
    const metadata = await rpc('collections.getMetadata', { name: state.collection.name });
    if (contentsShown(state)) view.innerHTML = metadataView(metadata);
  } catch (e) {
    if (contentsShown(state)) view.innerHTML = `<span class="text-body-secondary">The metadata could not be read: ${isolate(e.message)}</span>`;
  }
}

// The editor's collection and the button that opened it, while it is open or asking.
let _editing = null;

function metadataOutcome(state) {
  return () => (contentsShown(state) ? state.card.querySelector('.metadata-outcome') : document.getElementById('collection-actions-alert'));
}

// The editor starts from the metadata as the books server has it now.
async function editMetadata(button) {
  const state = _contents;
  const name = state.collection.name;
  const place = metadataOutcome(state);
  const read = await whileBusy(button, busyLabel('Reading...'), async () => {
    place().innerHTML = '';
    try {
      return { metadata: await rpc('collections.getMetadata', { name }) };
    } catch (e) {
      showOutcome(place(), outcomeAlert('danger', `The metadata of ${isolate(name)} could not be read: ${isolate(e.message)}`));
      return null;
    }
  });
  if (!read) return;
  document.getElementById('metadata-name').textContent = name;
  document.getElementById('metadata-json').value = JSON.stringify(read.metadata ?? {}, null, 2);
  clearMetadataError();
  _editing = { state, name, button };
  showEditor(button);
}

// The editor opens with the focus on its text.
function showEditor(opener) {
  const modal = document.getElementById('metadata-modal');
  modal.addEventListener('shown.bs.modal', () => document.getElementById('metadata-json').focus(), { once: true });
  modalFor(modal, opener).show();
}

// The editor's text as metadata: { metadata } when it is a JSON object, else { error }.
function parsedMetadata(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { error: `This is not JSON: ${e.message}` };
  }
  return isRecord(value) ? { metadata: value } : { error: 'The metadata must be a JSON object, in braces: { "name": "value" }.' };
}

function showMetadataError(message) {
  const field = document.getElementById('metadata-json');
  document.getElementById('metadata-error').innerHTML = `<div class="alert alert-danger" role="alert" id="metadata-error-text">${isolate(message)}</div>`;
  field.setAttribute('aria-invalid', 'true');
  field.setAttribute('aria-errormessage', 'metadata-error-text');
  field.focus();
}

function clearMetadataError() {
  document.getElementById('metadata-error').innerHTML = '';
  document.getElementById('metadata-json').removeAttribute('aria-invalid');
}

function closedModal(element) {
  return new Promise((resolve) => {
    element.addEventListener('hidden.bs.modal', resolve, { once: true });
    bootstrap.Modal.getInstance(element).hide();
  });
}

// A plain true or false says only whether the metadata was saved.
function savedOutcome(name) {
  return (result) => {
    if (result === true) return outcomeAlert('success', `Metadata of ${name} saved.`);
    return result === false ? outcomeAlert('warning', `The books server did not save the metadata of ${name}.`) : null;
  };
}

// Refused until the text is a JSON object; saved only once the operator has
// confirmed it for this collection. Cancel there brings the editor back with the text.
async function saveMetadata(form, event) {
  event.preventDefault();
  const editing = _editing;
  if (!editing) return;
  const { metadata, error } = parsedMetadata(document.getElementById('metadata-json').value);
  if (error) {
    showMetadataError(error);
    return;
  }
  clearMetadataError();
  // A second press meanwhile finds nothing to save.
  _editing = null;
  const modal = document.getElementById('metadata-modal');
  await closedModal(modal);
  const sure = await confirmAction(editing.button, {
    titleHtml: 'Save metadata?',
    bodyHtml: `The metadata of <strong>${isolate(editing.name)}</strong> is replaced whole by the edited JSON.`,
    confirmText: 'Save metadata',
  });
  if (!sure) {
    _editing = editing;
    showEditor(editing.button);
    return;
  }
  const name = isolate(editing.name);
  const reread = () => (contentsShown(editing.state) ? loadMetadata(editing.state) : null);
  const saved = await runAction(editing.button, metadataOutcome(editing.state),
    () => rpc('collections.putMetadata', { name: editing.name, metadata }, { touches: reread }), {
      busy: 'Saving...',
      doneHtml: `Metadata of ${name} saved.`,
      subjectHtml: `Saving the metadata of ${name}`,
      whatHtml: `the metadata of ${name} to be saved`,
      own: savedOutcome(name),
    });
  if (saved) await reread();
}

document.getElementById('collection-detail').addEventListener('collection-shown', onCollectionShown);
onActions({
  'read-collection-page': readCollectionPage,
  'more-collection-pages': () => showMoreCollectionPages(),
  'read-collection-image': readCollectionImage,
  'edit-metadata': editMetadata,
  'save-metadata': saveMetadata,
});
