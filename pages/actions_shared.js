// Shared by the pages' actions: a confirmation dialog, a busy button, outcome
// alerts and a renderer for results whose shape is not known in advance.

const RENDER_DEPTH = 6;

function memberLabel(key) {
  const words = String(key).replace(/[_-]+/g, ' ').replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase().trim();
  return words ? words[0].toUpperCase() + words.slice(1) : String(key);
}

function renderList(list, depth) {
  if (list.length === 0) return '<span class="text-muted">none</span>';
  return `<ul class="mb-0 ps-3">${list.map((item) => `<li>${renderShape(item, depth + 1)}</li>`).join('')}</ul>`;
}

// Members as label and value; an array member's label carries its count.
function renderMembers(object, depth) {
  const keys = Object.keys(object);
  if (keys.length === 0) return '<span class="text-muted">none</span>';
  const rows = keys.map((key) => {
    const value = object[key];
    const count = Array.isArray(value) ? ` (${value.length})` : '';
    return `<dt class="col-sm-4">${escapeHtml(memberLabel(key))}${count}</dt>`
      + `<dd class="col-sm-8 mb-1">${renderShape(value, depth + 1)}</dd>`;
  });
  return `<dl class="row mb-0">${rows.join('')}</dl>`;
}

function renderShape(value, depth) {
  if (value === null || value === undefined || value === '') return '<span class="text-muted">—</span>';
  if (typeof value !== 'object') return escapeHtml(String(value));
  // Deeper than a person reads: the rest as JSON text.
  if (depth >= RENDER_DEPTH) return `<code>${escapeHtml(JSON.stringify(value))}</code>`;
  return Array.isArray(value) ? renderList(value, depth) : renderMembers(value, depth);
}

// Any JSON value as markup with every text escaped; never throws.
function renderValue(value) {
  try {
    return renderShape(value, 0);
  } catch (e) {
    return escapeHtml(String(value));
  }
}

function outcomeAlert(kind, lead, body = '') {
  return `<div class="alert alert-${kind} mt-2 mb-0" role="alert"><strong>${escapeHtml(lead)}</strong>`
    + `${body ? `<div class="mt-2">${body}</div>` : ''}</div>`;
}

// What a busy action button shows (see the shell's whileBusy).
function busyLabel(text) {
  return `<span class="spinner-border spinner-border-sm me-1" aria-hidden="true"></span>${escapeHtml(text)}`;
}

// Where the design has the place for a page's controls: right below its heading.
function placeBelowHeading(element) {
  document.querySelector('main h2')?.after(element);
}

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

// Tab and Shift+Tab go round inside the dialog. Bootstrap's own trap brings
// the focus back only from another element of the page, not from the
// browser's controls, where Tab goes from the page's last element.
function keepTabInside(event) {
  if (event.key !== 'Tab') return;
  const inside = [...event.currentTarget.querySelectorAll(FOCUSABLE)]
    .filter((e) => !e.disabled && e.offsetParent !== null);
  if (inside.length === 0) return;
  const [first, last] = [inside[0], inside[inside.length - 1]];
  const active = document.activeElement;
  if (event.shiftKey ? active === first || active === event.currentTarget : active === last) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

// A Bootstrap modal for `element` that gives the focus back to `opener` when it closes.
function modalFor(element, opener) {
  const modal = bootstrap.Modal.getOrCreateInstance(element);
  if (!element.dataset.tabRound) {
    element.dataset.tabRound = 'true';
    element.addEventListener('keydown', keepTabInside);
  }
  element.addEventListener('hidden.bs.modal', () => opener?.focus(), { once: true });
  return modal;
}

const CONFIRM_DIALOG = `<div class="modal fade" id="confirm-dialog" tabindex="-1" aria-labelledby="confirm-dialog-title" aria-describedby="confirm-dialog-body" aria-hidden="true">
  <div class="modal-dialog"><div class="modal-content">
    <div class="modal-header"><h2 class="modal-title fs-5" id="confirm-dialog-title"></h2>
      <button type="button" class="btn-close" data-bs-dismiss="modal" aria-label="Close"></button></div>
    <div class="modal-body" id="confirm-dialog-body"></div>
    <div class="modal-footer"><button type="button" class="btn btn-secondary" data-bs-dismiss="modal">Cancel</button>
      <button type="button" class="btn btn-danger" id="confirm-dialog-ok"></button></div>
  </div></div></div>`;

function confirmDialog() {
  let dialog = document.getElementById('confirm-dialog');
  if (!dialog) {
    document.body.insertAdjacentHTML('beforeend', CONFIRM_DIALOG);
    dialog = document.getElementById('confirm-dialog');
  }
  return dialog;
}

// A dialog that asks before an action runs: resolves to null when Cancel, the
// close button or Escape ends it, and otherwise to the states of the
// checkboxes in `bodyHtml` by id. The focus goes back to `opener` either way.
function askInDialog(opener, { title, bodyHtml, confirmText, danger = false }) {
  const dialog = confirmDialog();
  dialog.querySelector('#confirm-dialog-title').textContent = title;
  const body = dialog.querySelector('#confirm-dialog-body');
  body.innerHTML = bodyHtml;
  const ok = dialog.querySelector('#confirm-dialog-ok');
  ok.textContent = confirmText;
  ok.className = `btn ${danger ? 'btn-danger' : 'btn-primary'}`;
  return new Promise((resolve) => {
    let answer = null;
    const modal = modalFor(dialog, opener);
    const press = () => {
      answer = Object.fromEntries([...body.querySelectorAll('input[type="checkbox"]')].map((box) => [box.id, box.checked]));
      modal.hide();
    };
    ok.addEventListener('click', press);
    dialog.addEventListener('hidden.bs.modal', () => {
      ok.removeEventListener('click', press);
      resolve(answer);
    }, { once: true });
    modal.show();
  });
}

// Asks before something is destroyed: true only when the confirm button is pressed.
async function confirmAction(opener, texts) {
  return (await askInDialog(opener, { ...texts, danger: true })) !== null;
}
