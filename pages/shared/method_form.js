// A method's parameters as form fields, and the values typed into them as
// the call's params, and the same call as a shell command: the part of the
// Methods page that needs no browser.

/* exported formFields, schemaText, fieldHint, fieldValue, callParams, rpcBody, shellWord, curlCommand */

// What kind of field a parameter's schema asks for.
function fieldKind(schema) {
  switch (schema?.type) {
    case 'string': return 'text';
    case 'boolean': return 'checkbox';
    case 'integer':
    case 'number': return 'number';
    case 'array': return schema.items?.type === 'string' ? 'lines' : 'json';
    default: return 'json';
  }
}

// One field per parameter, in the document's order.
function formFields(method) {
  const params = Array.isArray(method?.params) ? method.params : [];
  return params.map((param) => {
    const schema = param?.schema && typeof param.schema === 'object' ? param.schema : {};
    return { name: String(param?.name), required: param?.required === true, kind: fieldKind(schema), schema };
  });
}

// How the schema reads in the field's hint: "integer", "array of string".
function schemaText(schema) {
  if (schema.type === 'array') return `array of ${schema.items?.type ?? 'any'}`;
  return schema.type ?? 'any JSON';
}

const KIND_HINTS = { lines: ': one item per line', json: ': JSON text' };

// The field's hint: "integer, optional, default 20".
function fieldHint(field) {
  const fallback = field.schema.default === undefined ? '' : `, default ${JSON.stringify(field.schema.default)}`;
  return `${schemaText(field.schema)}, ${field.required ? 'required' : 'optional'}${fallback}${KIND_HINTS[field.kind] ?? ''}`;
}

const JSON_TYPES = { object: 'a JSON object', array: 'a JSON array', string: 'a JSON string' };

function jsonTypeOf(value) {
  if (value === null) return 'null';
  return Array.isArray(value) ? 'array' : typeof value;
}

// `entry` is what the field holds: text for every kind but the checkbox,
// whose entry is { send, checked }. Answers { value }, { leftOut: true } or
// { refused: message }.
function fieldValue(field, entry) {
  if (field.kind === 'checkbox') {
    if (!field.required && !entry.send) return { leftOut: true };
    return { value: entry.checked === true };
  }
  const text = String(entry ?? '');
  const items = field.kind === 'lines' ? text.split(/\r?\n/).filter((line) => line !== '') : null;
  // Only spaces are a value for a text, as in the other forms; not for a number or JSON.
  const empty = items ? items.length === 0 : (field.kind === 'text' ? text : text.trim()) === '';
  if (empty) return field.required ? { refused: `${field.name} is required` } : { leftOut: true };
  if (field.kind === 'text') return { value: text };
  if (field.kind === 'lines') return { value: items };
  if (field.kind === 'number') return numberValue(field, text.trim());
  return jsonValue(field, text);
}

function numberValue(field, text) {
  const integer = field.schema.type === 'integer';
  const pattern = integer ? /^-?\d+$/ : /^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
  const value = Number(text);
  if (!pattern.test(text) || !Number.isFinite(value) || (integer && !Number.isSafeInteger(value))) {
    return { refused: `${field.name} must be ${integer ? 'a whole number' : 'a number'}` };
  }
  return { value };
}

function jsonValue(field, text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { refused: `${field.name} is not valid JSON` };
  }
  const wanted = field.schema.type;
  if (wanted && jsonTypeOf(value) !== wanted) {
    return { refused: `${field.name} must be ${JSON_TYPES[wanted] ?? `a JSON ${wanted}`}` };
  }
  return { value };
}

// The params object of the call, members in the document's order, and the
// refusals of the fields that keep it from being sent.
function callParams(fields, entries) {
  const params = {};
  const refusals = [];
  for (const field of fields) {
    const outcome = fieldValue(field, entries[field.name]);
    if (outcome.refused) refusals.push({ name: field.name, message: outcome.refused });
    else if (!outcome.leftOut) params[field.name] = outcome.value;
  }
  return { params, refusals };
}

// The call as the pages send it, with id 1: what a shell command posts.
function rpcBody(method, params) {
  return JSON.stringify({ jsonrpc: '2.0', id: 1, method, params });
}

// One word for a POSIX shell whatever the text holds: inside single quotes
// only the quote itself needs care ('\'' closes, adds one and reopens).
function shellWord(text) {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

function curlCommand(body) {
  return "curl --unix-socket ~/vorn/var/sockets/vorn_books_ui.sock -H 'Content-Type: application/json' "
    + `-d ${shellWord(body)} http://localhost/rpc`;
}
