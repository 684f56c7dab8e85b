// The page's events reach its code by delegation only, never through handler
// attributes: an element names what it does in data-action, and onActions
// maps names to handlers, each called as handler(element, event).
// data-action holds space-separated names: a bare name is for the element's
// own event (submit for a form, change for a checkbox, radio button or
// select, input for another field, click for anything else), "type:name" for
// another one ("focusin:fill-libraries"). For an event, the nearest element
// with a name for it, from the target out, is the one that acts; an
// aria-disabled one (a busy button) does nothing. The shell's call notices
// and theme switch, in scripts of their own, take their clicks themselves.

/* exported onActions, actionFor */

const EVENT_TYPES = ['click', 'input', 'change', 'submit', 'focusin', 'keydown'];

// Name -> its handlers, in the order they were given.
const _handlers = new Map();

function onActions(table) {
  if (_handlers.size === 0) {
    for (const type of EVENT_TYPES) document.addEventListener(type, dispatch);
  }
  for (const [name, handler] of Object.entries(table)) {
    _handlers.set(name, [...(_handlers.get(name) ?? []), handler]);
  }
}

// The name that the data-action text `names` gives an event of `type` on an
// element whose own event is `ownType`; null when it gives none.
function actionFor(names, ownType, type) {
  for (const token of names.split(/\s+/).filter(Boolean)) {
    const colon = token.indexOf(':');
    if (colon < 0 && ownType === type) return token;
    if (colon > 0 && token.slice(0, colon) === type) return token.slice(colon + 1);
  }
  return null;
}

function ownEvent(element) {
  const tag = element.tagName;
  if (tag === 'FORM') return 'submit';
  if (tag === 'SELECT' || (tag === 'INPUT' && (element.type === 'checkbox' || element.type === 'radio'))) return 'change';
  return tag === 'INPUT' || tag === 'TEXTAREA' ? 'input' : 'click';
}

function dispatch(event) {
  if (event.type === 'keydown' && pressedWithKey(event)) return;
  let element = event.target.closest?.('[data-action]');
  for (; element; element = element.parentElement?.closest('[data-action]')) {
    const name = actionFor(element.dataset.action, ownEvent(element), event.type);
    if (name === null) continue;
    if (element.getAttribute('aria-disabled') === 'true') return;
    for (const handler of _handlers.get(name) ?? []) handler(element, event);
    return;
  }
}

// Enter and Space on a focusable element that is no native control act as a
// click does (the theme switch and the rows); keys aimed at something inside
// it are left alone.
function pressedWithKey(event) {
  const element = event.target;
  if (event.key !== 'Enter' && event.key !== ' ') return false;
  if (!element.matches?.('[data-action][tabindex]:not(a, button, input, select, textarea)')) return false;
  if (actionFor(element.dataset.action, 'click', 'click') === null) return false;
  event.preventDefault();
  element.click();
  return true;
}
