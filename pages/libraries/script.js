const EMPTY_LIBRARIES = `<div class="text-center py-5">
  <i class="bi bi-building fs-1 text-muted mb-3 d-block" aria-hidden="true"></i>
  <h4 class="text-muted" aria-level="3">No libraries found</h4>
  <p class="text-muted"><a href="/import">Import a library</a> to get started.</p>
</div>`;

function refreshLibraries() {
  return whileRefreshing(loadLibraries);
}

// The list is drawn as soon as it arrives, each card's books as their own
// answer arrives; the cards of the previous load stay until then.
async function loadLibraries() {
  const content = document.getElementById('libraries-content');
  document.getElementById('book-detail').classList.add('d-none');
  try {
    const libraries = (await rpc('libraries.list', {})).libraries || [];
    if (libraries.length === 0) {
      showContent(content, EMPTY_LIBRARIES);
      return 'Libraries refreshed: there are none';
    }
    showContent(content, libraries.map(libraryCard).join(''));
    const bodies = content.querySelectorAll(':scope > .card tbody');
    await Promise.all(libraries.map((library, i) => fillCard(bodies[i], library)));
    return `Libraries refreshed: ${libraries.length} in the list`;
  } catch (error) {
    showFailure(content, error, `<div class="alert alert-danger" role="alert">${escapeHtml(error.message)}</div>`);
    return null;
  }
}

// A library whose detail cannot be read still gets its card, which says why it has no books.
async function fillCard(body, library) {
  let detail;
  try {
    detail = await rpc('libraries.get', { name: library.name });
  } catch (error) {
    detail = { error };
  }
  body.innerHTML = bookRows(detail);
}

const LOADING_BOOKS = '<tr><td colspan="3" class="text-muted text-center">'
  + '<span class="spinner-border spinner-border-sm me-2" aria-hidden="true"></span>Loading books...</td></tr>';

function bookRows(detail) {
  if (detail && detail.error instanceof Error) {
    return `<tr><td colspan="3" class="text-danger">Its books could not be read: ${escapeHtml(detail.error.message)}</td></tr>`;
  }
  const books = (detail && detail.books) || [];
  if (books.length === 0) return '<tr><td colspan="3" class="text-muted text-center">No books</td></tr>';
  return books.map(bookRow).join('');
}

function libraryCard(library) {
  return `<div class="card mb-3">
  <div class="card-header d-flex justify-content-between align-items-center">
    <h5 class="mb-0" aria-level="3"><i class="bi bi-building me-2" aria-hidden="true"></i>${escapeHtml(library.displayName)}</h5>
    <span class="badge bg-primary">${escapeHtml(library.bookCount)} books</span>
  </div>
  <div class="card-body p-0">
    <table class="table table-sm table-hover mb-0">
      <thead><tr><th>Book</th><th class="text-end" style="width: 80px">Pages</th><th class="text-end" style="width: 80px">Images</th></tr></thead>
      <tbody>${LOADING_BOOKS}</tbody>
    </table>
  </div>
</div>`;
}

// The row carries its whole book so the detail panel needs no second call.
function bookRow(book) {
  return `<tr class="book-row" data-book="${escapeHtml(JSON.stringify(book))}" onclick="showBookDetail(this)" tabindex="0" onkeydown="pressOnKey(event)">
  <td><i class="bi bi-journal-richtext me-2 text-muted" aria-hidden="true"></i>${escapeHtml(book.name)}</td>
  <td class="text-end">${escapeHtml(book.pageCount)}</td>
  <td class="text-end">${escapeHtml(book.imageCount || 0)}</td>
</tr>`;
}

function showBookDetail(row) {
  highlightRow(row, 'active-book');
  const book = JSON.parse(row.dataset.book);
  const panel = document.getElementById('book-detail');
  panel.innerHTML = bookDetail(book);
  revealPanel(panel);
  announce(`Details of ${book.name} shown`);
}

function bookDetail(book) {
  const subtitle = book.subtitle ? `<small class="text-muted">${escapeHtml(book.subtitle)}</small>` : '';
  return `<div class="card border-primary">
  <div class="card-header bg-primary bg-opacity-10">
    <h5 class="mb-0" aria-level="3"><i class="bi bi-journal-richtext me-2" aria-hidden="true"></i>${escapeHtml(book.name)}</h5>${subtitle}
  </div>
  <div class="card-body">${detailSections(book).join('')}</div>
</div>`;
}

function detailSections(book) {
  const sections = [detailSection('Statistics', statistics(book), 'd-flex gap-3 mt-1')];
  if (book.author) sections.push(detailSection('Author', `<code>${escapeHtml(book.author)}</code>`));
  if (book.namespace) sections.push(detailSection('Library / Namespace', escapeHtml(book.namespace)));
  if (book.dirName) sections.push(detailSection('Directory Name', `<code>${escapeHtml(book.dirName)}</code>`));
  if (hasEntries(book.keywords)) sections.push(detailSection('Keywords', badges(book.keywords, 'bg-secondary')));
  if (hasEntries(book.collections)) {
    sections.push(detailSection('Source Collections', badges(book.collections, 'bg-info')));
  }
  if (book.style) sections.push(detailSection('Style', styleLines(book.style), 'mt-1 small'));
  const toc = book.generateToc === true ? `Enabled (depth: ${escapeHtml(book.tocDepth)})` : 'Disabled';
  sections.push(detailSection('Table of Contents', toc, 'mt-1', 'mb-2'));
  return sections;
}

function detailSection(label, valueHtml, valueClass = 'mt-1', sectionClass = 'mb-3') {
  return `<div class="${sectionClass}"><div class="detail-label">${label}</div><div class="${valueClass}">${valueHtml}</div></div>`;
}

function statistics(book) {
  return `<span><i class="bi bi-file-earmark-text me-1" aria-hidden="true"></i>${escapeHtml(book.pageCount)} pages</span>`
    + `<span><i class="bi bi-image me-1" aria-hidden="true"></i>${escapeHtml(book.imageCount || 0)} images</span>`
    + `<span><i class="bi bi-paperclip me-1" aria-hidden="true"></i>${escapeHtml(book.fileCount || 0)} files</span>`;
}

function hasEntries(list) {
  return Array.isArray(list) && list.length > 0;
}

function badges(values, colour) {
  return values.map((value) => `<span class="badge ${colour} me-1">${escapeHtml(value)}</span>`).join('');
}

function styleLines(style) {
  const lines = [];
  if (style.pageSize) lines.push(`Page size: ${escapeHtml(style.pageSize)}<br>`);
  if (style.fontFamily) lines.push(`Font: ${escapeHtml(style.fontFamily)}<br>`);
  if (style.fontSize) lines.push(`Size: ${escapeHtml(style.fontSize)}`);
  return lines.join('');
}

restoreWith(refreshLibraries);
document.addEventListener('DOMContentLoaded', refreshLibraries);
