#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#   scripts/fuzz.sh                      every target, 60 s each
#   scripts/fuzz.sh 10                   every target, 10 s each
#   scripts/fuzz.sh 300 rpc_reply_fuzz   one target, 5 min
# Each run starts from the seeds in tests/fuzz/corpus/<target>/ and keeps what
# it finds in $dir/corpus/<target>/. A crash, a broken property or an
# input that takes over 10 s leaves build-fuzz/crashes/<target>/<kind>-<hash>
# and makes the script fail; copy that file into the seed corpus once fixed.
# VORN_FUZZ_DIR picks another build directory, VORN_FUZZ_JOBS the build's
# parallel jobs (all processors by default), VORN_FUZZ_PARALLEL how many
# targets run at once (1). VORN_FUZZ_KEEP_GOING=1 runs each target in
# libFuzzer's fork mode, which keeps fuzzing past a crash for the whole
# time and leaves every crash it finds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
dir=${VORN_FUZZ_DIR:-build-fuzz}

# VORN_SANITIZE's flags come last, so UBSan goes in CMAKE_CXX_FLAGS to keep
# -fsanitize=function off: clang 14 cannot assemble coroutines with it.
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVORN_FUZZ=ON -DVORN_SANITIZE=address \
  -DCMAKE_CXX_FLAGS="-fsanitize=undefined -fno-sanitize=function -fno-sanitize-recover=all -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=undefined" >/dev/null
cmake --build "$dir" -j"${VORN_FUZZ_JOBS:-$(nproc)}" --target fuzz_targets

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

keep_going=()
[[ ${VORN_FUZZ_KEEP_GOING:-} == 1 ]] && keep_going=(-fork=1 -ignore_crashes=1)

# One target; its status file says whether it failed.
run_target() {
  local target=$1
  mkdir -p "$dir/corpus/$target" "$dir/crashes/$target"
  local status=0
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/crashes/$target/" "${keep_going[@]}" \
    "$dir/corpus/$target" "tests/fuzz/corpus/$target" 2>"$dir/$target.log" || status=1
  # Fork mode leaves crashes without failing; each one counts.
  compgen -G "$dir/crashes/$target/*" >/dev/null && status=1
  echo $status >"$dir/$target.status"
  {
    echo "== $target: ${seconds}s"
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$dir/$target.log" ||
      grep -E '^#[0-9]+: ' "$dir/$target.log" | tail -1 || true
  }
}

for target in "${targets[@]}"; do
  rm -f "$dir/crashes/$target/"* "$dir/$target.status"
  while (($(jobs -rp | wc -l) >= ${VORN_FUZZ_PARALLEL:-1})); do wait -n || true; done
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  [[ $(cat "$dir/$target.status" 2>/dev/null) == 0 ]] || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]} (logs in $dir/<target>.log, inputs in $dir/crashes/<target>/)" >&2
  exit 1
fi
