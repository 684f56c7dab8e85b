// What is open lives in the address (#name=value&...), so a link or a
// reload reopens it and Back closes it.

/* exported pageState, setPageState, leaveDetail, hashWith */

function pageState() {
  return new URLSearchParams(location.hash.slice(1));
}

// The address fragment `hash` with `changes` made: a name set to a value
// that is empty or null is dropped. '' when nothing is left.
function hashWith(hash, changes) {
  const state = new URLSearchParams(hash.replace(/^#/, ''));
  for (const [name, value] of Object.entries(changes)) {
    if (value) state.set(name, value);
    else state.delete(name);
  }
  const text = state.toString();
  return text ? `#${text}` : '';
}

function setPageState(changes, push = false) {
  const hash = hashWith(location.hash, changes);
  const url = hash || location.pathname + location.search;
  // Opening what is already open adds no step to go back through.
  if (push && location.hash !== hash) history.pushState({ opened: true }, '', url);
  else history.replaceState(history.state, '', url);
}

// "Back to list" undoes the opening step when it made one, else closes at once.
function leaveDetail(close) {
  if (history.state?.opened) history.back();
  else close();
}

// Going back and forth through what was open moves the focus, and with it the scroll.
history.scrollRestoration = 'manual';
