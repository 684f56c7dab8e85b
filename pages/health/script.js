function statusBadge(status) {
  if (status === 'ok' || status === 'healthy') return '<span class="badge bg-success me-2">Healthy</span>';
  return `<span class="badge bg-warning me-2">${isolate(status)}</span>`;
}

function embedderState(connected) {
  return connected === true
    ? '<span class="text-success"><i class="bi bi-check-circle" aria-hidden="true"></i> Connected</span>'
    : '<span class="text-danger"><i class="bi bi-x-circle" aria-hidden="true"></i> Disconnected</span>';
}

function healthRow(label, value) {
  return `<tr><th scope="row" class="text-muted fw-normal">${label}</th><td>${value}</td></tr>`;
}

function healthReport(h) {
  const rows = healthRow('Version', isolate(h.version))
    + healthRow('Uptime', `${isolate(h.uptime)}s`)
    + healthRow('Collections', isolate(h.collections_count))
    + healthRow('Embedder', embedderState(h.embedder_connected))
    + healthRow('Started', isolate(h.start_time));
  return '<div class="card mb-3"><div class="card-body">'
    + `<h5 class="card-title" aria-level="3">${statusBadge(h.status)} Vorn Books Server</h5>`
    + `<table class="table table-sm mt-3"><tbody>${rows}</tbody></table></div></div>`;
}

// The hint names the part that did not answer: the panel itself, when the
// browser's call fails, or else the books server behind it.
function failureHint(error) {
  return error.unreachable === 'panel'
    ? 'The panel itself cannot be reached: make sure vorn_books_ui is running and the page is served through it.'
    : 'Make sure the Vorn Books server is running.';
}

function refreshHealth() {
  return whileRefreshing(loadHealth);
}

async function loadHealth() {
  const content = document.getElementById('health-content');
  try {
    const health = (await rpc('server.health', {})) ?? {};
    showContent(content, healthReport(health));
    return 'Health report refreshed';
  } catch (e) {
    // A status is never kept once it cannot be read again: it would show as current.
    showFailure(content, e, '<div class="alert alert-danger" role="alert"><i class="bi bi-exclamation-triangle me-2" aria-hidden="true"></i>'
      + `<strong>Connection failed:</strong> ${isolate(e.message)}<p class="text-muted">${failureHint(e)}</p></div>`, false);
    return null;
  }
}

onActions({ refresh: () => refreshHealth() });
restoreWith(refreshHealth);
document.addEventListener('DOMContentLoaded', refreshHealth);
Object.assign(globalThis, { refreshHealth });
