#!/usr/bin/env bash
# Where the panel spends its time: perf profiles of the panel serving GET / and
# POST /rpc at 64 connections (h2load), written to bench/results/profile.txt.
#
#   bench/profile.sh
#
# Same build, cores and stand-in as bench/run.sh; needs perf. BENCH_SECONDS (5)
# is the length of each profile.
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
repo=$PWD
seconds=${BENCH_SECONDS:-5}
build=$repo/build-bench
out=bench/results/profile.txt

. bench/lib/common.sh
. bench/lib/cores.sh
. bench/lib/servers.sh

command -v perf >/dev/null 2>&1 || die "perf is not installed"
build_targets vorn_books_ui books_standin

make_run_dir

split_cores
start_books standin
write_rpc_call
start_panel
check_rpc panel

# Self time from the last profile, one line per entry.
report() {
  perf report -i "$tmp/perf.data" --stdio --no-children "$@" 2>/dev/null |
    grep -vE '^#|^$' | cut -c1-140 | sed 's/ *$//'
}

# profile TITLE CLIENT_CPUS CLIENT_COUNT H2LOAD_REQUEST...
profile() {
  local title=$1 client_set=$2 threads=$(($3 < 64 ? $3 : 64)) load
  taskset -c "$client_set" h2load --h1 -B "unix:${socket[panel]}" -c 64 -t "$threads" -D $((seconds + 2)) "${@:4}" \
    >"$tmp/h2load.out" 2>&1 &
  load=$!
  track "$load" TERM
  sleep 1  # past connection set-up, into the steady state
  perf record -q -F 1999 -p "${pid[panel]}" -o "$tmp/perf.data" -- sleep "$seconds" 2>/dev/null
  wait "$load"
  untrack "$load"
  {
    echo "== $title: $(grep -E '^finished' "$tmp/h2load.out")"
    echo "-- share per binary"
    report --sort dso --percent-limit 0.5
    echo "-- kernel symbols"
    report --sort dso,symbol | grep -F '[k]' | sed -n 1,12p
    echo "-- user-space symbols"
    report --sort dso,symbol | grep -vF '[k]' | sed -n 1,25p
    echo
  } >>"$out"
}

{
  echo "perf profiles of the panel ($(git rev-parse --short HEAD 2>/dev/null)), $(date -u +%Y-%m-%dT%H:%M:%SZ);"
  echo "panel on cores $server_cpus, h2load on the others; self time, ${seconds} s each. In a virtual machine"
  echo "without a PMU the kernel's samples gather where interrupts are enabled again (_raw_spin_unlock_irqrestore)."
  echo
} >"$out"
profile "GET / at 64 connections" "$page_client_cpus" "$page_client_count" http://localhost/
profile "POST /rpc (server.health) at 64 connections" "$client_cpus" "$client_count" \
  -d "$tmp/rpc.json" -H 'content-type: application/json' http://localhost/rpc
cat "$out"
