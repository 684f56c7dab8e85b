// The pages' one way to the books server: `rpc`, a JSON-RPC 2.0 call through
// the panel's proxy, and the notices about calls that are slow or cannot get
// through. `rpc` and its counter `_rpcId` are global; the rest is not.

/* exported rpc, isReadMethod, nextRetryDelay, toldAsAction */

// How long a call may stay unanswered before the page says so, and how the
// pause between tries of a server that cannot be reached grows.
const RPC_SLOW_MS = 10000;
const RETRY_FIRST_MS = 1000;
const RETRY_LAST_MS = 30000;

// Calls unanswered for RPC_SLOW_MS, each { controller, choice }.
const _slowCalls = new Set();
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

// One JSON-RPC 2.0 call through the panel's proxy; an error answer rejects
// with "[code] message" so every page can show it as it is. A call left
// unanswered for RPC_SLOW_MS gets the notice's Retry (send it again) and
// Cancel (reject with `cancelled` set). A panel or books server that cannot
// be reached rejects with `unreachable` set and starts the tries that
// restore the page when it answers again.
async function rpc(method, params = {}) {
  for (;;) {
    const call = watchCall();
    let answer;
    try {
      answer = await postCall(method, params, call.controller.signal);
    } catch (error) {
      if (call.choice === 'retry') continue;
      throw callFailure(error, call.choice);
    } finally {
      call.end();
    }
    return answerResult(answer);
  }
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

function watchCall() {
  const call = { controller: new AbortController(), choice: null };
  const timer = setTimeout(() => {
    _slowCalls.add(call);
    showRpcNotice();
  }, RPC_SLOW_MS);
  call.end = () => {
    clearTimeout(timer);
    if (_slowCalls.delete(call)) showRpcNotice();
  };
  return call;
}

// Retry or Cancel, for every call that is waiting past the limit.
function settleSlowCalls(choice) {
  for (const call of _slowCalls) {
    call.choice = choice;
    call.controller.abort();
  }
}

function callFailure(error, choice) {
  if (choice === 'cancel') {
    const cancelled = new Error('Cancelled: the books server had not answered');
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

function rpcNoticeHtml() {
  let html = '';
  if (_outage.kind !== null) {
    html += `<div class="rpc-notice-item" data-notice="unreachable"><span>${OUTAGE_TEXT[_outage.kind]}`
      + ` Trying again every few seconds (next in ${Math.round(_outage.wait / 1000)} s); what is shown is kept.</span>`
      + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="retry-now">Retry now</button></div>';
  }
  if (_slowCalls.size > 0) {
    html += '<div class="rpc-notice-item" data-notice="slow"><span>The books server has not answered yet.</span>'
      + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="retry-calls">Retry</button>'
      + '<button type="button" class="btn btn-sm btn-outline-primary" data-action="cancel-calls">Cancel</button></div>';
  }
  return html;
}

let _noticeFocusBefore = null;

// The notice is redrawn only when what it says changes, so a button in it
// keeps the focus; focus inside it goes back where it was when it closes.
function showRpcNotice() {
  const notice = document.getElementById('rpc-notice');
  const html = rpcNoticeHtml();
  if (!notice || notice.innerHTML === html) return;
  const hadFocus = notice.contains(document.activeElement);
  if (notice.innerHTML === '') _noticeFocusBefore = document.activeElement;
  notice.innerHTML = html;
  if (hadFocus) (notice.querySelector('button') ?? focusTarget(_noticeFocusBefore)).focus();
}

function focusTarget(element) {
  if (element && element.isConnected && element !== document.body) return element;
  return document.getElementById('main-content');
}

const NOTICE_ACTIONS = {
  'retry-now': () => tryServerAgain(),
  'retry-calls': () => settleSlowCalls('retry'),
  'cancel-calls': () => settleSlowCalls('cancel'),
};

// The notice's buttons, by their data-action (the page's script delegates its own).
document.addEventListener('click', (event) => {
  const button = event.target.closest?.('#rpc-notice [data-action]');
  if (button) NOTICE_ACTIONS[button.dataset.action]?.();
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
