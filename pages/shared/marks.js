// The words of a search, marked where they stand in a text.

/* exported searchWords, markRanges, markedHtml */

// The query's words, without the punctuation around them, each once
// whatever its case.
function searchWords(query) {
  const seen = new Set();
  const words = [];
  for (const raw of String(query ?? '').split(/\s+/)) {
    const word = raw.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
    const key = word.toLowerCase();
    if (word && !seen.has(key)) {
      seen.add(key);
      words.push(word);
    }
  }
  return words;
}

// The [start, end) ranges of `text` where one of `words` stands, in any case,
// in order and apart; a longer word wins over one it begins with.
function markRanges(text, words) {
  if (!words.length) return [];
  const escaped = [...words].sort((a, b) => b.length - a.length).map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  const pattern = new RegExp(escaped.join('|'), 'giu');
  return [...String(text).matchAll(pattern)].map((found) => [found.index, found.index + found[0].length]);
}

// `text` as escaped markup with the words in <mark>, in a <bdi> of its own as
// `isolate` puts it. A text that changes the reading direction is shown
// isolated and unmarked, since a mark would cut its isolate in parts.
function markedHtml(text, words) {
  const value = String(text ?? '');
  if (value === '' || changesDirection(value)) return isolate(value);
  let html = '';
  let at = 0;
  for (const [start, end] of markRanges(value, words)) {
    html += `${escapeHtml(value.slice(at, start))}<mark>${escapeHtml(value.slice(start, end))}</mark>`;
    at = end;
  }
  return `<bdi>${html}${escapeHtml(value.slice(at))}</bdi>`;
}
