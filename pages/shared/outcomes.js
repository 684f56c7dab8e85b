// The outcome of an operator's action, below what was pressed, coloured by
// what the books server says of it.

/* exported outcomeAlert, outcomeKind, resultOutcome, showOutcome, DISMISS_ALERT */

// A result's `status` -> the alert's colour; any other status is neutral.
const STATUS_KINDS = new Map([
  ['completed', 'success'], ['ok', 'success'], ['success', 'success'], ['done', 'success'],
  ['skipped', 'warning'], ['partial', 'warning'], ['warning', 'warning'],
  ['failed', 'danger'], ['error', 'danger'],
]);

// A result without a `status` says nothing more than that the call succeeded.
function outcomeKind(result) {
  if (result === null || typeof result !== 'object' || !Object.hasOwn(result, 'status')) return 'success';
  return STATUS_KINDS.get(result.status) ?? 'secondary';
}

const DISMISS_ALERT = '<button type="button" class="btn-close" data-bs-dismiss="alert" aria-label="Close"></button>';

// `leadHtml` and `bodyHtml` are markup, every text from the books server in
// it isolated; a success can be dismissed.
function outcomeAlert(kind, leadHtml, bodyHtml = '') {
  const dismissible = kind === 'success';
  return `<div class="alert alert-${kind} mt-2 mb-0${dismissible ? ' alert-dismissible' : ''}" role="alert">`
    + `<strong>${leadHtml}</strong>${bodyHtml ? `<div class="mt-2">${bodyHtml}</div>` : ''}${dismissible ? DISMISS_ALERT : ''}</div>`;
}

// An action's outcome from its result: `doneHtml` when it succeeded, else
// what `subjectHtml` ended with; the result's message, then the rest of it.
function resultOutcome({ doneHtml, subjectHtml }, result) {
  const kind = outcomeKind(result);
  const lead = kind === 'success' ? doneHtml : `${subjectHtml} ended with status ${isolate(result.status)}.`;
  const message = typeof result?.message === 'string' ? result.message : '';
  if (!message) return outcomeAlert(kind, lead, renderValue(result));
  const rest = Object.fromEntries(Object.entries(result).filter(([key]) => key !== 'message'));
  return outcomeAlert(kind, lead, `<p class="mb-2">${isolate(message)}</p>${renderValue(rest)}`);
}

// Shows `html` in `area` and brings it into view.
function showOutcome(area, html) {
  area.innerHTML = html;
  area.firstElementChild?.scrollIntoView({ block: 'nearest', behavior: 'instant' });
  return area;
}
