// ESLint for the pages' scripts (pages/**/*.js). They are classic scripts
// that pages/assemble_page.cmake puts in strict scopes of their own: a shared
// module gives the names of its "/* exported */" comment to the modules after
// it in its script's list (pages/pages.cmake) and to the page's own files;
// what a script makes global it hands to globalThis itself.
import { readFileSync } from 'node:fs';
import js from '@eslint/js';
import globals from 'globals';

const PAGES = new URL('./pages/', import.meta.url);

function exportsOf(module) {
  const text = readFileSync(new URL(`shared/${module}.js`, PAGES), 'utf8');
  const found = /\/\* exported ([^*]+)\*\//.exec(text);
  return found ? found[1].split(',').map((name) => name.trim()) : [];
}

const TABLE = readFileSync(new URL('pages.cmake', PAGES), 'utf8');
const moduleList = (text) => text.trim().split(/\s+/);

// The modules of every page's script, in their order, and those that one
// page adds after them (vorn_page_script_<name>).
const pageModules = moduleList(/set\(vorn_page_script ([^)]*)\)/.exec(TABLE)[1]);
const ownModules = [...TABLE.matchAll(/set\(vorn_page_script_(\w+) ([^)]*)\)/g)]
  .map(([, page, modules]) => ({ page, modules: moduleList(modules) }));

const readonly = (names) => Object.fromEntries(names.map((name) => [name, 'readonly']));
// What the shell's other scripts and Bootstrap make global.
const SHELL_GLOBALS = readonly(['rpc', 'isReadMethod', 'toggleTheme', 'updateThemeIcon', 'bootstrap']);

// Each of `modules` sees the modules `before` it and those before it in its
// list; the page's own files see them all.
const scriptFiles = (before, modules, pageFiles, ignores) => [
  ...modules.map((module, index) => ({
    files: [`pages/shared/${module}.js`],
    languageOptions: { globals: { ...SHELL_GLOBALS, ...readonly([...before, ...modules.slice(0, index)].flatMap(exportsOf)) } },
  })),
  {
    files: pageFiles,
    ignores,
    languageOptions: { globals: { ...SHELL_GLOBALS, ...readonly([...before, ...modules].flatMap(exportsOf)) } },
  },
];

export default [
  js.configs.recommended,
  {
    files: ['pages/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      parserOptions: { ecmaFeatures: { impliedStrict: true } },
      globals: globals.browser,
    },
    rules: {
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-var': 'error',
      'prefer-const': 'error',
    },
  },
  ...scriptFiles([], pageModules, ['pages/*/*.js'], ['pages/shared/**', ...ownModules.map(({ page }) => `pages/${page}/**`)]),
  ...ownModules.flatMap(({ page, modules }) => scriptFiles(pageModules, modules, [`pages/${page}/*.js`], [])),
];
