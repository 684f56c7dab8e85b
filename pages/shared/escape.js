// The one escaping helper: every value from the books server and every error
// message goes into markup through it; `isolate` for a text from the books
// server shown among the page's own words.

/* exported escapeHtml, isolate, changesDirection */

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Safe both as element content and inside a quoted attribute value.
function escapeHtml(value) {
  if (value === undefined || value === null) return '';
  return String(value).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// Marks, embeddings, overrides and isolates that change the reading direction.
const DIRECTION_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;
const DIRECTION_MARK = '<span class="direction-mark" aria-hidden="true" title="Holds characters that change the reading direction">⇄</span>'
  + '<span class="visually-hidden"> (holds characters that change the reading direction)</span>';

function changesDirection(value) {
  return DIRECTION_CONTROLS.test(escapeHtml(value));
}

// Escaped and in a <bdi> of its own, so that its direction cannot turn the
// words around it; one that holds direction controls is marked after it, so
// that it cannot pass for the name it mirrors.
function isolate(value) {
  const text = escapeHtml(value);
  if (text === '') return '';
  return `<bdi>${text}</bdi>${DIRECTION_CONTROLS.test(text) ? DIRECTION_MARK : ''}`;
}
