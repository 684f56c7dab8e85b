const DASH = '—';

function orDash(value) {
  return value ? isolate(value) : DASH;
}

function entries(value) {
  return Array.isArray(value) ? value : [];
}

function dangerAlert(message) {
  return `<div class="alert alert-danger" role="alert">${isolate(message)}</div>`;
}

const EMPTY_COLLECTIONS = '<div class="text-center py-5">'
  + '<i class="bi bi-collection fs-1 text-muted mb-3 d-block" aria-hidden="true"></i>'
  + '<h4 class="text-muted" aria-level="3">No collections found</h4>'
  + '<p class="text-muted"><a href="/import">Import a collection</a> to get started.</p></div>';

// The collections on screen as a list view, the one whose detail is chosen,
// and whether the address has been followed since the page opened.
let _view = null;
let _openName = null;
let _addressFollowed = false;

function collectionRow(c, active) {
  const current = active ? ' active-coll" aria-current="true' : '';
  return `<tr class="coll-row${current}" data-name="${escapeHtml(c.name)}" data-action="open-collection">`
    + `<td><i class="bi bi-folder2 me-1" aria-hidden="true"></i><button type="button" class="row-name">${isolate(c.name)}</button></td>`
    + `<td class="text-end">${isolate(c.page_count)}</td>`
    + `<td>${orDash(c.namespace)}</td>`
    + `<td><small class="text-muted">${entries(c.books).length} book(s)</small></td></tr>`;
}

const collectionTexts = (c) => (isRecord(c) ? [c.name, c.namespace] : []);

function collectionSortValue(c, key) {
  if (!isRecord(c)) return key === 'page_count' || key === 'books' ? 0 : '';
  if (key === 'page_count') return Number(c.page_count) || 0;
  if (key === 'books') return entries(c.books).length;
  return String(c[key] ?? '');
}

function filterText() {
  return document.getElementById('collections-filter').value;
}

function visibleCollections() {
  return visibleItems(_view, filterText(), collectionTexts, collectionSortValue);
}

function collectionsHead() {
  const header = (label, key, attributes = '') => sortHeader(label, key, _view, 'sort-collections', attributes);
  return header('Collection', 'name') + header('Pages', 'page_count', ' class="text-end" style="width: 80px"')
    + header('Namespace', 'namespace') + header('Used By', 'books');
}

function collectionsBody() {
  const collections = visibleCollections();
  if (collections.length === 0) return '<tr><td colspan="4" class="text-muted text-center">No matching collections</td></tr>';
  const shown = collections.slice(0, _view.shown);
  return shown.map((c) => (isNamed(c) ? collectionRow(c, c.name === _openName) : unreadableRow(4, c))).join('')
    + showMoreRow(4, shown.length, collections.length, 'more-collections');
}

function collectionsTable() {
  return '<div class="table-responsive" tabindex="0"><table class="table table-hover">'
    + `<thead><tr>${collectionsHead()}</tr></thead><tbody>${collectionsBody()}</tbody></table></div>`;
}

function drawCollections() {
  showContent(document.getElementById('collections-content'), collectionsTable());
}

function sortCollections(key) {
  toggleSort(_view, key);
  drawCollections();
  document.querySelector(`#collections-content th > .sort-button[data-key="${key}"]`).focus();
}

// The next rows come and the focus moves to the first of them.
function showMoreCollections() {
  const first = _view.shown;
  _view.shown += PAGE_ROWS;
  drawCollections();
  document.querySelector('#collections-content tbody').rows[first]?.querySelector('button')?.focus();
}

function filterCollections() {
  if (_view === null) return;
  _view.shown = PAGE_ROWS;
  drawCollections();
  const filter = filterText();
  setPageState({ filter });
  const total = _view.items.length;
  announceSoon(filter ? `${visibleCollections().length} of ${total} collections match` : `All ${total} collections shown`);
}

function refreshCollections() {
  return whileRefreshing(loadCollections);
}

async function loadCollections() {
  const content = document.getElementById('collections-content');
  // The first load keeps the address, which may name a collection to reopen.
  if (_addressFollowed) closeDetail();
  else hideDetail();
  try {
    const collections = await rpc('collections.list', {});
    if (collections == null || (Array.isArray(collections) && collections.length === 0)) {
      _view = null;
      showContent(content, EMPTY_COLLECTIONS);
      return 'Collections refreshed: there are none';
    }
    if (!Array.isArray(collections)) throw new Error('The collection list is not an array');
    _view = listView(collections);
    drawCollections();
    if (!_addressFollowed) followAddress();
    return `Collections refreshed: ${collections.length} in the list`;
  } catch (e) {
    showFailure(content, e, dangerAlert(e.message));
    return null;
  }
}

function detailSection(label, value, spacing = 'mb-3') {
  return `<div class="${spacing}"><div class="detail-label">${label}</div><div class="mt-1">${value}</div></div>`;
}

function pageRow(p) {
  if (!isRecord(p)) return unreadableRow(2, p);
  return `<tr><td><small>${isolate(p.title || p.pagename)}</small></td>`
    + `<td class="text-muted"><small>${isolate(p.book)}</small></td></tr>`;
}

// The open detail's pages, PAGE_ROWS rows at a time.
let _pages = listView([]);

function pageRows() {
  const shown = _pages.items.slice(0, _pages.shown);
  return shown.map(pageRow).join('') + showMoreRow(2, shown.length, _pages.items.length, 'more-pages');
}

function pagesTable(pages) {
  _pages = listView(pages);
  return '<div class="table-responsive mt-1" style="max-height: 300px; overflow-y: auto;" tabindex="0">'
    + '<table class="table table-sm table-bordered mb-0"><thead><tr><th>Page</th><th>Book</th></tr></thead>'
    + `<tbody id="collection-pages">${pageRows()}</tbody></table></div>`;
}

// The next page rows come and the focus moves to the first of them.
function showMorePages() {
  const first = _pages.shown;
  _pages.shown += PAGE_ROWS;
  const body = document.getElementById('collection-pages');
  body.innerHTML = pageRows();
  const row = body.rows[first];
  row?.setAttribute('tabindex', '-1');
  row?.focus();
}

function collectionCard(c) {
  const books = entries(c.books);
  const pages = entries(c.pages);
  // Each book a link to its detail on the Libraries page.
  const badges = books.map((b) => (typeof b === 'string'
    ? `<a href="/${hashWith('', { book: b })}" class="text-decoration-none"><span class="badge bg-info me-1">${isolate(b)}</span></a>`
    : `<span class="badge bg-info me-1">${unreadableText(b)}</span>`)).join('');
  let body = detailSection('Statistics',
    `<span><i class="bi bi-file-earmark-text me-1" aria-hidden="true"></i>${isolate(c.page_count)} pages</span>`);
  body += detailSection('Namespace', orDash(c.namespace));
  if (c.path) body += detailSection('Source Path', `<code class="small">${isolate(c.path)}</code>`);
  body += detailSection('Used by Books', badges || DASH);
  if (pages.length) body += detailSection('Pages', pagesTable(pages), 'mb-2');
  return '<div class="card border-primary"><div class="card-header bg-primary bg-opacity-10">'
    + `<h5 class="mb-0" aria-level="3"><i class="bi bi-folder2 me-2" aria-hidden="true"></i>${isolate(c.name)}</h5></div>`
    + `<div class="card-body">${body}</div></div>`;
}

// Counts the detail calls; only the latest one's answer may fill the panel.
let _detailCalls = 0;

// The detail's markup, and the collection when it could be read.
async function collectionDetail(name) {
  try {
    const collection = await rpc('collections.get', { name });
    if (collection === null || typeof collection !== 'object') throw new Error('The collection detail is not an object');
    return { html: collectionCard(collection), collection };
  } catch (e) {
    return { html: dangerAlert(e.message), collection: null };
  }
}

function showCollectionDetail(name, row) {
  setPageState({ collection: name }, true);
  return openCollection(name, row);
}

async function openCollection(name, row) {
  highlightRow(row, 'active-coll');
  _openName = name;
  const panel = document.getElementById('collection-detail');
  const call = ++_detailCalls;
  panel.innerHTML = BACK_TO_LIST + '<div class="text-center py-4"><div class="spinner-border spinner-border-sm" role="status">'
    + '<span class="visually-hidden">Loading details...</span></div></div>';
  revealPanel(panel);
  const { html, collection } = await collectionDetail(name);
  // A later click or a refresh has chosen something else: this answer is stale.
  if (call !== _detailCalls) return;
  panel.innerHTML = BACK_TO_LIST + html;
  if (collection) panel.dispatchEvent(new CustomEvent('collection-shown', { detail: collection }));
  revealPanel(panel);
  announce(`Details of ${name} shown`);
}

// Hides the detail and drops an answer still on its way.
function hideDetail() {
  closePanel(document.getElementById('collection-detail'), 'active-coll');
  _detailCalls += 1;
  _openName = null;
}

function closeDetail() {
  hideDetail();
  setPageState({ collection: null });
}

// The address names the filter and the open collection: both are brought on screen.
function followAddress() {
  _addressFollowed = true;
  const state = pageState();
  const box = document.getElementById('collections-filter');
  if (_view && box.value !== (state.get('filter') ?? '')) {
    box.value = state.get('filter') ?? '';
    drawCollections();
  }
  const row = _view && addressedRow(state.get('collection'));
  if (row) openCollection(row.dataset.name, row);
  else if (_openName !== null) hideDetail();
}

// The row of a collection named in the address, drawn first if it is past the rows shown.
function addressedRow(name) {
  if (!name) return null;
  const position = visibleCollections().findIndex((c) => isNamed(c) && c.name === name);
  if (position < 0) return null;
  if (position >= _view.shown) {
    _view.shown = Math.ceil((position + 1) / PAGE_ROWS) * PAGE_ROWS;
    drawCollections();
  }
  return document.querySelector('#collections-content tbody').rows[position];
}

window.addEventListener('popstate', followAddress);
onActions({
  refresh: () => refreshCollections(),
  filter: () => filterCollections(),
  'open-collection': (row) => showCollectionDetail(row.dataset.name, row),
  'sort-collections': (button) => sortCollections(button.dataset.key),
  'more-collections': () => showMoreCollections(),
  'more-pages': () => showMorePages(),
  'back-to-list': () => leaveDetail(closeDetail),
});
restoreWith(refreshCollections);
document.addEventListener('DOMContentLoaded', refreshCollections);
Object.assign(globalThis, { refreshCollections, showCollectionDetail });
