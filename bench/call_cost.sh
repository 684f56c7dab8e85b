#!/usr/bin/env bash
# What one request costs each server, counted rather than timed (perf's
# counters do not work on these machines):
#
#   bench/call_cost.sh
#
# User-space instructions (valgrind's callgrind) and heap allocations
# (memcheck's "total heap usage") per POST /rpc call and per GET / page, for
# the panel, the floor proxy (bench_floor, calls only), nginx and BENCH_BEFORE
# when set. Each server runs alone on one core under the tool, once for N
# requests and once for 2N (h2load -c1, after the same start), and the
# difference / N is one request's cost: start and stop cancel out. The proxies
# call the fixed-answer books server of bench/run.sh, outside valgrind.
#
# Then bytes per idle keep-alive connection for the panel, nginx (and
# BENCH_BEFORE): each time a fresh server on bench/run.sh's server cores, M
# connections opened at once (bench_hold --batch M: all connected and sent
# before any answer is read) or in batches of 256, PSS growth after 1 s idle / M.
#
# Writes bench/results/call_cost.md. Environment: BENCH_CALLS (N, 2000),
# BENCH_HELD (M, 5000), BENCH_BEFORE (unset: the path of an earlier build).
set -euo pipefail
shopt -s inherit_errexit
script=$(realpath "$0")
cd "$(dirname "$script")/.."
repo=$PWD
calls=${BENCH_CALLS:-2000}
held=${BENCH_HELD:-5000}
before_bin=${BENCH_BEFORE:-}
build=$repo/build-bench
out=bench/results/call_cost.md

. bench/lib/common.sh
. bench/lib/cores.sh
. bench/lib/servers.sh
. bench/lib/measure.sh

command -v valgrind >/dev/null 2>&1 || die "valgrind is not installed"
build_targets vorn_books_ui books_standin bench_hold bench_ceiling bench_floor
ulimit -n "$(ulimit -Hn)"

make_run_dir

start_server() {
  case $1 in
    panel) start_panel ;;
    before) start_before "$before_bin" ;;
    floor) start_floor ;;
    nginx) start_nginx ;;
  esac
}


# The servers start and stop in this shell, never in a $(...) subshell, so
# that a failure stops what is running: the functions leave their results in
# variables.

# counted TOOL SERVER TEST N: sets count to what the tool counts over the
# server's life (all its processes) when it takes N requests of the test after its start.
counted() {
  local tool=$1 name=$2 test=$3 n=$4 dir=$tmp/$1-$2-$3-$4 output request=(http://localhost/)
  [[ $test == page ]] || request=(-d "$tmp/rpc.json" -H 'content-type: application/json' http://localhost/rpc)
  mkdir -p "$dir"
  wrapper=(valgrind --tool="$tool" --log-file="$dir/log.%p")
  [[ $tool == memcheck ]] || wrapper+=(--callgrind-out-file="$dir/out.%p")
  start_server "$name"
  wrapper=()
  output=$(taskset -c "$client_cpus" h2load --h1 -B "unix:${socket[$name]}" -c 1 -n "$n" "${request[@]}" 2>&1) || true
  grep -q "status codes: $n 2xx" <<<"$output" || die "$name under $tool: not $n answers of 200: $output"
  kill -0 "${pid[books]}" 2>/dev/null || die "the books server exited; see $tmp/books-*.log"
  stop_server "$name"
  if [[ $tool == memcheck ]]; then
    count=$(sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$dir"/log.* | tr -d , | awk '{ s += $1 } END { print s }')
  else
    count=$(awk '/^totals:/ { s += $2 } END { print s }' "$dir"/out.*)
  fi
}

# per_request TOOL SERVER TEST: sets per to the tool's count for one request.
per_request() {
  local one two
  counted "$@" "$calls"
  one=$count
  counted "$@" $((2 * calls))
  two=$count
  note "$2 $3 under $1: $one for $calls requests, $two for $((2 * calls))"
  per=$(awk -v a="$one" -v b="$two" -v n="$calls" -v f="$([[ $1 == memcheck ]] && echo %.2f || echo %.0f)" \
    'BEGIN { s = sprintf(f, (b - a) / n); sub(/^-0(\.0+)?$/, substr(s, 2), s); print s }')
}

# Appends the server's row to cost_rows.
cost_row() {
  local name=$1 cells=() test tool
  for test in rpc page; do
    for tool in callgrind memcheck; do
      if [[ $test == page && $name == floor ]]; then
        cells+=(—)
        continue
      fi
      per_request "$tool" "$name" "$test"
      cells+=("$per")
    done
  done
  cost_rows+=("| $name | ${cells[0]} | ${cells[1]} | ${cells[2]} | ${cells[3]} |")
}

# idle_bytes SERVER BATCH: sets bytes to the bytes per idle connection on a
# fresh server, held connections opened BATCH at a time.
idle_bytes() {
  local name=$1 batch=$2 before after
  start_server "$name"
  before=$(pss_kib "$name")
  hold "$name" "$held" "$batch"
  sleep 1
  after=$(pss_kib "$name")
  release
  stop_server "$name"
  bytes=$(awk -v a="$before" -v b="$after" -v n="$held" 'BEGIN { printf "%.0f", (b - a) * 1024 / n }')
}

split_cores
start_books standin
write_rpc_call
start_books fixed
servers=(panel floor nginx ${before_bin:+before})
for name in "${servers[@]}"; do start_server "$name"; done
check_rpc "${servers[@]}"
for name in "${servers[@]}"; do stop_server "$name"; done

section "memory per idle keep-alive connection, $held connections"
memory_rows=()
for name in panel nginx ${before_bin:+before}; do
  idle_bytes "$name" "$held"
  at_once=$bytes
  idle_bytes "$name" 256
  memory_rows+=("| $name | $at_once B | $bytes B |")
done

section "instructions and allocations per request, $calls and $((2 * calls)) requests"
memory_cpus=$server_cpus
server_count=1 server_cpus=${server_cpus%%,*}
cost_rows=()
for name in "${servers[@]}"; do cost_row "$name"; done

# Before $out is opened for writing, which git would see as a change.
stamp="$(date -u +%Y-%m-%dT%H:%M:%SZ), commit $(git rev-parse --short HEAD)"
git diff --quiet HEAD || stamp+=" (with uncommitted changes)"
{
  echo "# Costs per request, counted"
  echo
  echo "$stamp; $(valgrind --version), nginx $(nginx -v 2>&1 | sed 's/.*nginx\///'). Made by \`bench/call_cost.sh\`."
  echo
  echo "Each server alone on core $server_cpus (one thread, one nginx worker) under valgrind, h2load -c1;" \
    "per request: (count for $((2 * calls)) requests − count for $calls) / $calls, all the server's processes." \
    "Instructions: user space only (callgrind's Ir). Allocations: memcheck's \"total heap usage\" allocs." \
    "POST /rpc calls server.health; the proxies call a fixed-answer books server (the books stand-in's" \
    "$(wc -c <"$tmp/books-answer.json")-byte answer, served by bench_ceiling outside valgrind). The floor" \
    "(bench_floor) does the panel's wire pattern and no JSON work, and serves no page."
  echo
  echo "| server | instructions per call | allocations per call | instructions per page | allocations per page |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${cost_rows[@]}"
  echo
  echo "Bytes per idle keep-alive connection: a fresh server on cores $memory_cpus for each figure," \
    "$held connections each with one answered GET /, PSS growth after 1 s idle / $held."
  echo
  echo "| server | $held at once | in batches of 256 |"
  echo "|---|---|---|"
  printf '%s\n' "${memory_rows[@]}"
} >"$out"
cat "$out"
