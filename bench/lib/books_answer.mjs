#!/usr/bin/env node
// A books server's answer to libraries.get of 5,000 books, in two forms:
// as a server writes it (its members in the server's own order, ", " and
// ": " between tokens) and as the panel's writer writes it (members sorted
// by name, compact).
//
//   node bench/lib/books_answer.mjs SERVER_ORDER.json SORTED.json
import { writeFileSync } from 'node:fs';

const [serverFile, sortedFile] = process.argv.slice(2);
const books = Array.from({ length: 5000 }, (_, i) => ({
  name: `book_${i}`,
  subtitle: `Part ${i} of the handbook`,
  pageCount: 40 + (i % 300),
  imageCount: i % 17,
  fileCount: 1 + (i % 6),
  author: 'Mira Okonkwo-Hale',
  namespace: 'larkspire',
  dirName: `book_${i}`,
  keywords: ['operations', 'monitoring'],
  style: { pageSize: 'A5', fontSize: '10pt' },
  generateToc: i % 2 === 0,
  tocDepth: 3,
}));
const answer = { jsonrpc: '2.0', result: { books }, id: 1 };

// JSON.stringify writes what the panel's writer writes for these values
// (integers, ASCII strings); the spaced form only adds spaces between tokens.
const spaced = (value) =>
  Array.isArray(value)
    ? `[${value.map(spaced).join(', ')}]`
    : value !== null && typeof value === 'object'
      ? `{${Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}: ${spaced(v)}`).join(', ')}}`
      : JSON.stringify(value);
const sorted = (value) =>
  Array.isArray(value)
    ? value.map(sorted)
    : value !== null && typeof value === 'object'
      ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, sorted(value[k])]))
      : value;

writeFileSync(serverFile, spaced(answer));
writeFileSync(sortedFile, JSON.stringify(sorted(answer)));
