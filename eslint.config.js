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

// The modules of the page's script, in their order.
const pageModules = /set\(vorn_page_script ([^)]*)\)/.exec(readFileSync(new URL('pages.cmake', PAGES), 'utf8'))[1]
  .trim().split(/\s+/);

const readonly = (names) => Object.fromEntries(names.map((name) => [name, 'readonly']));
// What the shell's other scripts and Bootstrap make global.
const SHELL_GLOBALS = readonly(['rpc', 'toggleTheme', 'updateThemeIcon', 'bootstrap']);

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
  // Each module of the page's script sees those before it.
  ...pageModules.map((module, index) => ({
    files: [`pages/shared/${module}.js`],
    languageOptions: { globals: { ...SHELL_GLOBALS, ...readonly(pageModules.slice(0, index).flatMap(exportsOf)) } },
  })),
  {
    files: ['pages/*/*.js'],
    ignores: ['pages/shared/**'],
    languageOptions: { globals: { ...SHELL_GLOBALS, ...readonly(pageModules.flatMap(exportsOf)) } },
  },
];
