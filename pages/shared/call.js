// The pages' one way to the books server: `rpc`, a JSON-RPC 2.0 call through
// the panel's proxy, and the notices about calls that are slow or cannot get
// through. `rpc` and its counter `_rpcId` are global; the rest is not.

/* exported rpc, isReadMethod, nextRetryDelay, callQueue, toldAsAction */

// How long a call may stay unanswered before the page says so, and how the
// pause between tries of a server that cannot be reached grows.
const RPC_SLOW_MS = 10000;
const RETRY_FIRST_MS = 1000;
const RETRY_LAST_MS = 30000;
// A browser opens 6 connections per origin; more calls at once only wait in
// it, where no notice can tell about them.
const MAX_IN_FLIGHT = 6;

// Calls unanswered for RPC_SLOW_MS, in the order they became slow; each
// { id, method, read, controller, choice, about, stop }.
const _slowCalls = new Set();
let _callsMade = 0;
// What cannot be reached ('panel', 'books' or null) and the next try.
const _outage = { kind: null, delay: RETRY_FIRST_MS, timer: null, wait: 0 };

// The methods that only read: one may be sent again, a write never.
const READ_SUFFIXES = ['.get', '.list', '.getPages', '.getPage', '.getImage', '.getMetadata'];
const READ_METHODS = new Set(['server.health', 'search.query', 'importservice.list_namespaces', 'rpc.discover']);

function isReadMethod(method) {
  return READ_METHODS.has(method) || READ_SUFFIXES.some((suffix) => String(method).endsWith(suffix));
}

// The pause after `delay` between two tries: twice as long, up to RETRY_LAST_MS.
function nextRetryDelay(delay) {
  return Math.min(delay * 2, RETRY_LAST_MS);
}

// At most `limit` calls out at once: `take` resolves when a call may go out,
// the others wait their turn in the order they asked; `give` hands the turn
// on when a call is answered or given up.
function callQueue(limit) {
  let out = 0;
  const waiting = [];
  return {
    take() {
      if (out < limit) {
        out += 1;
        return Promise.resolve();
      }
      return new Promise((resolve) => waiting.push(resolve));
    },
    give() {
      const next = waiting.shift();
      if (next) next();
      else out -= 1;
    },
  };
}

const _turns = callQueue(MAX_IN_FLIGHT);

// One JSON-RPC 2.0 call through the panel's proxy; an error answer rejects
// with "[code] message" so every page can show it as it is. A call left
// unanswered for RPC_SLOW_MS gets a notice of its own: a read offers Retry
// (send it again) and Cancel, a write only Stop waiting, since it must never
// be sent twice; either way giving up rejects with `cancelled` set. A write
// given up on may still be carried out: `touches`, which reads again what it
// changes, runs then and once more when its answer comes. A panel or books
// server that cannot be reached rejects with `unreachable` set and starts the
// tries that restore the page when it answers again.
async function rpc(method, params = {}, { touches = null } = {}) {
  const about = focusedControl();
  await _turns.take();
  try {
    for (;;) {
      const call = watchCall(method, about);
      const sent = postCall(method, params, call.controller.signal);
      let answer;
      try {
        answer = await Promise.race([sent, call.stopped]);
      } catch (error) {
        if (call.choice === 'retry') continue;
        if (call.choice === 'stop') readAgainAfter(sent, touches);
        throw callFailure(error, call.choice);
      } finally {
        call.end();
      }
      return answerResult(answer);
    }
  } finally {
    _turns.give();
  }
}

// What a write given up on touched is read again at once, and again when it
// is answered after all (the page's own reads wait for the turn it gave back).
function readAgainAfter(sent, touches) {
  sent.catch(() => {});
  if (!touches) return;
  setTimeout(() => touches(), 0);
  sent.finally(() => touches()).catch(() => {});
}

async function postCall(method, params, signal) {
  const id = ++globalThis._rpcId;
  const response = await fetch('/rpc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id, method, params }),
    signal,
  });
  return response.json();
}

// The control a call is about: what had the focus when it was made (the
// pressed button keeps it while busy), so that its notice leaves it in view.
function focusedControl() {
  const element = document.activeElement;
  return element && element !== document.body ? element : null;
}

function watchCall(method, about) {
  _callsMade += 1;
  const call = { id: _callsMade, method, read: isReadMethod(method), controller: new AbortController(), choice: null, about };
  // Stop waiting leaves the request to run: the books server may carry it out still.
  call.stopped = new Promise((resolve, reject) => { call.stop = reject; });
  call.stopped.catch(() => {});
  const timer = setTimeout(() => {
    _slowCalls.add(call);
    showRpcNotice();
    // Once, when its notice comes: later the operator may scroll where they like.
    if (call.about?.isConnected) call.about.scrollIntoView({ block: 'nearest', behavior: 'instant' });
  }, RPC_SLOW_MS);
  call.end = () => {
    clearTimeout(timer);
    if (_slowCalls.delete(call)) showRpcNotice();
  };
  return call;
}

// Retry, Cancel or Stop waiting, for the slow call of the notice's button;
// only a read may be sent again.
function settleSlowCall(button, choice) {
  const id = Number(button.closest('[data-call]')?.dataset.call);
  const call = [..._slowCalls].find((c) => c.id === id);
  if (!call || (choice !== 'stop') !== call.read) return;
  call.choice = choice;
  if (choice === 'stop') call.stop(new Error('stopped'));
  else call.controller.abort();
}

const GIVEN_UP = {
  cancel: 'Cancelled: the books server had not answered',
  stop: 'Stopped waiting: the books server may still carry it out',
};

function callFailure(error, choice) {
  if (choice in GIVEN_UP) {
    const cancelled = new Error(GIVEN_UP[choice]);
    cancelled.cancelled = true;
    return cancelled;
  }
  // fetch itself fails only when the panel cannot be reached.
  if (error instanceof TypeError) {
    error.unreachable = 'panel';
    noteUnreachable('panel');
  }
  return error;
}

function answerResult(answer) {
  const error = answer.error;
  if (error === undefined || error === null) {
    noteReachable();
    return answer.result;
  }
  const failure = new Error(`[${error.code}] ${error.message}`);
  failure.code = error.code;
  failure.rpcError = error;
  // The proxy's own answer when the books server cannot be reached.
  if (error.code === -32000 && error.message === 'Backend unavailable') {
    failure.unreachable = 'books';
    noteUnreachable('books');
  } else {
    noteReachable();
  }
  throw failure;
}

function noteUnreachable(kind) {
  _outage.kind = kind;
  if (_outage.timer === null) {
    _outage.wait = _outage.delay;
    _outage.delay = nextRetryDelay(_outage.delay);
    _outage.timer = setTimeout(tryServerAgain, _outage.wait);
  }
  showRpcNotice();
}

function noteReachable() {
  if (_outage.kind === null) return;
  clearTimeout(_outage.timer);
  Object.assign(_outage, { kind: null, delay: RETRY_FIRST_MS, timer: null });
  showRpcNotice();
}

// A read that changes nothing tells whether the server is back; the page's
// loaders (restoreWith in the page's script) then put fresh content in place
// of what was kept.
async function tryServerAgain() {
  clearTimeout(_outage.timer);
  _outage.timer = null;
  try {
    await rpc('server.health', {});
  } catch (error) {
    if (error.unreachable || error.cancelled) return;
  }
  window.dispatchEvent(new Event('vorn:reconnected'));
}

const OUTAGE_TEXT = {
  panel: 'The panel cannot be reached.',
  books: 'The books server cannot be reached.',
};

function noticeButton(action, label) {
  return `<button type="button" class="btn btn-sm btn-outline-primary" data-action="${action}">${label}</button>`;
}

// A slow call's own notice, naming its method (a name of the page's, never
// the books server's).
function slowCallHtml(call) {
  const waiting = `The books server has not answered yet. Waiting for <code>${call.method}</code>`;
  const text = call.read ? `${waiting}.` : `${waiting}; if you stop waiting, the books server may still carry it out.`;
  const buttons = call.read ? noticeButton('retry-call', 'Retry') + noticeButton('cancel-call', 'Cancel')
    : noticeButton('stop-call', 'Stop waiting');
  return `<div class="rpc-notice-item" data-notice="slow" data-call="${call.id}"><span>${text}</span>${buttons}</div>`;
}

function rpcNoticeHtml() {
  let html = '';
  if (_outage.kind !== null) {
    html += `<div class="rpc-notice-item" data-notice="unreachable"><span>${OUTAGE_TEXT[_outage.kind]}`
      + ` Trying again every few seconds (next in ${Math.round(_outage.wait / 1000)} s); what is shown is kept.</span>`
      + `${noticeButton('retry-now', 'Retry now')}</div>`;
  }
  for (const call of _slowCalls) html += slowCallHtml(call);
  return html;
}

let _noticeFocusBefore = null;

// The notice is redrawn only when what it says changes, so a button in it
// keeps the focus; focus inside it goes back where it was when it closes.
function showRpcNotice() {
  const notice = document.getElementById('rpc-notice');
  const html = rpcNoticeHtml();
  if (!notice || notice.innerHTML === html) return;
  const focused = notice.contains(document.activeElement) ? buttonKey(document.activeElement) : null;
  if (notice.innerHTML === '') _noticeFocusBefore = document.activeElement;
  notice.innerHTML = html;
  keepClearOfNotice(notice);
  if (focused === null) return;
  const again = [...notice.querySelectorAll('button')].find((button) => buttonKey(button) === focused);
  (again ?? notice.querySelector('button') ?? focusTarget(_noticeFocusBefore)).focus();
}

function buttonKey(button) {
  return `${button.closest('[data-call]')?.dataset.call ?? ''} ${button.dataset.action}`;
}

// The page can scroll what the notice stands over out from under it, and
// scrolling a control into view leaves it above the notice.
function keepClearOfNotice(notice) {
  const height = notice.innerHTML === '' ? 0 : Math.ceil(notice.getBoundingClientRect().height);
  const room = height === 0 ? '' : `calc(${height}px + 2rem)`;
  document.body.style.paddingBottom = room;
  document.documentElement.style.scrollPaddingBottom = room;
}

function focusTarget(element) {
  if (element && element.isConnected && element !== document.body) return element;
  return document.getElementById('main-content');
}

const NOTICE_ACTIONS = {
  'retry-now': () => tryServerAgain(),
  'retry-call': (button) => settleSlowCall(button, 'retry'),
  'cancel-call': (button) => settleSlowCall(button, 'cancel'),
  'stop-call': (button) => settleSlowCall(button, 'stop'),
};

// The notice's buttons, by their data-action (the page's script delegates its own).
document.addEventListener('click', (event) => {
  const button = event.target.closest?.('#rpc-notice [data-action]');
  if (button) NOTICE_ACTIONS[button.dataset.action]?.(button);
});

// `send` as the pages call it: a call that may change something is told to
// the page when it starts and when it ends (the window events
// vorn:action-start and vorn:action-end, whose detail is one record per
// call: { method, params }, then also `result` or `error`).
function toldAsAction(send) {
  return async function rpc(method, params = {}, ...options) {
    if (isReadMethod(method)) return send(method, params, ...options);
    const action = { method, params };
    window.dispatchEvent(new CustomEvent('vorn:action-start', { detail: action }));
    try {
      action.result = await send(method, params, ...options);
      return action.result;
    } catch (error) {
      action.error = error;
      throw error;
    } finally {
      window.dispatchEvent(new CustomEvent('vorn:action-end', { detail: action }));
    }
  };
}

globalThis._rpcId = 100;
Object.assign(globalThis, { rpc: toldAsAction(rpc), isReadMethod });
