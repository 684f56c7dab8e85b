// One polite live region tells what changed without an alert.

/* exported announce, announceSoon */

function announce(text) {
  const region = document.getElementById('live-status');
  if (!region) return;
  region.textContent = '';
  // A new text node after a tick is read even when the text repeats.
  setTimeout(() => { region.textContent = text; }, 50);
}

let _announceTimer = null;

// Announces once typing pauses, so each key does not interrupt the reader.
function announceSoon(text) {
  clearTimeout(_announceTimer);
  _announceTimer = setTimeout(() => announce(text), 400);
}
