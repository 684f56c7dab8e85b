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

// Newest first by time; entries without a readable time keep their order after them.
function newestFirst(entries) {
  return entries
    .map((entry, index) => ({ entry, index, time: entryTime(entry) }))
    .sort((a, b) => (a.time === null) - (b.time === null) || (b.time ?? 0) - (a.time ?? 0) || a.index - b.index)
    .map((item) => item.entry);
}

function operationDetails(entry) {
  const failed = entry.status === 'error' ? '<span class="badge bg-danger me-1">failed</span>' : '';
  const details = entry.details ?? entry.message;
  return failed + (typeof details === 'string' ? escapeHtml(details) : renderValue(details));
}

// One entry: operation and time on a line, the details below, so it reads on a phone too.
function operationItem(entry) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
    return `<li class="list-group-item px-0">${renderValue(entry)}</li>`;
  }
  return '<li class="list-group-item px-0"><div class="d-flex flex-wrap justify-content-between column-gap-3">'
    + `<code class="operation-name">${escapeHtml(entry.operation ?? entry.method)}</code>`
    + `<small class="operation-time">${escapeHtml(entry.time ?? entry.timestamp)}</small></div>`
    + `<div class="operation-details small mt-1">${operationDetails(entry)}</div></li>`;
}

function operationsList(entries) {
  if (entries.length === 0) return '<p class="text-muted mb-0">No operations recorded.</p>';
  return `<ul class="list-group list-group-flush" aria-labelledby="operations-title">${newestFirst(entries).map(operationItem).join('')}</ul>`;
}

async function loadOperations() {
  const content = document.getElementById('operations-content');
  try {
    const result = await rpc('admin.logs.get', {});
    const entries = operationEntries(result);
    content.innerHTML = entries ? operationsList(entries) : renderValue(result);
  } catch (e) {
    // Not a second alert: when the books server is away the report above already says so.
    content.innerHTML = '<p class="mb-0"><i class="bi bi-exclamation-circle text-danger me-1" aria-hidden="true"></i>'
      + `Could not read the operations: ${escapeHtml(e.message)}</p>`;
  }
}

async function clearOperations(button) {
  const sure = await confirmAction(button, {
    title: 'Clear the operation log?',
    bodyHtml: 'Every entry of the books server\'s operation log is deleted.',
    confirmText: 'Clear',
  });
  if (!sure) return;
  const area = document.getElementById('operations-alert');
  await whileBusy(button, busyLabel('Clearing...'), async () => {
    try {
      await rpc('admin.logs.clear', {});
      area.innerHTML = outcomeAlert('success', 'Operation log cleared.');
      await loadOperations();
    } catch (e) {
      area.innerHTML = outcomeAlert('danger', `Clearing the log failed: ${e.message}`);
    }
  });
}

// Refresh reads the operations again, after the health report.
onActions({ refresh: () => loadOperations(), 'clear-operations': clearOperations });
document.addEventListener('DOMContentLoaded', loadOperations);
