const DASH = '—';

function orDash(value) {
  return value ? escapeHtml(value) : DASH;
}

function entries(value) {
  return Array.isArray(value) ? value : [];
}

function dangerAlert(message) {
  return `<div class="alert alert-danger" role="alert">${escapeHtml(message)}</div>`;
}

const EMPTY_COLLECTIONS = '<div class="text-center py-5">'
  + '<i class="bi bi-collection fs-1 text-muted mb-3 d-block" aria-hidden="true"></i>'
  + '<h4 class="text-muted" aria-level="3">No collections found</h4>'
  + '<p class="text-muted"><a href="/import">Import a collection</a> to get started.</p></div>';

function collectionRow(c) {
  // The name travels through an escaped attribute, never through handler text.
  return `<tr class="coll-row" data-name="${escapeHtml(c.name)}" onclick="showCollectionDetail(this.dataset.name, this)" tabindex="0" onkeydown="pressOnKey(event)">`
    + `<td><i class="bi bi-folder2 me-1" aria-hidden="true"></i>${escapeHtml(c.name)}</td>`
    + `<td class="text-end">${escapeHtml(c.page_count)}</td>`
    + `<td>${orDash(c.namespace)}</td>`
    + `<td><small class="text-muted">${entries(c.books).length} book(s)</small></td></tr>`;
}

function collectionsTable(collections) {
  return '<div class="table-responsive" tabindex="0"><table class="table table-hover"><thead><tr>'
    + '<th>Collection</th><th class="text-end" style="width: 80px">Pages</th><th>Namespace</th><th>Used By</th>'
    + `</tr></thead><tbody>${collections.map(collectionRow).join('')}</tbody></table></div>`;
}

function refreshCollections() {
  return whileRefreshing(loadCollections);
}

async function loadCollections() {
  const content = document.getElementById('collections-content');
  document.getElementById('collection-detail').classList.add('d-none');
  _detailCalls += 1;
  try {
    const collections = await rpc('collections.list', {});
    if (collections == null || (Array.isArray(collections) && collections.length === 0)) {
      showContent(content, EMPTY_COLLECTIONS);
      return 'Collections refreshed: there are none';
    }
    if (!Array.isArray(collections)) throw new Error('The collection list is not an array');
    showContent(content, collectionsTable(collections));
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
  return `<tr><td><small>${escapeHtml(p.title || p.pagename)}</small></td>`
    + `<td class="text-muted"><small>${escapeHtml(p.book)}</small></td></tr>`;
}

function pagesTable(pages) {
  return '<div class="table-responsive mt-1" style="max-height: 300px; overflow-y: auto;" tabindex="0">'
    + '<table class="table table-sm table-bordered mb-0"><thead><tr><th>Page</th><th>Book</th></tr></thead>'
    + `<tbody>${pages.map(pageRow).join('')}</tbody></table></div>`;
}

function collectionCard(c) {
  const books = entries(c.books);
  const pages = entries(c.pages);
  const badges = books.map((b) => `<span class="badge bg-info me-1">${escapeHtml(b)}</span>`).join('');
  let body = detailSection('Statistics',
    `<span><i class="bi bi-file-earmark-text me-1" aria-hidden="true"></i>${escapeHtml(c.page_count)} pages</span>`);
  body += detailSection('Namespace', orDash(c.namespace));
  if (c.path) body += detailSection('Source Path', `<code class="small">${escapeHtml(c.path)}</code>`);
  body += detailSection('Used by Books', badges || DASH);
  if (pages.length) body += detailSection('Pages', pagesTable(pages), 'mb-2');
  return '<div class="card border-primary"><div class="card-header bg-primary bg-opacity-10">'
    + `<h5 class="mb-0" aria-level="3"><i class="bi bi-folder2 me-2" aria-hidden="true"></i>${escapeHtml(c.name)}</h5></div>`
    + `<div class="card-body">${body}</div></div>`;
}

// Counts the detail calls; only the latest one's answer may fill the panel.
let _detailCalls = 0;

async function collectionDetailHtml(name) {
  try {
    const collection = await rpc('collections.get', { name });
    if (collection === null || typeof collection !== 'object') throw new Error('The collection detail is not an object');
    return collectionCard(collection);
  } catch (e) {
    return dangerAlert(e.message);
  }
}

async function showCollectionDetail(name, row) {
  highlightRow(row, 'active-coll');
  const panel = document.getElementById('collection-detail');
  const call = ++_detailCalls;
  panel.innerHTML = '<div class="text-center py-4"><div class="spinner-border spinner-border-sm" role="status">'
    + '<span class="visually-hidden">Loading details...</span></div></div>';
  revealPanel(panel);
  const html = await collectionDetailHtml(name);
  // A later click or a refresh has chosen something else: this answer is stale.
  if (call !== _detailCalls) return;
  panel.innerHTML = html;
  revealPanel(panel);
  announce(`Details of ${name} shown`);
}

restoreWith(refreshCollections);
document.addEventListener('DOMContentLoaded', refreshCollections);
