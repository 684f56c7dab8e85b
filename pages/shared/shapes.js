// The members a reading view knows, read from results whose shape the books
// server does not promise. Each reader returns null for a shape it does not
// know, and the view shows that result with the renderer instead.

/* exported pageOf, imageOf, listOf, pageEntryOf */

function textOf(value) {
  return typeof value === 'string' ? value : '';
}

// A page: its HTML from `html`, else `content`, else the result itself when it
// is a string; `title` when there is one.
function pageOf(result) {
  if (typeof result === 'string') return { html: result, title: '' };
  if (!isRecord(result)) return null;
  const html = [result.html, result.content].find((value) => typeof value === 'string');
  return html === undefined ? null : { html, title: textOf(result.title) };
}

const IMAGE_TYPE = /^image\/[a-z0-9.+-]+$/i;
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

// An image: `data` in base64 with `mimeType` or `mime_type` an image type, as
// a data: address that makes no request.
function imageOf(result) {
  if (!isRecord(result) || typeof result.data !== 'string') return null;
  const type = [result.mimeType, result.mime_type].find((value) => typeof value === 'string');
  const data = result.data.replace(/\s+/g, '');
  if (!type || !IMAGE_TYPE.test(type) || !BASE64.test(data)) return null;
  const size = (value) => (Number.isInteger(value) && value > 0 ? value : null);
  return { src: `data:${type};base64,${data}`, width: size(result.width), height: size(result.height) };
}

// A list: the result when it is an array, else its first member that is one.
function listOf(result) {
  if (Array.isArray(result)) return result;
  if (!isRecord(result)) return null;
  return Object.values(result).find(Array.isArray) ?? null;
}

const PAGE_NAMES = ['pagename', 'page', 'pageId', 'name', 'id'];

// An entry of a page list: the name a page is asked for by, its title (the
// name when it has none), and the book or collection it belongs to.
function pageEntryOf(item) {
  if (typeof item === 'string' && item) return { name: item, title: item, book: '', collection: '' };
  if (!isRecord(item)) return null;
  const name = PAGE_NAMES.map((key) => item[key]).find((value) => (typeof value === 'string' && value) || Number.isFinite(value));
  if (name === undefined) return null;
  return { name: String(name), title: textOf(item.title) || String(name), book: textOf(item.book), collection: textOf(item.collection) };
}
