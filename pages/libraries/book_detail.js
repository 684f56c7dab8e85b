// What the book detail adds to the card drawn from the row: the book's
// details read afresh, its pages with a reader, and its Export and Generate
// PDF.

// From script.js, whose scope this file shares.
/* global bookDetail */

// The book whose detail is shown: { book, namespace, card, view, entries }.
let _book = null;

function bookExtras(book) {
  const name = escapeHtml(book.name);
  return `<div class="border-top px-3 py-2" id="book-actions" role="group" aria-label="Actions on ${name}">`
    + '<div class="d-flex flex-wrap gap-2">'
    + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="export-book"><i class="bi bi-box-arrow-up me-1" aria-hidden="true"></i>Export</button>'
    + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="pdf-book"><i class="bi bi-file-earmark-pdf me-1" aria-hidden="true"></i>Generate PDF</button>'
    + '</div><div class="book-action-outcome"></div><div class="book-fresh small text-body-secondary"></div></div>'
    + '<div class="border-top px-3 py-2" id="book-pages"><div class="detail-label">Pages</div>'
    + '<div class="mt-1" id="book-pages-content"><div class="spinner-border spinner-border-sm" role="status">'
    + '<span class="visually-hidden">Loading pages...</span></div></div></div>';
}

function onBookShown(event) {
  const { book, library } = event.detail;
  const card = document.querySelector('#book-detail .card');
  if (!card || !book || typeof book.name !== 'string') return;
  card.insertAdjacentHTML('beforeend', bookExtras(book));
  _book = { book, namespace: book.namespace || library, card, view: null, entries: [] };
  readFreshDetails(_book);
  loadBookPages(_book);
}

function shownNow(state) {
  return state === _book && state.card.isConnected;
}

// The card's header and body drawn again from the books server's answer; the
// focus inside them moves to the new title.
function redrawDetail(state, fresh) {
  const template = document.createElement('template');
  template.innerHTML = bookDetail(fresh);
  const next = template.content.firstElementChild;
  const parts = ['.card-header', '.card-body'];
  const hadFocus = parts.some((part) => state.card.querySelector(part).contains(document.activeElement));
  for (const part of parts) state.card.querySelector(part).replaceWith(next.querySelector(part));
  if (hadFocus) {
    const title = state.card.querySelector('.card-header h5');
    title.setAttribute('tabindex', '-1');
    title.focus();
  }
}

async function readFreshDetails(state) {
  const note = (html) => { state.card.querySelector('.book-fresh').innerHTML = html; };
  let fresh;
  try {
    fresh = await rpc('books.get', { name: state.book.name });
  } catch (e) {
    if (shownNow(state)) note(`Shown as listed; the details could not be read again: ${isolate(e.message)}`);
    return;
  }
  if (!shownNow(state)) return;
  if (!isRecord(fresh) || typeof fresh.name !== 'string') {
    note(`Shown as listed; the books server answered the details in a shape not known: ${renderValue(fresh)}`);
    return;
  }
  redrawDetail(state, fresh);
  state.book = fresh;
  state.namespace = fresh.namespace || state.namespace;
}

function drawBookPages(state) {
  state.card.querySelector('#book-pages-content').innerHTML = `<div class="reader-list" tabindex="0" aria-label="Pages of ${escapeHtml(state.book.name)}">`
    + `${pageTable(state.view, { label: 'Collection', key: 'collection' }, 'read-book-page', 'more-book-pages')}</div>`;
}

async function loadBookPages(state) {
  const box = state.card.querySelector('#book-pages-content');
  state.view = await readPageList(box, () => rpc('books.getPages', { name: state.book.name }), () => shownNow(state));
  if (!state.view) return;
  state.entries = readableEntries(state.view.items).map((entry) => ({ ...entry, where: [state.book.name, entry.collection].filter(Boolean) }));
  drawBookPages(state);
  reopenAddressed(box.querySelector('.reader-list'), bookReading(state));
}

// The reader of the book's pages; the open page is kept in the address.
function bookReading(state) {
  const load = (entry) => rpc('books.getPage', { namespace: state.namespace, book: state.book.name, page: entry.name });
  return { entries: state.entries, load, address: 'page' };
}

function readBookPage(button) {
  openReader(button, { ...bookReading(_book), index: Number(button.dataset.index) });
}

// The next pages come and the focus moves to the first of them.
function showMoreBookPages() {
  const first = _book.view.shown;
  _book.view.shown += PAGE_ROWS;
  drawBookPages(_book);
  _book.card.querySelectorAll('#book-pages-content .reader-open')[first]?.focus();
}

// The outcome goes under the buttons, or below the heading once another book is shown.
function bookOutcomePlace(state) {
  return () => (shownNow(state) ? state.card.querySelector('.book-action-outcome') : document.getElementById('library-actions-alert'));
}

async function exportBook(button) {
  const state = _book;
  const name = isolate(state.book.name);
  const formats = Array.isArray(state.book.exportFormats) && state.book.exportFormats.length
    ? ` (${state.book.exportFormats.map((f) => `${isolate(f)}`).join(', ')})` : '';
  const asked = await askInDialog(button, {
    titleHtml: `Export ${name}?`,
    bodyHtml: `The books server writes <strong>${name}</strong> in its export formats${formats}.`
      + ' The files of an earlier export of it are overwritten.',
    confirmText: 'Export',
  });
  if (asked === null) return;
  const book = state.book.name;
  const params = state.namespace ? { name: book, namespace: state.namespace } : { name: book };
  await runAction(button, bookOutcomePlace(state), () => rpc('books.export', params), {
    busy: 'Exporting...', doneHtml: `Export of ${name} finished.`, subjectHtml: `Export of ${name}`, whatHtml: `the export of ${name}`,
  });
}

async function generatePdf(button) {
  const state = _book;
  const name = isolate(state.book.name);
  await runAction(button, bookOutcomePlace(state), () => rpc('books.pdf', { name: state.book.name }), {
    busy: 'Generating...',
    doneHtml: (result) => (isRecord(result) && typeof result.hash === 'string'
      ? `PDF of ${name} ready; its cached file's hash is ${isolate(result.hash)}.` : `PDF of ${name} generated.`),
    subjectHtml: `Generating the PDF of ${name}`,
    whatHtml: `the PDF of ${name}`,
  });
}

document.getElementById('book-detail').addEventListener('book-shown', onBookShown);
onActions({
  'read-book-page': readBookPage,
  'more-book-pages': () => showMoreBookPages(),
  'export-book': exportBook,
  'pdf-book': generatePdf,
});
