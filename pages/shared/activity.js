// The navbar's Activity: how many of this tab's calls that may change
// something are still out, and the panel that lists them all (activity_list)
// with their outcomes. The call module tells each such call's start and end
// with the window events vorn:action-start and vorn:action-end.

/* exported drawActivity */

const ACTIVITY_KEY = 'vorn-activity';

const STATE_VIEW = {
  running: ['Running', 'text-bg-primary', 'bi-hourglass-split'],
  done: ['Done', 'text-bg-success', 'bi-check-circle'],
  warning: ['Warning', 'text-bg-warning', 'bi-exclamation-triangle'],
  failed: ['Failed', 'text-bg-danger', 'bi-x-circle'],
  unwaited: ['Not waited for', 'text-bg-secondary', 'bi-question-circle'],
};

// The list as this page holds it; session storage carries it to the next page.
let _activity = [];
// The entry of each call still out, by the call module's record of it.
const _entryOf = new WeakMap();

function readActivity() {
  try {
    return parseActivity(sessionStorage.getItem(ACTIVITY_KEY));
  } catch (e) {
    // Refused storage (a framed page): the list lasts as long as the page.
    return [];
  }
}

function changeActivity(change) {
  _activity = change(_activity);
  try {
    sessionStorage.setItem(ACTIVITY_KEY, JSON.stringify(_activity));
  } catch (e) {
    // Refused or full storage: the page still shows the list it holds.
  }
  drawActivity();
}

const PAGE_NAMES = { '/': 'Libraries', '/collections': 'Collections', '/import': 'Import', '/export': 'Export',
  '/health': 'Health', '/methods': 'Methods' };

// When and where it was started: "7:35:41 PM, on Collections".
function startedAt(entry) {
  const time = new Date(entry.started);
  const when = Number.isNaN(time.getTime()) ? ''
    : `<time datetime="${escapeHtml(entry.started)}">${escapeHtml(time.toLocaleTimeString())}</time>`;
  const where = PAGE_NAMES[entry.page] ? `on ${PAGE_NAMES[entry.page]}` : '';
  return [when, where].filter(Boolean).join(', ');
}

// "Open" and the object where the link leads to it, else the page it leads to.
function entryLink(entry) {
  if (!entry.link) return '';
  const [path, state] = entry.link.split('#');
  const what = entry.name && state ? `<bdi>${escapeHtml(entry.name)}</bdi>` : `the ${escapeHtml(PAGE_NAMES[path] ?? path)} page`;
  return `<a class="activity-link small" href="${escapeHtml(entry.link)}">Open ${what}</a>`;
}

function activityItem(entry) {
  const [label, badge, icon] = STATE_VIEW[entry.state];
  const name = entry.name ? ` <bdi class="activity-name">${escapeHtml(entry.name)}</bdi>` : '';
  const note = entry.state === 'unwaited'
    ? '<div class="small">Its page stopped waiting for the answer: it may still run on the books server.</div>' : '';
  const message = entry.message ? `<div class="activity-message small" dir="auto">${escapeHtml(entry.message)}</div>` : '';
  const job = entry.job ? `<div class="activity-job small">Job <code><bdi>${escapeHtml(entry.job)}</bdi></code></div>` : '';
  return `<li class="activity-entry" data-id="${escapeHtml(entry.id)}" data-state="${entry.state}"><div class="d-flex flex-wrap align-items-start gap-2">`
    + `<span class="activity-what"><code class="activity-method">${escapeHtml(entry.method)}</code>${name}</span>`
    + `<span class="badge ${badge} activity-state ms-auto"><i class="bi ${icon} me-1" aria-hidden="true"></i>${label}</span></div>`
    + `<div class="activity-when small text-body-secondary">${startedAt(entry)}</div>${message}${note}${job}${entryLink(entry)}</li>`;
}

function drawActivity() {
  const count = runningCount(_activity);
  const badge = document.getElementById('activity-count');
  badge.innerHTML = `${count}<span class="visually-hidden"> running</span>`;
  badge.classList.toggle('d-none', count === 0);
  const list = document.getElementById('activity-list');
  // A focus on an entry's link stays on it; an entry dropped meanwhile hands it to the panel.
  const focused = list.contains(document.activeElement) ? document.activeElement.closest('li').dataset.id : null;
  list.innerHTML = _activity.map(activityItem).join('');
  if (focused !== null) {
    const item = [...list.children].find((li) => li.dataset.id === focused);
    (item?.querySelector('a') ?? document.getElementById('activity-panel')).focus();
  }
  document.getElementById('activity-empty').classList.toggle('d-none', _activity.length > 0);
  document.getElementById('activity-clear').classList.toggle('d-none', _activity.length === 0);
}

function actionStarted(event) {
  const { method, params } = event.detail;
  const entry = {
    id: activityId(), method, ...actionObject(method, params), page: location.pathname, started: new Date().toISOString(),
  };
  _entryOf.set(event.detail, entry);
  changeActivity((list) => withStarted(list, entry));
}

function actionEnded(event) {
  const { method, params, result, error } = event.detail;
  const entry = _entryOf.get(event.detail);
  if (!entry) return;
  // The result may name the object better (collections.add: the name it was given).
  const object = actionObject(method, params, result);
  const outcome = settledOutcome(result, error);
  changeActivity((list) => withSettled(list, entry.id, { ...object, ...outcome }));
  announce(`${method}${object.name ? ` ${object.name}` : ''}: ${STATE_VIEW[outcome.state][0].toLowerCase()}`);
}

function askClear() {
  const count = _activity.length;
  document.getElementById('activity-clear-question').textContent = `Forget the ${count} ${count === 1 ? 'entry' : 'entries'}`
    + ' of this list? Nothing is sent to the books server.';
  document.getElementById('activity-clear-ask').classList.remove('d-none');
  document.getElementById('activity-clear-ask').querySelector('[data-action="activity-clear-cancel"]').focus();
}

function endAsk(focus) {
  document.getElementById('activity-clear-ask').classList.add('d-none');
  document.getElementById(focus).focus();
}

_activity = withEarlierPagesLeft(readActivity());
changeActivity((list) => list);
window.addEventListener('vorn:action-start', actionStarted);
window.addEventListener('vorn:action-end', actionEnded);
onActions({
  'activity-clear': askClear,
  'activity-clear-cancel': () => endAsk('activity-clear'),
  'activity-clear-confirm': () => {
    changeActivity(() => []);
    endAsk('activity-empty');
  },
});
