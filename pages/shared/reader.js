// The reader: the pages and images the books server made, one at a time in a
// dialog. A page's HTML is foreign content. It is shown only in a frame that
// is sandboxed without scripts and without the panel's origin, from srcdoc,
// under a policy that lets it load nothing but data: images, so no script of
// it runs and nothing of it reaches the panel's origin.

/* exported frameDocument, readPageList, pageTable, readableEntries, openReader, reopenAddressed */

const FRAME_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

// The frame takes the panel's theme as it is when the page is shown.
const FRAME_STYLE = ':root { color-scheme: light; } :root.dark { color-scheme: dark; }'
  + ' body { margin: 1rem; font: 1rem/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif;'
  + ' color: #212529; background: #fff; overflow-wrap: anywhere; }'
  + ' img, video, svg { max-width: 100%; height: auto; } pre { white-space: pre-wrap; }'
  + ' a { color: #0a58ca; } mark { background: #ffe066; color: #000; }'
  + ' .dark body { color: #dee2e6; background: #212529; } .dark a { color: #8bb9fe; }';

const NOT_TEXT = 'script, style, textarea, title, noscript, template';

// Wraps each place of `words` in the text under `root` in <mark>; the count.
function markWords(root, words) {
  if (!words.length) return 0;
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement?.closest(NOT_TEXT)) texts.push(node);
  }
  let count = 0;
  for (const node of texts) {
    // From the last place back, so the earlier offsets still hold.
    for (const [start, end] of markRanges(node.data, words).reverse()) {
      const word = node.splitText(start);
      word.splitText(end - start);
      const mark = root.ownerDocument.createElement('mark');
      word.replaceWith(mark);
      mark.append(word);
      count += 1;
    }
  }
  return count;
}

// The frame's document for a page's HTML, with `words` marked. The HTML is
// only parsed here (a parsed document runs no script and loads nothing). A
// link is made to open a window of its own, which the sandbox refuses, so the
// frame never leaves the page.
function frameDocument(html, words = []) {
  const doc = new DOMParser().parseFromString(String(html), 'text/html');
  for (const link of doc.querySelectorAll('a[href], area[href]')) link.setAttribute('target', '_blank');
  const marks = markWords(doc.body, words);
  const head = `<meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">`
    + `<style>${FRAME_STYLE}</style>${doc.head.innerHTML}`;
  const theme = document.documentElement.getAttribute('data-bs-theme') === 'dark' ? ' class="dark"' : '';
  return { srcdoc: `<!doctype html><html${theme}><head>${head}</head><body>${doc.body.innerHTML}</body></html>`, marks };
}

// Reads a page list with `call` into `box`, where the list becomes a view to
// draw, or else what the books server said stands; `current()` tells whether
// the answer is still wanted. Resolves to the view, or null.
async function readPageList(box, call, current) {
  let result;
  try {
    result = await call();
  } catch (e) {
    if (current()) box.innerHTML = `<span class="text-body-secondary">The pages could not be read: ${isolate(e.message)}</span>`;
    return null;
  }
  if (!current()) return null;
  const items = listOf(result);
  if (items !== null && items.length > 0) return listView(items);
  box.innerHTML = items === null ? renderValue(result) : '<span class="text-body-secondary">No pages.</span>';
  return null;
}

// The entries of a page list that can be read, in order.
function readableEntries(items) {
  return items.map(pageEntryOf).filter(Boolean);
}

// A page list's first `view.shown` items, each title a button for `readAction`
// with its place among the readable entries, then "Show more" for
// `moreAction`; an item of a shape not known is shown with the renderer.
// `other`: the second column, { label, key } of the entry.
function pageTable(view, other, readAction, moreAction) {
  let readable = 0;
  const rows = view.items.slice(0, view.shown).map((item) => {
    const entry = pageEntryOf(item);
    if (!entry) return `<tr><td colspan="2">${renderValue(item)}</td></tr>`;
    const index = readable++;
    return `<tr><td><button type="button" class="btn btn-link btn-sm p-0 text-start reader-open" data-action="${readAction}" data-index="${index}">`
      + `${isolate(entry.title)}</button></td><td class="text-muted small">${isolate(entry[other.key])}</td></tr>`;
  });
  const shown = Math.min(view.shown, view.items.length);
  return `<table class="table table-sm mb-0"><thead><tr><th>Page</th><th>${other.label}</th></tr></thead>`
    + `<tbody>${rows.join('')}${showMoreRow(2, shown, view.items.length, moreAction)}</tbody></table>`;
}

const READER_DIALOG = `<div class="modal fade" id="reader-dialog" tabindex="-1" aria-labelledby="reader-title" aria-hidden="true" data-action="keydown:keep-tab-inside">
  <div class="modal-dialog modal-xl modal-fullscreen-lg-down modal-dialog-scrollable"><div class="modal-content">
    <div class="modal-header"><div class="reader-heading"><h2 class="modal-title fs-5" id="reader-title"></h2>
      <div class="small text-body-secondary" id="reader-where"></div></div>
      <button type="button" class="btn-close" data-bs-dismiss="modal" aria-label="Close"></button></div>
    <div class="modal-body" id="reader-body"></div>
    <div class="modal-footer">
      <div class="me-auto small" id="reader-marks"></div>
      <div class="d-flex align-items-center gap-2" id="reader-steps">
        <button type="button" class="btn btn-outline-primary" data-action="reader-previous"><i class="bi bi-chevron-left me-1" aria-hidden="true"></i>Previous</button>
        <span class="small text-body-secondary" id="reader-position"></span>
        <button type="button" class="btn btn-outline-primary" data-action="reader-next">Next<i class="bi bi-chevron-right ms-1" aria-hidden="true"></i></button>
      </div>
      <button type="button" class="btn btn-secondary" data-bs-dismiss="modal">Close</button>
    </div>
  </div></div></div>`;

// What the reader shows: { entries, index, kind, load, words, address }, null while it is closed.
let _reading = null;
// Counts what the reader asked; only the latest answer may fill it.
let _readerCalls = 0;

function readerDialog() {
  let dialog = document.getElementById('reader-dialog');
  if (dialog) return dialog;
  document.body.insertAdjacentHTML('beforeend', READER_DIALOG);
  dialog = document.getElementById('reader-dialog');
  dialog.addEventListener('hidden.bs.modal', () => {
    if (_reading?.address) setPageState({ [_reading.address]: null });
    _reading = null;
    _readerCalls += 1;
    dialog.querySelector('#reader-body').innerHTML = '';
  });
  return dialog;
}

function frameMarkup(page, title, words) {
  const { srcdoc, marks } = frameDocument(page.html, words);
  const frame = `<iframe class="reader-frame" sandbox="" title="${escapeHtml(`Page: ${title}`)}" srcdoc="${escapeHtml(srcdoc)}"></iframe>`;
  return { html: frame, marks };
}

function imageMarkup(image, title) {
  const size = image.width && image.height ? ` width="${image.width}" height="${image.height}"` : '';
  return `<img class="reader-image" src="${escapeHtml(image.src)}" alt="${escapeHtml(title)}"${size}>`;
}

const UNKNOWN_SHAPE = '<p class="small text-body-secondary">The books server answered in a shape the reader does not know:</p>';

// The reader's body for a result, its title, and how many words were marked.
function readerContent(result, entry, reading) {
  if (reading.kind === 'image') {
    const image = imageOf(result);
    if (image) return { html: imageMarkup(image, entry.title), title: entry.title, marks: null };
  } else {
    const page = pageOf(result);
    const title = page?.title || entry.title;
    if (page) return { ...frameMarkup(page, title, reading.words), title };
  }
  return { html: UNKNOWN_SHAPE + renderValue(result), title: entry.title, marks: null };
}

function marksLine(words, marks) {
  if (!words.length || marks === null) return '';
  const list = words.map((w) => `<mark>${isolate(w)}</mark>`).join(' ');
  return marks > 0 ? `Searched words marked ${marks} time(s): ${list}` : `The searched words are not in this page's text: ${list}`;
}

function showSteps(dialog, reading) {
  const many = reading.entries.length > 1;
  dialog.querySelector('#reader-steps').classList.toggle('d-none', !many);
  dialog.querySelector('#reader-position').textContent = many ? `${reading.index + 1} of ${reading.entries.length}` : '';
  const ends = { 'reader-previous': reading.index === 0, 'reader-next': reading.index === reading.entries.length - 1 };
  for (const [action, atEnd] of Object.entries(ends)) {
    const button = dialog.querySelector(`[data-action="${action}"]`);
    if (atEnd) button.setAttribute('aria-disabled', 'true');
    else button.removeAttribute('aria-disabled');
  }
}

async function showEntry(dialog, reading) {
  const entry = reading.entries[reading.index];
  const call = ++_readerCalls;
  if (reading.address) setPageState({ [reading.address]: entryName(entry) });
  const body = dialog.querySelector('#reader-body');
  dialog.querySelector('#reader-title').innerHTML = isolate(entry.title);
  // Each name isolated, so names in different scripts keep their own direction.
  dialog.querySelector('#reader-where').innerHTML = (entry.where ?? []).map((part) => `${isolate(part)}`).join(' · ');
  dialog.querySelector('#reader-marks').innerHTML = '';
  showSteps(dialog, reading);
  body.innerHTML = '<div class="text-center py-4"><div class="spinner-border spinner-border-sm" role="status">'
    + '<span class="visually-hidden">Loading...</span></div></div>';
  let shown;
  try {
    shown = readerContent(await reading.load(entry), entry, reading);
  } catch (e) {
    const html = e.cancelled ? `<p class="text-muted mb-0">${escapeHtml(e.message)}.</p>`
      : `<div class="alert alert-danger mb-0">It could not be read: ${isolate(e.message)}</div>`;
    shown = { html, title: entry.title, marks: null };
  }
  // The reader has moved on or closed meanwhile: this answer is stale.
  if (call !== _readerCalls) return;
  dialog.querySelector('#reader-title').innerHTML = isolate(shown.title);
  body.innerHTML = shown.html;
  dialog.querySelector('#reader-marks').innerHTML = marksLine(reading.words, shown.marks);
  announce(`${shown.title} shown`);
}

// An entry's name in the address: a page's name, else its title (an image's name).
function entryName(entry) {
  return entry.name ?? entry.title;
}

// Opens the reader at `index` of `entries` ({ name?, title, where?: [name] }),
// each read with `load(entry)`, a promise of its result; `kind` 'page' or
// 'image'; `words` are marked in a page. With `address`, the open entry's
// name is kept in the address under that key while the reader is open, so a
// reload or a link opens it again (see reopenAddressed). The focus goes back
// to `opener` when it closes.
function openReader(opener, { entries, index = 0, kind = 'page', load, words = [], address = null }) {
  const dialog = readerDialog();
  _reading = { entries, index, kind, load, words, address };
  showEntry(dialog, _reading);
  modalFor(dialog, opener).show();
}

// Opens the entry that the address names under `options.address`, as if from
// its button in `list` (the list itself when that entry's button is not drawn);
// a name that is not among the entries is dropped from the address.
function reopenAddressed(list, options) {
  const wanted = pageState().get(options.address);
  if (!wanted) return false;
  const index = options.entries.findIndex((entry) => entryName(entry) === wanted);
  if (index < 0) {
    setPageState({ [options.address]: null });
    return false;
  }
  openReader(list.querySelector(`[data-index="${index}"]`) ?? list, { ...options, index });
  return true;
}

function stepReader(by) {
  const reading = _reading;
  if (!reading) return;
  reading.index = Math.min(Math.max(reading.index + by, 0), reading.entries.length - 1);
  showEntry(document.getElementById('reader-dialog'), reading);
}

onActions({
  'reader-previous': () => stepReader(-1),
  'reader-next': () => stepReader(1),
});
