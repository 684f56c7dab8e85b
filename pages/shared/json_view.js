// Any JSON value as indented JSON in markup: each non-empty object and
// array a <details> that folds, with its count in the summary; every key and
// value escaped (escapeHtml) and in an isolate of its own, so that direction
// controls in a text cannot turn the line around it.

/* exported jsonView */

function jsonKey(key) {
  return key === null ? '' : `<bdi class="json-key">${escapeHtml(JSON.stringify(key))}</bdi>: `;
}

function jsonNode(value, key, comma) {
  const array = Array.isArray(value);
  const members = value !== null && typeof value === 'object' ? Object.entries(value) : null;
  if (members === null || members.length === 0) {
    const text = members === null ? JSON.stringify(value) : (array ? '[]' : '{}');
    return `<div class="json-line">${jsonKey(key)}<bdi class="json-value">${escapeHtml(text)}</bdi>${comma}</div>`;
  }
  const count = array ? `${members.length} item${members.length === 1 ? '' : 's'}` : `${members.length} member${members.length === 1 ? '' : 's'}`;
  const children = members.map(([k, v], i) => jsonNode(v, array ? null : k, i < members.length - 1 ? ',' : '')).join('');
  return `<details class="json-node" open><summary>${jsonKey(key)}${array ? '[' : '{'}`
    + ` <span class="json-count">${count}</span></summary><div class="json-children">${children}</div>`
    + `<div class="json-line">${array ? ']' : '}'}${comma}</div></details>`;
}

function jsonView(value) {
  return `<div class="json-view">${jsonNode(value, null, '')}</div>`;
}
