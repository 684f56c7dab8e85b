// What the browser may fetch in a test: the made-up panel origin, carried to
// the panel's Unix socket, and the CDN, answered from node_modules. Anything
// else is aborted, so no test ever reaches the network.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { join, extname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PANEL_ORIGIN = 'http://panel.test';
export const CDN_ORIGIN = 'https://cdn.jsdelivr.net';

const SOURCE_DIR = process.env.VORN_SOURCE_DIR ?? fileURLToPath(new URL('../../..', import.meta.url));
export const NODE_MODULES = join(SOURCE_DIR, 'node_modules');

const CONTENT_TYPES = {
  '.css': 'text/css; charset=utf-8',
  '.js': 'application/javascript; charset=utf-8',
  '.json': 'application/json',
  '.map': 'application/json',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

const cdnFiles = new Map();

// /npm/<package>@<version>/<path> is <path> inside that package, provided the
// installed package has exactly that version; `null` when it does not.
export function cdnFile(pathname) {
  const match = /^\/npm\/((?:@[^/@]+\/)?[^/@]+)@([^/]+)\/(.+)$/.exec(pathname);
  if (!match) return null;
  const [, name, version, file] = match;
  if (!cdnFiles.has(pathname)) cdnFiles.set(pathname, loadPackageFile(name, version, file));
  return cdnFiles.get(pathname);
}

function loadPackageFile(name, version, file) {
  const root = join(NODE_MODULES, name);
  const target = resolve(root, file);
  if (!target.startsWith(root + sep)) return null;
  try {
    if (JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).version !== version) return null;
    return { body: readFileSync(target), contentType: CONTENT_TYPES[extname(target)] ?? 'application/octet-stream' };
  } catch {
    return null;
  }
}

// Sends one intercepted request to the panel's socket and returns its answer
// in the shape `route.fulfill` takes. `pending` holds the open requests so
// that closing a test can cut the ones that never get an answer.
export function forwardToSocket(request, socketPath, pending) {
  const url = new URL(request.url());
  const body = request.postDataBuffer();
  const headers = { ...request.headers(), host: url.host };
  delete headers['content-length'];
  if (body) headers['content-length'] = String(body.length);
  return new Promise((resolvePromise, reject) => {
    const outgoing = http.request(
      { socketPath, method: request.method(), path: url.pathname + url.search, headers, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          pending.delete(outgoing);
          resolvePromise({ status: res.statusCode, headers: flatHeaders(res.headers), body: Buffer.concat(chunks) });
        });
        res.on('error', reject);
      });
    pending.add(outgoing);
    outgoing.on('error', (e) => { pending.delete(outgoing); reject(e); });
    outgoing.end(body ?? undefined);
  });
}

function flatHeaders(headers) {
  return Object.fromEntries(
    Object.entries(headers).map(([k, v]) => [k, Array.isArray(v) ? v.join(', ') : String(v)]));
}
