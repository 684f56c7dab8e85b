// How the scripted peers answer one JSON-RPC call over HTTP.

// `answer` is { result }, { error: { code, message, data? } } or
// { raw: { status, body, headers? } }; a missing answer is "Method not found".
export function writeJsonRpcAnswer(res, call, answer) {
  answer ??= { error: { code: -32601, message: 'Method not found' } };
  if (answer.raw) {
    res.writeHead(answer.raw.status, { 'content-type': 'application/json', ...(answer.raw.headers ?? {}) });
    res.end(answer.raw.body);
    return;
  }
  const body = 'error' in answer
    ? { jsonrpc: '2.0', error: answer.error, id: call?.id ?? null }
    : { jsonrpc: '2.0', result: answer.result, id: call?.id ?? null };
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}
