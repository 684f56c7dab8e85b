// A list's rows and the detail panel beside it.

/* exported highlightRow, revealPanel, closePanel, BACK_TO_LIST, placeBelowHeading */

// One highlighted row on the page, marked for assistive technology too.
function highlightRow(row, activeClass) {
  for (const other of document.querySelectorAll(`.${activeClass}`)) {
    other.classList.remove(activeClass);
    other.removeAttribute('aria-current');
  }
  row.classList.add(activeClass);
  row.setAttribute('aria-current', 'true');
}

// A detail panel far from the row that opened it (below a long list on a
// phone) is brought on screen.
function revealPanel(panel) {
  panel.classList.remove('d-none');
  // At once: a smooth scroll would still be moving the panel when it is read.
  panel.scrollIntoView({ block: 'nearest', behavior: 'instant' });
}

// Hides a detail panel and drops the highlight; a focus inside the panel
// goes back to the row it came from, brought on screen.
function closePanel(panel, activeClass) {
  const row = document.querySelector(`.${activeClass}`);
  const hadFocus = panel.contains(document.activeElement);
  panel.classList.add('d-none');
  if (!row) return;
  row.classList.remove(activeClass);
  row.removeAttribute('aria-current');
  if (!hadFocus) return;
  // The row's name is the control that opened it.
  (row.querySelector('button') ?? row).focus({ preventScroll: true });
  row.scrollIntoView({ block: 'center', behavior: 'instant' });
}

// For the page's "back-to-list" action.
const BACK_TO_LIST = '<button type="button" class="btn btn-sm btn-outline-primary d-lg-none mb-2 back-to-list" data-action="back-to-list">'
  + '<i class="bi bi-arrow-left me-1" aria-hidden="true"></i>Back to list</button>';

// Where the design has the place for a page's controls: right below its heading.
function placeBelowHeading(element) {
  document.querySelector('main h2')?.after(element);
}
