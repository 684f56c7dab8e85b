#!/usr/bin/env bash
# Measures the panel beside nginx, over Unix sockets only:
#
#   bench/run.sh
#
# Builds Release into build-bench/ when needed, starts the panel, nginx, a raw
# ceiling server (pages) and the floor proxy (bench_floor, POST /rpc) in a
# temporary directory, pins the servers and the clients to separate cores,
# alternates the servers over interleaved rounds and writes
# bench/results/latest.md, and the raw runs to bench/results/tmp/latest.json
# (not kept in git). The proxies call one books server:
# in the load runs a fixed answer (the books stand-in's own to the bench's
# call, served by bench_ceiling) that costs the same behind each of them; for
# the 2 MiB calls the books server stand-in. Everything it starts is stopped
# when it ends.
#
# Environment: BENCH_ROUNDS (3), BENCH_SECONDS (4, per measurement),
# BENCH_MAX_STEAL (10) and BENCH_MAX_FOREIGN (10): a run is discarded, and
# repeated once after the rounds, when the hypervisor stole more than this percentage of the
# time the processors wanted to run, or when more than this percentage of the
# server cores' time went to other processes;
# BENCH_RETRY_SECONDS (150): the time the repeats may take in all, which
# bounds the run to about 9 minutes; BENCH_IDLE_CONNECTIONS (10000), BENCH_STARTS (7);
# BENCH_TESTS ("page rpc large"): the tests to run, for a quicker look at one:
# "page" and "rpc" the load runs (either also runs the sections on memory
# with idle connections, start and 2 MiB calls), "large" the 5,000-book
# answers and the 2 MiB call beside nginx and the memory around them
# (BENCH_LARGE_CALLS, 21, calls of each per server);
# BENCH_BEFORE (unset): the path of an earlier build of the panel, which then
# takes every load run too, beside the current one ("before" in the report).
# It must serve the same page bytes, so build the earlier server with this
# tree's pages/ (git checkout HEAD -- pages in its worktree).
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
repo=$PWD

rounds=${BENCH_ROUNDS:-3}
seconds=${BENCH_SECONDS:-4}
max_steal=${BENCH_MAX_STEAL:-10}
max_foreign=${BENCH_MAX_FOREIGN:-10}
retry_seconds=${BENCH_RETRY_SECONDS:-150}
idle_connections=${BENCH_IDLE_CONNECTIONS:-10000}
starts=${BENCH_STARTS:-7}
tests=${BENCH_TESTS:-page rpc large}
before_bin=${BENCH_BEFORE:-}
build=$repo/build-bench

. bench/lib/common.sh
. bench/lib/cores.sh
. bench/lib/servers.sh
. bench/lib/measure.sh
. bench/lib/large.sh

for tool in nginx h2load curl node taskset; do
  command -v "$tool" >/dev/null 2>&1 || { scripts/deps.sh; break; }
done
build_targets vorn_books_ui books_standin \
  bench_latency bench_hold bench_startup bench_ceiling bench_floor

# Each of the idle connections costs a descriptor on both ends.
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < idle_connections + 1000)); then
  idle_connections=$(($(ulimit -n) - 1000))
  note "descriptor limit $(ulimit -n): holding $idle_connections idle connections"
fi

make_run_dir
raw=$tmp/raw.jsonl

split_cores
note "cores: servers $server_cpus, books stand-in $standin_cpus, clients $client_cpus (pages also $standin_cpus)"

start_books standin
write_rpc_call
start_books fixed
start_panel
[[ -z $before_bin ]] || start_before "$before_bin"
start_peers
start_floor
check_peers
check_rpc panel nginx floor ${before_bin:+before}
write_meta >"$tmp/meta.json"

for name in panel nginx; do record_memory "$name" idle; done

section "load: $rounds rounds of ${seconds}s runs"
for ((round = 1; round <= rounds; round++)); do
  if [[ " $tests " == *" page "* ]]; then
    for conns in 1 64; do run_cell page "$conns" "$round" panel nginx ceiling ${before_bin:+before}; done
  fi
  if [[ " $tests " == *" rpc "* ]]; then
    for conns in 1 16 64; do run_cell rpc "$conns" "$round" panel nginx floor ${before_bin:+before}; done
  fi
done
if ((${#makeups[@]})); then
  section "repeating ${#makeups[@]} discarded runs"
  run_makeups
fi

for name in panel nginx; do record_memory "$name" after_load; done

if [[ " $tests " == *" page "* || " $tests " == *" rpc "* ]]; then
  section "memory with $idle_connections idle keep-alive connections"
  for name in panel nginx; do record_held_memory "$name"; done

  section "start to an answering socket, $starts starts each"
  for ((run = 1; run <= starts; run++)); do
    record_startup panel
    record_startup nginx
  done

  section "2 MiB POST /rpc with curl, plain and with an escape every KiB"
  start_books standin
  check_rpc panel nginx
  for kind in plain escaped; do make_big_body "$tmp/big-$kind.json" "$kind"; done
  note_expect "$tmp/big-plain.json"
  warm_big_posts panel nginx
  for ((run = 1; run <= 5; run++)); do
    for kind in plain escaped; do
      record_big_post panel "$kind"
      record_big_post nginx "$kind"
    done
  done
fi

if [[ " $tests " == *" large "* ]]; then
  section "large answers: 5,000 books in two forms and the 2 MiB call, $large_calls calls each"
  large_answer_runs
  section "resident memory around large answers"
  large_memory_runs
fi

section "report"
node bench/report.mjs --raw "$raw" --meta "$tmp/meta.json" \
  --markdown bench/results/latest.md --json bench/results/tmp/latest.json
