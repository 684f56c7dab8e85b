// The pages' shared modules (pages/shared/*.js) loaded into a V8 context of
// their own, without a browser, the way pages/assemble_page.cmake puts them
// into a page: each file in a strict scope of its own, handing the names of
// its "/* exported */" comment to the files after it. The files stay the
// classic scripts that the page holds.
//
//   const { escapeHtml } = loadModules(['escape']);
//   const { hashWith } = loadModules(['address'], { location, history, URLSearchParams });
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

const SHARED = join(process.env.VORN_SOURCE_DIR ?? '.', 'pages/shared');

export function exportedNames(text) {
  const found = /\/\* exported ([^*]+)\*\//.exec(text);
  return found ? found[1].split(',').map((name) => name.trim()) : [];
}

// `globals`: what the modules find in their global scope (the browser's
// objects they touch, or stand-ins). Returns every module's exports, and the
// context's global object as `global` (which holds what a module made global).
export function loadModules(modules, globals = {}) {
  const context = vm.createContext({ ...globals });
  const exported = {};
  for (const module of modules) {
    const file = join(SHARED, `${module}.js`);
    const text = readFileSync(file, 'utf8');
    const scoped = `(function (given) {\n'use strict';\nconst { ${Object.keys(exported).join(', ')} } = given;\n`
      + `${text}\nreturn { ${exportedNames(text).join(', ')} };\n})`;
    Object.assign(exported, vm.runInContext(scoped, context, { filename: file, lineOffset: -3 })(exported));
  }
  return { ...exported, global: context };
}
