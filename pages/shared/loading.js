// What a page's loaders show, the refresh button while they run, and running
// them again once a server that could not be reached answers.

/* exported showContent, showFailure, whileRefreshing, restoreWith */

// Content a loader drew from an answer; it is kept when a later try fails
// because a server cannot be reached or the call was cancelled.
function showContent(container, html) {
  container.innerHTML = html;
  container.dataset.shown = 'content';
}

// `keep` false where the content is a status, which must never be shown stale.
function showFailure(container, error, html, keep = true) {
  if (keep && (error.unreachable || error.cancelled) && container.dataset.shown === 'content') return;
  container.innerHTML = error.cancelled ? `<p class="text-muted">${escapeHtml(error.message)}.</p>` : html;
  container.dataset.shown = 'failure';
}

let _refreshesOut = 0;

// The refresh button shows that answers are out until the last one is in;
// the old content stays meanwhile. A text that `load` returns is announced.
async function whileRefreshing(load) {
  const button = document.querySelector('button[title="Refresh"]');
  _refreshesOut += 1;
  button?.setAttribute('aria-busy', 'true');
  try {
    const done = await load();
    if (typeof done === 'string') announce(done);
  } finally {
    _refreshesOut -= 1;
    if (_refreshesOut === 0) button?.removeAttribute('aria-busy');
  }
}

const _restorers = [];

// `load` runs again whenever the panel or the books server answers after it
// could not be reached.
function restoreWith(load) {
  _restorers.push(load);
}

// The call's script sends this event once a server is back.
window.addEventListener('vorn:reconnected', () => {
  announce('The connection is back; the page is being brought up to date.');
  for (const load of _restorers) load();
});
