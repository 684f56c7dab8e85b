// The outcome of an operator's action, below what was pressed.

/* exported outcomeAlert */

function outcomeAlert(kind, lead, body = '') {
  return `<div class="alert alert-${kind} mt-2 mb-0" role="alert"><strong>${escapeHtml(lead)}</strong>`
    + `${body ? `<div class="mt-2">${body}</div>` : ''}</div>`;
}
