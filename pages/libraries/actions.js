// Search inside the books' pages, optionally within one library; a result's
// book opens in the detail panel.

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
      .map((l) => `<option value="${escapeHtml(l.name)}">${escapeHtml(l.displayName || l.name)}</option>`);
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
  if (!bookRowOf(book)) return `<span class="fw-semibold">${escapeHtml(book)}</span>`;
  return `<a href="#book-detail" class="fw-semibold" data-open-book="${escapeHtml(book)}" data-action="open-found-book">${escapeHtml(book)}</a>`;
}

function searchHit(hit) {
  if (hit === null || typeof hit !== 'object' || Array.isArray(hit) || (!hit.book && !hit.text)) {
    return `<li class="list-group-item">${renderValue(hit)}</li>`;
  }
  const page = hit.title || hit.page;
  const score = hit.score === undefined ? '' : `<span class="badge bg-secondary ms-2">score ${escapeHtml(hit.score)}</span>`;
  return `<li class="list-group-item">${bookLink(hit.book)}`
    + `${page ? `<span class="text-muted"> · page </span>${escapeHtml(page)}` : ''}${score}`
    + `${hit.text ? `<p class="small mb-0 mt-1">${escapeHtml(hit.text)}</p>` : ''}</li>`;
}

function searchSummary(result, shown, query) {
  const total = result && typeof result.total === 'number' ? result.total : shown;
  if (total === 0) return `No matches for "${escapeHtml(query)}".`;
  const of = total > shown ? `${shown} of ${total}` : `${shown}`;
  return `${of} result(s) for "${escapeHtml(query)}".`;
}

function searchResults(result, query) {
  const hits = searchHits(result);
  if (!hits) return renderValue(result);
  const list = hits.length ? `<ul class="list-group mt-2">${hits.map(searchHit).join('')}</ul>` : '';
  return `<p class="mb-0">${searchSummary(result, hits.length, query)}</p>${list}`;
}

async function submitBookSearch(event) {
  event.preventDefault();
  const query = document.getElementById('book-search-query').value;
  const library = document.getElementById('book-search-library').value;
  const params = library ? { query, library } : { query };
  const results = document.getElementById('book-search-results');
  await whileBusy(document.getElementById('book-search-btn'), busyLabel('Searching...'), async () => {
    try {
      results.innerHTML = searchResults(await rpc('search.query', params), query);
    } catch (e) {
      results.innerHTML = `<div class="alert alert-danger mb-0" role="alert">Search failed: ${escapeHtml(e.message)}</div>`;
    }
  });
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
});
