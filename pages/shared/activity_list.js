// The list behind the navbar's Activity: every call of a method not known as
// a read that this browser tab started, newest first, as plain records
//   { id, method, name, link, page, started, state, message, job }
// with `state` one of ACTIVITY_STATES ('unwaited': the page that sent it
// stopped waiting, so it may still run on the books server).

/* exported ACTIVITY_LIMIT, parseActivity, withStarted, withSettled, withEarlierPagesLeft, runningCount,
   activityId, actionObject, settledOutcome */

const ACTIVITY_LIMIT = 200;
const ACTIVITY_STATES = ['running', 'done', 'warning', 'failed', 'unwaited'];

function isEntry(entry) {
  return entry !== null && typeof entry === 'object' && typeof entry.id === 'string'
    && typeof entry.method === 'string' && ACTIVITY_STATES.includes(entry.state);
}

// What the storage holds, read leniently: anything unreadable is no entry.
function parseActivity(text) {
  try {
    const list = JSON.parse(text ?? '[]');
    return Array.isArray(list) ? list.filter(isEntry).slice(0, ACTIVITY_LIMIT) : [];
  } catch {
    return [];
  }
}

function withStarted(list, entry) {
  return [{ ...entry, state: 'running' }, ...list].slice(0, ACTIVITY_LIMIT);
}

// An entry dropped meanwhile ("Clear list") stays dropped.
function withSettled(list, id, changes) {
  return list.map((entry) => (entry.id === id ? { ...entry, ...changes } : entry));
}

// At a page load nothing of this page runs yet: what still reads as running
// was sent by an earlier page, which can no longer see its answer.
function withEarlierPagesLeft(list) {
  return list.map((entry) => (entry.state === 'running' ? { ...entry, state: 'unwaited' } : entry));
}

function runningCount(list) {
  return list.filter((entry) => entry.state === 'running').length;
}

let _activitySeq = 0;

// Unique within the tab: entries of earlier pages were made at other times.
function activityId(now = Date.now()) {
  _activitySeq += 1;
  return `${now.toString(36)}-${_activitySeq}-${Math.random().toString(36).slice(2, 8)}`;
}

function textOf(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

// What a call works on, and the page that shows it: from its params, or from
// its result once there is one (collections.add names what it added).
function actionObject(method, params, result) {
  const p = params !== null && typeof params === 'object' ? params : {};
  const name = textOf(p.name) ?? textOf(p.request?.namespace) ?? textOf(result?.name) ?? textOf(p.destination)
    ?? textOf(p.path) ?? textOf(p.gitUrl);
  const at = (path, key) => (name === null ? path : `${path}#${new URLSearchParams({ [key]: name })}`);
  if (method === 'collections.exportToDir') return { name, link: '/export' };
  if (method.startsWith('importservice.')) return { name, link: at('/', 'library') };
  if (method.startsWith('collections.')) {
    return { name, link: textOf(p.name) ?? textOf(result?.name) ? at('/collections', 'collection') : '/collections' };
  }
  if (method.startsWith('admin.logs.')) return { name, link: '/health' };
  return { name, link: `/methods#${new URLSearchParams({ method })}` };
}

const SUMMARY_MEMBERS = 3;
const SUMMARY_LENGTH = 160;

function shortened(text) {
  return text.length > SUMMARY_LENGTH ? `${text.slice(0, SUMMARY_LENGTH - 1)}…` : text;
}

// A line about a result: its first few plain members, or what it is.
function resultSummary(result) {
  if (result === undefined || result === null || result === true) return null;
  if (Array.isArray(result)) return `${result.length} item(s)`;
  if (typeof result !== 'object') return shortened(String(result));
  const plain = Object.entries(result).filter(([, v]) => v !== null && typeof v !== 'object').slice(0, SUMMARY_MEMBERS);
  return plain.length ? shortened(plain.map(([k, v]) => `${k}: ${v}`).join(', ')) : null;
}

// An entry's state from the colour the outcome alerts give the same result;
// a neutral one is done.
const KIND_STATES = { success: 'done', warning: 'warning', danger: 'failed', secondary: 'done' };

// The entry's state and message once the call has its answer: `error` is
// what `rpc` rejected with. Errors listed inside a result make a warning.
function settledOutcome(result, error) {
  if (error) return { state: error.cancelled ? 'unwaited' : 'failed', message: shortened(String(error.message)) };
  const errors = Array.isArray(result?.errors) ? result.errors : [];
  const job = textOf(result?.job_id) ?? (typeof result?.job_id === 'number' ? String(result.job_id) : null);
  const state = KIND_STATES[outcomeKind(result)];
  if (errors.length) {
    const first = typeof errors[0] === 'string' ? errors[0] : JSON.stringify(errors[0]);
    return { state: state === 'done' ? 'warning' : state, message: shortened(`${errors.length} error(s): ${first}`), job };
  }
  return { state, message: resultSummary(result), job };
}
