// Busy buttons, and the Bootstrap dialogs that ask before an action runs. A
// modal element carries data-action="keydown:keep-tab-inside".

/* exported whileBusy, isBusy, busyLabel, modalFor, askInDialog, confirmAction */

// The busy control keeps the focus, so the next Tab goes on from it:
// aria-disabled instead of disabled while `work` runs.
async function whileBusy(button, busyHtml, work) {
  if (isBusy(button)) return undefined;  // a press meanwhile does nothing
  const idleHtml = button.innerHTML;
  button.setAttribute('aria-disabled', 'true');
  button.innerHTML = busyHtml;
  try {
    return await work();
  } finally {
    button.removeAttribute('aria-disabled');
    button.innerHTML = idleHtml;
  }
}

function isBusy(button) {
  return button.getAttribute('aria-disabled') === 'true';
}

// What a busy action button shows.
function busyLabel(text) {
  return `<span class="spinner-border spinner-border-sm me-1" aria-hidden="true"></span>${escapeHtml(text)}`;
}

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

// Tab and Shift+Tab go round inside the dialog. Bootstrap's own trap brings
// the focus back only from another element of the page, not from the
// browser's controls, where Tab goes from the page's last element.
function keepTabInside(dialog, event) {
  if (event.key !== 'Tab') return;
  const inside = [...dialog.querySelectorAll(FOCUSABLE)].filter((e) => !e.disabled && e.offsetParent !== null);
  if (inside.length === 0) return;
  const [first, last] = [inside[0], inside[inside.length - 1]];
  const active = document.activeElement;
  if (event.shiftKey ? active === first || active === dialog : active === last) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

const TEXT_FIELDS = 'input:not([type]), input[type="text"], input[type="search"], input[type="url"], textarea, select';

// Where what the operator types first should go: the first field that takes
// text, else the first field, else (a confirmation) Cancel.
function firstField(dialog) {
  const shown = (e) => !e.disabled && e.offsetParent !== null;
  const body = dialog.querySelector('.modal-body') ?? dialog;
  return [...body.querySelectorAll(TEXT_FIELDS)].find(shown) ?? [...body.querySelectorAll('input')].find(shown)
    ?? dialog.querySelector('.modal-footer [data-bs-dismiss="modal"]');
}

// A Bootstrap modal for `element` that focuses its first field once open and
// gives the focus back to `opener` when it closes.
function modalFor(element, opener) {
  element.addEventListener('shown.bs.modal', () => firstField(element)?.focus(), { once: true });
  element.addEventListener('hidden.bs.modal', () => opener?.focus(), { once: true });
  return bootstrap.Modal.getOrCreateInstance(element);
}

const CONFIRM_DIALOG = `<div class="modal fade" id="confirm-dialog" tabindex="-1" aria-labelledby="confirm-dialog-title" aria-describedby="confirm-dialog-body" aria-hidden="true" data-action="keydown:keep-tab-inside">
  <div class="modal-dialog"><div class="modal-content">
    <div class="modal-header"><h2 class="modal-title fs-5" id="confirm-dialog-title"></h2>
      <button type="button" class="btn-close" data-bs-dismiss="modal" aria-label="Close"></button></div>
    <div class="modal-body" id="confirm-dialog-body"></div>
    <div class="modal-footer"><button type="button" class="btn btn-secondary" data-bs-dismiss="modal">Cancel</button>
      <button type="button" class="btn btn-danger" id="confirm-dialog-ok" data-action="confirm-dialog-ok"></button></div>
  </div></div></div>`;

function confirmDialog() {
  let dialog = document.getElementById('confirm-dialog');
  if (!dialog) {
    document.body.insertAdjacentHTML('beforeend', CONFIRM_DIALOG);
    dialog = document.getElementById('confirm-dialog');
  }
  return dialog;
}

// What the open dialog's confirm button does; null while none is open.
let _confirm = null;

// A dialog that asks before an action runs: resolves to null when Cancel, the
// close button or Escape ends it, and otherwise to the states of the
// checkboxes in `bodyHtml` by id. The focus goes back to `opener` either way.
// `titleHtml` and `bodyHtml` are markup, every text from the books server isolated.
function askInDialog(opener, { titleHtml, bodyHtml, confirmText, danger = false }) {
  const dialog = confirmDialog();
  dialog.querySelector('#confirm-dialog-title').innerHTML = titleHtml;
  const body = dialog.querySelector('#confirm-dialog-body');
  body.innerHTML = bodyHtml;
  const ok = dialog.querySelector('#confirm-dialog-ok');
  ok.textContent = confirmText;
  ok.className = `btn ${danger ? 'btn-danger' : 'btn-primary'}`;
  return new Promise((resolve) => {
    let answer = null;
    const modal = modalFor(dialog, opener);
    _confirm = () => {
      answer = Object.fromEntries([...body.querySelectorAll('input[type="checkbox"]')].map((box) => [box.id, box.checked]));
      modal.hide();
    };
    dialog.addEventListener('hidden.bs.modal', () => {
      _confirm = null;
      resolve(answer);
    }, { once: true });
    modal.show();
  });
}

// Asks before something is destroyed: true only when the confirm button is pressed.
async function confirmAction(opener, texts) {
  return (await askInDialog(opener, { ...texts, danger: true })) !== null;
}

onActions({
  'keep-tab-inside': keepTabInside,
  'confirm-dialog-ok': () => _confirm?.(),
});
