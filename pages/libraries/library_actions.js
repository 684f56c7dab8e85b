// The operator's work on all libraries: scan for book definitions, in one
// library or all, and reindex the search.

// From script.js, whose scope this file shares.
/* global _cards, refreshLibraries */

function libraryOutcome() {
  return document.getElementById('library-actions-alert');
}

function libraryChoice() {
  const options = _cards.filter((card) => card.library && card.library.name)
    .map(({ library }) => `<option value="${escapeHtml(library.name)}">${escapeHtml(library.displayName || library.name)}</option>`);
  return '<label for="scan-books-namespace" class="form-label">Library to scan</label>'
    + `<select class="form-select" id="scan-books-namespace"><option value="">All libraries</option>${options.join('')}</select>`;
}

async function scanBooks(button) {
  const asked = await askInDialog(button, {
    titleHtml: 'Scan for books?',
    bodyHtml: '<p>The books server reads the book definitions again and adds, updates or drops books to match them.</p>'
      + libraryChoice(),
    confirmText: 'Scan',
  });
  if (asked === null) return;
  const namespace = document.getElementById('scan-books-namespace').value;
  const where = namespace ? ` in ${isolate(namespace)}` : '';
  const scan = () => rpc('books.scan', namespace ? { namespace } : {}, { touches: refreshLibraries });
  const done = await runAction(button, libraryOutcome, scan, {
    busy: 'Scanning...',
    doneHtml: `Scan for books${where} finished.`,
    subjectHtml: `Scan for books${where}`,
    whatHtml: `the scan for books${where}`,
  });
  if (done) await refreshLibraries();
}

async function reindexBooks(button) {
  const asked = await askInDialog(button, {
    titleHtml: 'Reindex search?',
    bodyHtml: '<p>The books server reads the pages of every book again for search. This is heavy work and may take long.</p>'
      + '<div class="form-check"><input class="form-check-input" type="checkbox" id="reindex-force">'
      + '<label class="form-check-label" for="reindex-force">Force: index the books whose pages have not changed too</label></div>',
    confirmText: 'Reindex',
    danger: true,
  });
  if (asked === null) return;
  const force = asked['reindex-force'];
  await runAction(button, libraryOutcome, () => rpc('books.reindex', { force }), {
    busy: 'Reindexing...',
    doneHtml: 'Reindexing finished.',
    subjectHtml: 'Reindexing',
    whatHtml: 'the reindexing',
  });
}

placeBelowHeading(libraryOutcome());
placeBelowHeading(document.getElementById('library-actions'));
onActions({ 'scan-books': scanBooks, 'reindex-books': reindexBooks });
