#!/usr/bin/env bash
# Checks the formatting, then builds with warnings as errors and runs every
# test: unit, end-to-end and browser, first in the normal build, then in the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
#   scripts/test.sh            both builds
#   scripts/test.sh --quick    the normal build only
#   scripts/test.sh --tsan     the ThreadSanitizer build only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# A C++ file that clang-format would change fails the run (scripts/format.sh fixes it).
scripts/format.sh --check

jobs=$(nproc)
run_suite() {  # build-dir sanitizers
  local dir=$1 sanitize=$2
  # Tests and benchmarks on, also in a tree that a packaging build configured without them.
  cmake -S . -B "$dir" -G Ninja -DVORN_SANITIZE="$sanitize" -DVORN_WERROR=ON -DBUILD_TESTING=ON \
    -DVORN_BUILD_BENCH=ON >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$(( jobs > 8 ? 8 : jobs ))"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

case "${1:-}" in
  --quick) run_suite build "" ;;
  --tsan) run_suite build-tsan thread ;;
  *) run_suite build "" && run_suite build-asan address,undefined ;;
esac
