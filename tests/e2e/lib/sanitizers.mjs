// Which sanitizers a binary was built with, told by their runtimes' entry
// points, which a sanitizer build links in and a plain build never holds.
import { readFileSync } from 'node:fs';

const RUNTIMES = {
  address: '__asan_init',
  thread: '__tsan_init',
  memory: '__msan_init',
  hwaddress: '__hwasan_init',
  leak: '__lsan_init',
  undefined: '__ubsan_handle_',
};

// The names of the sanitizers in `bin`, as -fsanitize= spells them.
export function sanitizersOf(bin) {
  const image = readFileSync(bin);
  return Object.keys(RUNTIMES).filter((name) => image.includes(RUNTIMES[name]));
}
