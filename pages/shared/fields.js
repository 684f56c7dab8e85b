// A form field whose value is refused before any call: the reason stands
// under the field, which is marked and takes the focus.

/* exported gitUrlProblem, refuseField, acceptField */

const GIT_URL_REASON = 'Not a Git URL: give an https, http, ssh, git or file URL, user@host:path, or an absolute path';
const GIT_URL_SCHEMES = new Set(['https:', 'http:', 'ssh:', 'git:', 'file:']);

// Why `value` names no Git repository, or null when it does: an https, http,
// ssh, git or file URL, user@host:path, or an absolute path. Spaces around it
// are allowed (the value is sent as typed), none inside a URL.
function gitUrlProblem(value) {
  const text = String(value).trim();
  if (text.startsWith('/') || /^[^\s@:/]+@[^\s@:/]+:\S+$/.test(text)) return null;
  let url;
  try {
    url = new URL(text);
  } catch (e) {
    return GIT_URL_REASON;
  }
  if (!GIT_URL_SCHEMES.has(url.protocol) || /\s/.test(text)) return GIT_URL_REASON;
  const named = url.protocol === 'file:' ? url.pathname.length > 1 : url.hostname !== '';
  return named ? null : GIT_URL_REASON;
}

function reasonId(input) {
  return `${input.id}-reason`;
}

function describedBy(input) {
  return (input.getAttribute('aria-describedby') ?? '').split(/\s+/).filter((id) => id && id !== reasonId(input));
}

function refuseField(input, reason) {
  let box = document.getElementById(reasonId(input));
  if (!box) {
    input.insertAdjacentHTML('afterend', `<div class="invalid-feedback d-block" id="${reasonId(input)}"></div>`);
    box = document.getElementById(reasonId(input));
  }
  box.textContent = reason;
  input.classList.add('is-invalid');
  input.setAttribute('aria-invalid', 'true');
  input.setAttribute('aria-describedby', [...describedBy(input), reasonId(input)].join(' '));
  input.focus();
}

function acceptField(input) {
  document.getElementById(reasonId(input))?.remove();
  input.classList.remove('is-invalid');
  input.removeAttribute('aria-invalid');
  const rest = describedBy(input);
  if (rest.length) input.setAttribute('aria-describedby', rest.join(' '));
  else input.removeAttribute('aria-describedby');
}
