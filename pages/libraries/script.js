const EMPTY_LIBRARIES = `<div class="text-center py-5">
  <i class="bi bi-building fs-1 text-muted mb-3 d-block" aria-hidden="true"></i>
  <h4 class="text-muted" aria-level="3">No libraries found</h4>
  <p class="text-muted"><a href="/import">Import a library</a> to get started.</p>
</div>`;

// One entry per card of the list on screen: its library, and its books once
// read (a list view) or the error that kept them from being read. A library
// that cannot be read (no name to ask for) has a card that says so.
let _cards = [];
// The book whose detail is open, and the card it belongs to.
let _open = null;
let _addressFollowed = false;

function refreshLibraries() {
  return whileRefreshing(loadLibraries);
}

// The list is drawn as soon as it arrives, each card's books as their own
// answer arrives; the cards of the previous load stay until then.
async function loadLibraries() {
  const content = document.getElementById('libraries-content');
  // The first load keeps the address, which may name a book to reopen.
  if (_addressFollowed) closeDetail();
  else hideDetail();
  try {
    const libraries = (await rpc('libraries.list', {})).libraries || [];
    if (libraries.length === 0) {
      _cards = [];
      showContent(content, EMPTY_LIBRARIES);
      return 'Libraries refreshed: there are none';
    }
    const cards = libraries.map((library) => ({ library, view: null, error: null }));
    _cards = cards;
    showContent(content, cards.map(libraryCard).join(''));
    await Promise.all(cards.filter((card) => isNamed(card.library)).map((card) => fillCard(cards, card)));
    if (!_addressFollowed) followAddress();
    return `Libraries refreshed: ${libraries.length} in the list`;
  } catch (error) {
    showFailure(content, error, `<div class="alert alert-danger" role="alert">${isolate(error.message)}</div>`);
    return null;
  }
}

// A library whose detail cannot be read still gets its card, which says why it has no books.
async function fillCard(cards, card) {
  try {
    const detail = await rpc('libraries.get', { name: card.library.name });
    card.view = listView((detail && detail.books) || []);
  } catch (error) {
    card.error = error;
  }
  if (cards === _cards) drawCard(cards.indexOf(card));
}

const LOADING_BOOKS = '<tr><td colspan="3" class="text-muted text-center">'
  + '<span class="spinner-border spinner-border-sm me-2" aria-hidden="true"></span>Loading books...</td></tr>';

const bookTexts = (book) => (isRecord(book)
  ? [book.name, book.subtitle, book.author, ...(Array.isArray(book.keywords) ? book.keywords : [])] : []);
const bookSortValue = (book, key) => {
  if (!isRecord(book)) return key === 'name' ? '' : 0;
  return key === 'name' ? String(book.name ?? '') : Number(book[key]) || 0;
};

function filterText() {
  return document.getElementById('libraries-filter').value;
}

function visibleBooks(card) {
  return visibleItems(card.view, filterText(), bookTexts, bookSortValue);
}

function bookRows(card) {
  if (card.error) {
    return `<tr><td colspan="3" class="text-danger">Its books could not be read: ${isolate(card.error.message)}</td></tr>`;
  }
  if (card.view === null) return LOADING_BOOKS;
  if (card.view.items.length === 0) return '<tr><td colspan="3" class="text-muted text-center">No books</td></tr>';
  const books = visibleBooks(card);
  if (books.length === 0) return '<tr><td colspan="3" class="text-muted text-center">No matching books</td></tr>';
  const shown = books.slice(0, card.view.shown);
  return shown.map((book) => (isNamed(book) ? bookRow(book, _open?.book === book) : unreadableRow(3, book))).join('')
    + showMoreRow(3, shown.length, books.length, 'more-books');
}

const NUMBER_COLUMN = ' class="text-end" style="width: 80px"';

function bookHead(card) {
  if (card.view === null || card.view.items.length < 2) {
    return `<tr><th>Book</th><th${NUMBER_COLUMN}>Pages</th><th${NUMBER_COLUMN}>Images</th></tr>`;
  }
  const header = (label, key, attributes = '') => sortHeader(label, key, card.view, 'sort-books', attributes);
  return `<tr>${header('Book', 'name')}${header('Pages', 'pageCount', NUMBER_COLUMN)}${header('Images', 'imageCount', NUMBER_COLUMN)}</tr>`;
}

function cardTable(card) {
  return `<thead>${bookHead(card)}</thead><tbody>${bookRows(card)}</tbody>`;
}

function libraryCard(card, index) {
  if (!isNamed(card.library)) {
    return `<div class="card mb-3" data-card="${index}"><div class="card-body small text-danger">${unreadableText(card.library)}</div></div>`;
  }
  return `<div class="card mb-3" data-card="${index}">
  <div class="card-header d-flex justify-content-between align-items-center">
    <h5 class="mb-0" aria-level="3"><i class="bi bi-building me-2" aria-hidden="true"></i>${isolate(card.library.displayName)}</h5>
    <span class="badge bg-primary">${isolate(card.library.bookCount)} books</span>
  </div>
  <div class="card-body p-0">
    <table class="table table-sm table-hover mb-0">${cardTable(card)}</table>
  </div>
</div>`;
}

function cardElement(index) {
  return document.querySelector(`#libraries-content > .card[data-card="${index}"]`);
}

function drawCard(index) {
  cardElement(index).querySelector('table').innerHTML = cardTable(_cards[index]);
}

// The card of an element inside it.
function cardIndex(element) {
  return Number(element.closest('.card').dataset.card);
}

function sortBooks(index, key) {
  toggleSort(_cards[index].view, key);
  drawCard(index);
  cardElement(index).querySelector(`th > .sort-button[data-key="${key}"]`).focus();
}

// The next rows come and the focus moves to the first of them.
function showMoreBooks(index) {
  const view = _cards[index].view;
  const first = view.shown;
  view.shown += PAGE_ROWS;
  drawCard(index);
  cardElement(index).querySelector('tbody').rows[first]?.querySelector('button')?.focus();
}

function filterLibraries() {
  const filter = filterText();
  let matching = 0;
  let total = 0;
  _cards.forEach((card, index) => {
    if (card.view === null) return;
    card.view.shown = PAGE_ROWS;
    total += card.view.items.length;
    matching += visibleBooks(card).length;
    drawCard(index);
  });
  setPageState({ filter });
  announceSoon(filter ? `${matching} of ${total} books match` : `All ${total} books shown`);
}

// The row carries its whole book so the detail panel needs no second call.
function bookRow(book, active) {
  const current = active ? ' active-book" aria-current="true' : '';
  return `<tr class="book-row${current}" data-book="${escapeHtml(JSON.stringify(book))}" data-action="open-book">
  <td><i class="bi bi-journal-richtext me-2 text-muted" aria-hidden="true"></i><button type="button" class="row-name">${isolate(book.name)}</button></td>
  <td class="text-end">${isolate(book.pageCount)}</td>
  <td class="text-end">${isolate(book.imageCount || 0)}</td>
</tr>`;
}

// The book of a row: the row's own copy, and the same object in its card's
// list, where the rows stand in its order.
function rowBook(row) {
  const card = _cards[cardIndex(row)];
  const position = [...row.parentElement.rows].indexOf(row);
  return { card, book: visibleBooks(card)[position] };
}

function showBookDetail(row) {
  openBook(row);
  setPageState({ library: _open.card.library.name, book: _open.book.name }, true);
}

function openBook(row) {
  highlightRow(row, 'active-book');
  _open = rowBook(row);
  const book = JSON.parse(row.dataset.book);
  const panel = document.getElementById('book-detail');
  panel.innerHTML = BACK_TO_LIST + bookDetail(book);
  revealPanel(panel);
  announce(`Details of ${book.name} shown`);
  panel.dispatchEvent(new CustomEvent('book-shown', { detail: { book, library: _open.card.library.name } }));
}

function hideDetail() {
  closePanel(document.getElementById('book-detail'), 'active-book');
  _open = null;
}

function closeDetail() {
  hideDetail();
  setPageState({ library: null, book: null });
}

// The address names the filter and the open book: both are brought on screen.
function followAddress() {
  _addressFollowed = true;
  const state = pageState();
  const box = document.getElementById('libraries-filter');
  if (box.value !== (state.get('filter') ?? '')) {
    box.value = state.get('filter') ?? '';
    _cards.forEach((card, index) => card.view && drawCard(index));
  }
  const row = addressedRow(state.get('library'), state.get('book'));
  if (row) openBook(row);
  else if (_open) hideDetail();
}

// The row of a book named in the address, drawn first if it is past the rows
// shown; without a library, the first library that has a book of that name.
function addressedRow(libraryName, bookName) {
  if (!bookName) return null;
  const holds = (card) => visibleBooks(card).some((book) => isNamed(book) && book.name === bookName);
  const index = _cards.findIndex((card) => card.view && (libraryName ? card.library.name === libraryName : holds(card)));
  if (index < 0) return null;
  const card = _cards[index];
  const position = visibleBooks(card).findIndex((book) => isNamed(book) && book.name === bookName);
  if (position < 0) return null;
  if (position >= card.view.shown) {
    card.view.shown = Math.ceil((position + 1) / PAGE_ROWS) * PAGE_ROWS;
    drawCard(index);
  }
  return cardElement(index).querySelector('tbody').rows[position];
}

window.addEventListener('popstate', followAddress);

function bookDetail(book) {
  const subtitle = book.subtitle ? `<small class="text-muted">${isolate(book.subtitle)}</small>` : '';
  return `<div class="card border-primary">
  <div class="card-header bg-primary bg-opacity-10">
    <h5 class="mb-0" aria-level="3"><i class="bi bi-journal-richtext me-2" aria-hidden="true"></i>${isolate(book.name)}</h5>${subtitle}
  </div>
  <div class="card-body">${detailSections(book).join('')}</div>
</div>`;
}

function detailSections(book) {
  const sections = [detailSection('Statistics', statistics(book), 'd-flex gap-3 mt-1')];
  if (book.author) sections.push(detailSection('Author', `<code>${isolate(book.author)}</code>`));
  if (book.namespace) sections.push(detailSection('Library / Namespace', isolate(book.namespace)));
  if (book.dirName) sections.push(detailSection('Directory Name', `<code>${isolate(book.dirName)}</code>`));
  if (hasEntries(book.keywords)) sections.push(detailSection('Keywords', badges(book.keywords, 'bg-secondary')));
  if (hasEntries(book.collections)) {
    sections.push(detailSection('Source Collections', collectionLinks(book.collections)));
  }
  if (book.style) sections.push(detailSection('Style', styleLines(book.style), 'mt-1 small'));
  const toc = book.generateToc === true ? `Enabled (depth: ${isolate(book.tocDepth)})` : 'Disabled';
  sections.push(detailSection('Table of Contents', toc, 'mt-1', 'mb-2'));
  return sections;
}

function detailSection(label, valueHtml, valueClass = 'mt-1', sectionClass = 'mb-3') {
  return `<div class="${sectionClass}"><div class="detail-label">${label}</div><div class="${valueClass}">${valueHtml}</div></div>`;
}

function statistics(book) {
  return `<span><i class="bi bi-file-earmark-text me-1" aria-hidden="true"></i>${isolate(book.pageCount)} pages</span>`
    + `<span><i class="bi bi-image me-1" aria-hidden="true"></i>${isolate(book.imageCount || 0)} images</span>`
    + `<span><i class="bi bi-paperclip me-1" aria-hidden="true"></i>${isolate(book.fileCount || 0)} files</span>`;
}

function hasEntries(list) {
  return Array.isArray(list) && list.length > 0;
}

function badges(values, colour) {
  return values.map((value) => `<span class="badge ${colour} me-1">${isolate(value)}</span>`).join('');
}

// Each collection a link to its detail on the Collections page.
function collectionLinks(names) {
  return names.map((name) => (typeof name === 'string'
    ? `<a href="/collections${hashWith('', { collection: name })}" class="text-decoration-none"><span class="badge bg-info me-1">${isolate(name)}</span></a>`
    : `<span class="badge bg-info me-1">${unreadableText(name)}</span>`)).join('');
}

function styleLines(style) {
  const lines = [];
  if (style.pageSize) lines.push(`Page size: ${isolate(style.pageSize)}<br>`);
  if (style.fontFamily) lines.push(`Font: ${isolate(style.fontFamily)}<br>`);
  if (style.fontSize) lines.push(`Size: ${isolate(style.fontSize)}`);
  return lines.join('');
}

onActions({
  refresh: () => refreshLibraries(),
  filter: () => filterLibraries(),
  'open-book': (row) => showBookDetail(row),
  'sort-books': (button) => sortBooks(cardIndex(button), button.dataset.key),
  'more-books': (button) => showMoreBooks(cardIndex(button)),
  'back-to-list': () => leaveDetail(closeDetail),
});
restoreWith(refreshLibraries);
document.addEventListener('DOMContentLoaded', refreshLibraries);
Object.assign(globalThis, { refreshLibraries, showBookDetail });
