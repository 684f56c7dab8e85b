// Search inside the books' pages, optionally within one library or book, by
// topics, up to a limit; a result's book opens in the detail panel, its page
// in the reader with the searched words marked. The search is kept in the
// address, so a reload or a link runs it again.

let _searchLibrariesAsked = false;

// The library choice is filled when the search form is first used, so that
// opening the page makes no call beyond the list's own.
async function fillSearchLibraries() {
  if (_searchLibrariesAsked) return;
  _searchLibrariesAsked = true;
  try {
    const libraries = (await rpc('libraries.list', {}))?.libraries;
    if (!Array.isArray(libraries)) return;
    const options = libraries.filter((l) => l && l.name)
      .map((l) => `<option value="${escapeHtml(l.name)}" dir="auto">${escapeHtml(l.displayName || l.name)}</option>`);
    document.getElementById('book-search-library').insertAdjacentHTML('beforeend', options.join(''));
  } catch (e) {
    _searchLibrariesAsked = false;
  }
}

// The hits of a search.query result: the result itself, or its `results`,
// `hits` or `matches` array; null for any other shape.
function searchHits(result) {
  if (Array.isArray(result)) return result;
  for (const key of ['results', 'hits', 'matches']) {
    if (result && Array.isArray(result[key])) return result[key];
  }
  return null;
}

function bookRowOf(name) {
  return [...document.querySelectorAll('tr.book-row')].find((row) => {
    try {
      return JSON.parse(row.dataset.book).name === name;
    } catch (e) {
      return false;
    }
  });
}

function bookLink(book) {
  if (!book) return '<span class="text-muted">no book</span>';
  if (!bookRowOf(book)) return `<span class="fw-semibold">${isolate(book)}</span>`;
  return `<a href="#book-detail" class="fw-semibold" data-open-book="${escapeHtml(book)}" data-action="open-found-book">${isolate(book)}</a>`;
}

// How the reader reads a hit's page: from its collection, else from its book.
function hitPageCall(hit) {
  const page = hit.page === undefined || hit.page === null ? '' : String(hit.page);
  if (!page) return null;
  if (hit.collection) return () => rpc('collections.getPage', { collection: hit.collection, pageId: page });
  if (hit.library && hit.book) return () => rpc('books.getPage', { namespace: hit.library, book: hit.book, page });
  return null;
}

// The pages the hits of the search on screen found, for the reader, and the searched words.
let _found = { entries: [], words: [] };

// A hit's page title is a button that opens it in the reader, when it can be read.
function hitPage(page, reader) {
  if (!page) return '';
  const name = reader === null ? isolate(page)
    : `<button type="button" class="btn btn-link p-0 align-baseline text-start" data-action="read-found-page" data-index="${reader}"`
      + ` aria-label="Read the page ${escapeHtml(page)}">${isolate(page)}</button>`;
  return `<span class="text-muted"> · page </span>${name}`;
}

function searchHit(hit) {
  if (hit === null || typeof hit !== 'object' || Array.isArray(hit) || (!hit.book && !hit.text)) {
    return `<li class="list-group-item">${renderValue(hit)}</li>`;
  }
  const page = hit.title || hit.page;
  const load = hitPageCall(hit);
  let reader = null;
  if (load) {
    reader = _found.entries.length;
    const where = [hit.book, hit.collection].filter(Boolean).map(String);
    _found.entries.push({ title: String(page ?? hit.page), where, load });
  }
  const score = hit.score === undefined ? '' : `<span class="badge bg-secondary ms-2">score ${isolate(hit.score)}</span>`;
  return `<li class="list-group-item">${bookLink(hit.book)}${hitPage(page, reader)}${score}`
    + `${hit.text ? `<p class="small mb-0 mt-1">${markedHtml(hit.text, _found.words)}</p>` : ''}</li>`;
}

function searchSummary(result, shown, query) {
  const total = result && typeof result.total === 'number' ? result.total : shown;
  if (total === 0) return `No matches for "${escapeHtml(query)}".`;
  const of = total > shown ? `${shown} of ${total}` : `${shown}`;
  return `${of} result(s) for "${escapeHtml(query)}".`;
}

function searchResults(result, query) {
  _found = { entries: [], words: searchWords(query) };
  const hits = searchHits(result);
  if (!hits) return renderValue(result);
  const list = hits.length ? `<ul class="list-group mt-2">${hits.map(searchHit).join('')}</ul>` : '';
  return `<p class="mb-0">${searchSummary(result, hits.length, query)}</p>${list}`;
}

// The search's fields and the names they have in the address.
const SEARCH_FIELDS = {
  query: ['book-search-query', 'search'],
  library: ['book-search-library', 'search_library'],
  book: ['book-search-book', 'search_book'],
  topics: ['book-search-topics', 'search_topics'],
  limit: ['book-search-limit', 'search_limit'],
};

function searchForm() {
  return Object.fromEntries(Object.entries(SEARCH_FIELDS).map(([key, [id]]) => [key, document.getElementById(id).value]));
}

// The params of a search: only what is filled in, topics as a list, the limit as a number.
function searchParams({ query, library, book, topics, limit }) {
  const params = { query };
  if (library) params.library = library;
  if (book) params.book = book;
  const topicList = topics.split(',').map((topic) => topic.trim()).filter(Boolean);
  if (topicList.length) params.topics = topicList;
  if (limit) params.limit = Number(limit);
  return params;
}

async function submitBookSearch(event) {
  event.preventDefault();
  const form = searchForm();
  const results = document.getElementById('book-search-results');
  setPageState(Object.fromEntries(Object.entries(SEARCH_FIELDS).map(([key, [, name]]) => [name, form[key]])));
  document.getElementById('book-search-clear').classList.remove('d-none');
  await whileBusy(document.getElementById('book-search-btn'), busyLabel('Searching...'), async () => {
    try {
      results.innerHTML = searchResults(await rpc('search.query', searchParams(form)), form.query);
    } catch (e) {
      results.innerHTML = `<div class="alert alert-danger mb-0" role="alert">Search failed: ${isolate(e.message)}</div>`;
    }
  });
}

// The search the address names is filled in and run, once the page has opened.
async function followSearchAddress() {
  const state = pageState();
  if (!state.get('search')) return;
  const library = state.get('search_library');
  if (library) {
    await fillSearchLibraries();
    const choice = document.getElementById('book-search-library');
    if (![...choice.options].some((option) => option.value === library)) choice.add(new Option(library, library));
  }
  for (const [id, name] of Object.values(SEARCH_FIELDS)) document.getElementById(id).value = state.get(name) ?? '';
  document.getElementById('book-search-form').requestSubmit();
}

function clearBookSearch() {
  document.getElementById('book-search-form').reset();
  document.getElementById('book-search-results').innerHTML = '';
  document.getElementById('book-search-clear').classList.add('d-none');
  _found = { entries: [], words: [] };
  setPageState(Object.fromEntries(Object.values(SEARCH_FIELDS).map(([, name]) => [name, null])));
  document.getElementById('book-search-query').focus();
  announce('Search cleared');
}

function readFoundPage(button) {
  const { entries, words } = _found;
  openReader(button, { entries, index: Number(button.dataset.index), load: (entry) => entry.load(), words });
}

// Opens the book as a click on its row would, and takes the focus to its detail.
function openFoundBook(link, event) {
  event.preventDefault();
  const row = bookRowOf(link.dataset.openBook);
  if (!row) return;
  row.click();
  const title = document.querySelector('#book-detail h5');
  title?.setAttribute('tabindex', '-1');
  title?.focus();
}

placeBelowHeading(document.getElementById('book-search'));
onActions({
  'search-books': (form, event) => submitBookSearch(event),
  'fill-search-libraries': () => fillSearchLibraries(),
  'open-found-book': openFoundBook,
  'read-found-page': readFoundPage,
  'clear-search': () => clearBookSearch(),
});
document.addEventListener('DOMContentLoaded', followSearchAddress);
