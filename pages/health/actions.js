// The books server's recent operations, newest first, and clearing them.

// The entries of an admin.logs.get result: the result itself, or its
// `entries` or `logs` array; null for any other shape.
function operationEntries(result) {
  if (Array.isArray(result)) return result;
  for (const key of ['entries', 'logs']) {
    if (result && Array.isArray(result[key])) return result[key];
  }
  return null;
}

function entryTime(entry) {
  const time = Date.parse(entry?.time ?? entry?.timestamp);
  return Number.isNaN(time) ? null : time;
}

// Newest first by time, and of two at the same time the later in the log (a
// log is written in the order things happen); entries without a readable time
// keep their order after them.
function newestFirst(entries) {
  const later = (a, b) => (a.time === null ? a.index - b.index : b.index - a.index);
  return entries
    .map((entry, index) => ({ entry, index, time: entryTime(entry) }))
    .sort((a, b) => (a.time === null) - (b.time === null) || (b.time ?? 0) - (a.time ?? 0) || later(a, b))
    .map((item) => item.entry);
}

function operationDetails(entry) {
  const failed = entry.status === 'error' ? '<span class="badge bg-danger me-1">failed</span>' : '';
  const details = entry.details ?? entry.message;
  return failed + (typeof details === 'string' ? isolate(details) : renderValue(details));
}

// One entry: operation and time on a line, the details below, so it reads on a phone too.
function operationItem(entry) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
    return `<li class="list-group-item px-0">${renderValue(entry)}</li>`;
  }
  return '<li class="list-group-item px-0"><div class="d-flex flex-wrap justify-content-between column-gap-3">'
    + `<code class="operation-name">${isolate(entry.operation ?? entry.method)}</code>`
    + `<small class="operation-time">${isolate(entry.time ?? entry.timestamp)}</small></div>`
    + `<div class="operation-details small mt-1">${operationDetails(entry)}</div></li>`;
}

// The entries read last, newest first, PAGE_ROWS at a time.
let _operations = listView([]);

function operationsList() {
  const { items, shown } = _operations;
  if (items.length === 0) return '<p class="text-muted mb-0">No operations recorded.</p>';
  return `<ul class="list-group list-group-flush" aria-labelledby="operations-title">${items.slice(0, shown).map(operationItem).join('')}</ul>`
    + showMoreItem(Math.min(shown, items.length), items.length, 'more-operations');
}

async function loadOperations() {
  const content = document.getElementById('operations-content');
  try {
    const result = await rpc('admin.logs.get', {});
    const entries = operationEntries(result);
    if (entries) _operations = listView(newestFirst(entries));
    content.innerHTML = entries ? operationsList() : renderValue(result);
  } catch (e) {
    // Not a second alert: when the books server is away the report above already says so.
    content.innerHTML = '<p class="mb-0"><i class="bi bi-exclamation-circle text-danger me-1" aria-hidden="true"></i>'
      + `Could not read the operations: ${isolate(e.message)}</p>`;
  }
}

// The next entries come and the focus moves to the first of them.
function showMoreOperations() {
  const first = _operations.shown;
  _operations.shown += PAGE_ROWS;
  const content = document.getElementById('operations-content');
  content.innerHTML = operationsList();
  const item = content.querySelectorAll('li')[first];
  item?.setAttribute('tabindex', '-1');
  item?.focus();
}

async function clearOperations(button) {
  const sure = await confirmAction(button, {
    titleHtml: 'Clear the operation log?',
    bodyHtml: 'Every entry of the books server\'s operation log is deleted.',
    confirmText: 'Clear',
  });
  if (!sure) return;
  const area = document.getElementById('operations-alert');
  await whileBusy(button, busyLabel('Clearing...'), async () => {
    try {
      await rpc('admin.logs.clear', {}, { touches: loadOperations });
      showOutcome(area, outcomeAlert('success', 'Operation log cleared.'));
      await loadOperations();
    } catch (e) {
      showOutcome(area, e.cancelled
        ? outcomeAlert('warning', 'Stopped waiting for the log to be cleared; the books server may still carry it out.')
        : outcomeAlert('danger', `Clearing the log failed: ${isolate(e.message)}`));
    }
  });
}

// Refresh reads the operations again, after the health report.
onActions({ refresh: () => loadOperations(), 'clear-operations': clearOperations, 'more-operations': showMoreOperations });
// Read again by themselves, as the report above, once the books server answers again.
restoreWith(loadOperations);
document.addEventListener('DOMContentLoaded', loadOperations);
