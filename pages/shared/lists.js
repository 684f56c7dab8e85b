// Long lists show PAGE_ROWS rows at a time, filtered and in the order chosen
// by a header: a view holds the items as received, that order and how many
// rows are out.

/* exported PAGE_ROWS, listView, visibleItems, toggleSort, sortHeader, showMoreRow, showMoreItem, isRecord, isNamed,
   unreadableText, unreadableRow */

const PAGE_ROWS = 200;

function listView(items) {
  return { items, sort: null, shown: PAGE_ROWS };
}

// The items holding every word of `filter` in one of their `texts`, in the
// chosen order (ties keep the order received).
function visibleItems(view, filter, texts, sortValue) {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  const items = view.items.filter((item) => {
    const haystack = texts(item).map((t) => (t == null ? '' : String(t))).join('\n').toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
  if (view.sort === null) return items;
  const sign = view.sort.direction === 'ascending' ? 1 : -1;
  const keyed = items.map((item, i) => [sortValue(item, view.sort.key), i, item]);
  keyed.sort(([a, i], [b, j]) => sign * compareValues(a, b) || i - j);
  return keyed.map(([, , item]) => item);
}

function compareValues(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { numeric: true, sensitivity: 'base' });
}

// A header pressed once sorts up, pressed again down.
function toggleSort(view, key) {
  const up = view.sort?.key !== key || view.sort.direction === 'descending';
  view.sort = { key, direction: up ? 'ascending' : 'descending' };
}

// A header cell whose button, for the page's `action`, sorts by `key`;
// aria-sort tells the order in force.
function sortHeader(label, key, view, action, attributes = '') {
  const sorted = view.sort?.key === key ? ` aria-sort="${view.sort.direction}"` : '';
  return `<th${attributes}${sorted}><button type="button" class="sort-button" data-key="${key}" data-action="${action}">${label}</button></th>`;
}

// The row under a list that has more: its button is for the page's `action`.
function showMoreRow(columns, shown, total, action) {
  if (shown >= total) return '';
  return `<tr class="show-more"><td colspan="${columns}" class="text-center">`
    + `<button type="button" class="btn btn-sm btn-outline-primary" data-action="${action}">Show more</button>`
    + ` <span class="small text-body-secondary">${shown} of ${total} shown</span></td></tr>`;
}

// The same under a list that is no table.
function showMoreItem(shown, total, action) {
  if (shown >= total) return '';
  return '<div class="show-more text-center mt-2">'
    + `<button type="button" class="btn btn-sm btn-outline-primary" data-action="${action}">Show more</button>`
    + ` <span class="small text-body-secondary">${shown} of ${total} shown</span></div>`;
}

// An object with members, as the books server sends each entry of a list.
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// An entry named by a text, as every entry that is asked for or opened by name.
function isNamed(value) {
  return isRecord(value) && typeof value.name === 'string' && value.name !== '';
}

const PREVIEW_LENGTH = 80;

// What an entry that is not what its list holds shows, in place of it: the
// other entries stay as they are.
function unreadableText(entry) {
  let text = entry === undefined ? 'undefined' : JSON.stringify(entry);
  if (text.length > PREVIEW_LENGTH) text = `${text.slice(0, PREVIEW_LENGTH - 1)}…`;
  return `This entry could not be read: <code>${isolate(text)}</code>`;
}

function unreadableRow(columns, entry) {
  return `<tr class="unreadable"><td colspan="${columns}" class="text-danger small">${unreadableText(entry)}</td></tr>`;
}
