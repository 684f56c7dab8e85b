// The theme switch, its icon, and the theme that a framing desktop sets. The
// stored choice is first read by the early script in the head, before the
// first paint. `toggleTheme` and `updateThemeIcon` are global.

/* exported toggleTheme, updateThemeIcon */

function updateThemeIcon(theme) {
  const dark = theme === 'dark';
  document.getElementById('theme-icon-light').classList.toggle('d-none', dark);
  document.getElementById('theme-icon-dark').classList.toggle('d-none', !dark);
}

function toggleTheme() {
  const root = document.documentElement;
  const next = root.getAttribute('data-bs-theme') === 'dark' ? 'light' : 'dark';
  root.setAttribute('data-bs-theme', next);
  try {
    localStorage.setItem('theme', next);
  } catch (e) {
    // Blocked storage: the switch still works, the choice just is not remembered.
  }
  updateThemeIcon(next);
}

// Registered before the page's script registers its loader, so the icon is
// right before the page starts loading.
document.addEventListener('DOMContentLoaded', () => {
  updateThemeIcon(document.documentElement.getAttribute('data-bs-theme'));
});

// The desktop that frames the page sets its theme; only that window may.
const framed = window.parent !== window;
window.addEventListener('message', (event) => {
  const data = event.data;
  if (!framed || event.source !== window.parent || !data || data.type !== 'vorn:theme') return;
  const root = document.documentElement;
  if (data.vars && typeof data.vars === 'object') {
    for (const [name, value] of Object.entries(data.vars)) {
      if (name.startsWith('--')) root.style.setProperty(name, value);
    }
  }
  if (data.mode) root.setAttribute('data-bs-theme', data.mode);
});
if (framed) window.parent.postMessage({ type: 'vorn:theme-ready' }, '*');

// The switch, by its data-action; the page's script makes Enter and Space press it.
document.addEventListener('click', (event) => {
  if (event.target.closest?.('[data-action="toggle-theme"]')) toggleTheme();
});

Object.assign(globalThis, { toggleTheme, updateThemeIcon });
