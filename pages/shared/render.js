// Results whose shape is not known in advance, as labelled values and lists.

/* exported renderValue */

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
    return `<dt class="col-sm-4">${isolate(memberLabel(key))}${count}</dt>`
      + `<dd class="col-sm-8 mb-1">${renderShape(value, depth + 1)}</dd>`;
  });
  return `<dl class="row mb-0">${rows.join('')}</dl>`;
}

function renderShape(value, depth) {
  if (value === null || value === undefined || value === '') return '<span class="text-muted">—</span>';
  if (typeof value !== 'object') return isolate(value);
  // Deeper than a person reads: the rest as JSON text.
  if (depth >= RENDER_DEPTH) return `<code>${isolate(JSON.stringify(value))}</code>`;
  return Array.isArray(value) ? renderList(value, depth) : renderMembers(value, depth);
}

// Any JSON value as markup with every text escaped; never throws.
function renderValue(value) {
  try {
    return renderShape(value, 0);
  } catch (e) {
    return isolate(String(value));
  }
}
