#!/usr/bin/env bash
# vorn_books_bridge beside socat in one run: GET / and POST /rpc through each,
# socat both as the README had it and with TCP_NODELAY (socat's `nodelay`: a
# page goes out in several 8 KiB writes, and without it Nagle's wait for the
# delayed ACK stalls each page on one connection by some 40 ms),
# at 1 and 16 connections, with h2load --h1 against http://127.0.0.1:PORT, in
# interleaved rounds (the order of the two turns each round). Both relay to
# one panel in front of the books stand-in, and both get the same requests
# (the bridge's bearer header included). The panel, the relay, the stand-in
# and h2load each run on two cores of their own. Besides the requests per
# second, the relay's own CPU time per request (socat's forked children
# included), which other load on the machine moves less. Runs with more than
# BENCH_MAX_STEAL percent of CPU steal are repeated once. Writes
# bench/results/bridge.md (medians and the medians of the per-round ratios).
#
#   bench/bridge.sh        BENCH_ROUNDS (default 5), BENCH_SECONDS per run (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/common.sh
source bench/lib/cores.sh
source bench/lib/measure.sh

build=${BENCH_BUILD:-build-bench}
rounds=${BENCH_ROUNDS:-5}
seconds=${BENCH_SECONDS:-3}
max_steal=${BENCH_MAX_STEAL:-10}
results=bench/results/bridge.md

for tool in h2load socat taskset curl node; do command -v "$tool" >/dev/null || die "$tool is needed"; done
read -r -a cpus <<<"$(expand_cpu_list "$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)")"
((${#cpus[@]} >= 8)) || die "needs 8 processors (panel, relay, stand-in, client: two each), has ${#cpus[@]}"
cpus=("${cpus[@]:0:8}")
panel_cpus=$(join_cpus "${cpus[@]:0:2}") relay_cpus=$(join_cpus "${cpus[@]:2:2}")
standin_cpus=$(join_cpus "${cpus[@]:4:2}") client_cpus=$(join_cpus "${cpus[@]:6:2}")

build_targets vorn_books_ui vorn_books_bridge books_standin
make_run_dir
raw=$tmp/runs.tsv

free_port() { node -e 's=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }

# launch NAME SIGNAL CPUS COMMAND...: in the background, output to $tmp/NAME.log.
declare -A pid_of=()
launch() {
  local name=$1 signal=$2 cores=$3
  taskset -c "$cores" "${@:4}" >"$tmp/$name.log" 2>&1 &
  track "$!" "$signal"
  pid_of[$name]=$!
}

# CPU clock ticks of a process and of its children that have ended (socat's
# forked ones), once those of the last run have ended.
relay_ticks() {
  local tries=100
  while pgrep -P "$1" >/dev/null && ((--tries > 0)); do sleep 0.05; done
  sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13 + $14 + $15}'
}

until_ok() {
  local tries=200
  until "$@" >/dev/null 2>&1; do ((--tries > 0)) || die "no answer: $*"; sleep 0.05; done
}

mkdir -p "$tmp/home"
launch standin INT "$standin_cpus" "$build/tools/books_standin/books_standin" --socket "$tmp/books.sock" --threads 2
until_ok curl -s -o /dev/null --unix-socket "$tmp/books.sock" http://localhost/
panel_socket=$tmp/home/vorn/var/sockets/vorn_books_ui.sock
HOME=$tmp/home launch panel INT "$panel_cpus" "$build/src/vorn_books_ui" serve --socket "$tmp/books.sock"
until_ok curl -sf --unix-socket "$panel_socket" http://localhost/

bridge_port=$(free_port)
launch bridge INT "$relay_cpus" "$build/src/bridge/vorn_books_bridge" --port "$bridge_port" --socket "$panel_socket"
until_ok grep -q '^Open ' "$tmp/bridge.log"
token=$(sed -n 's/^Open .*?token=//p' "$tmp/bridge.log")
socat_port=$(free_port)
launch socat TERM "$relay_cpus" socat "TCP-LISTEN:$socat_port,bind=127.0.0.1,reuseaddr,fork" "UNIX-CONNECT:$panel_socket"
until_ok curl -sf "http://127.0.0.1:$socat_port/"
nodelay_port=$(free_port)
launch socat_nodelay TERM "$relay_cpus" socat "TCP-LISTEN:$nodelay_port,bind=127.0.0.1,reuseaddr,fork,nodelay" \
  "UNIX-CONNECT:$panel_socket"
until_ok curl -sf "http://127.0.0.1:$nodelay_port/"
relays=(bridge socat socat_nodelay)
declare -A port=([bridge]=$bridge_port [socat]=$socat_port [socat_nodelay]=$nodelay_port)

printf '{"jsonrpc":"2.0","id":1,"method":"libraries.list","params":{}}' >"$tmp/call.json"
auth=(-H "authorization: Bearer $token")
for relay in "${relays[@]}"; do
  [[ $(curl -s -o /dev/null -w '%{http_code}' "${auth[@]}" "http://127.0.0.1:${port[$relay]}/") == 200 ]] ||
    die "$relay does not serve the page"
done

# h2load_run TEST RELAY CONNS: "requests/s requests", after checking that every request succeeded.
h2load_run() {
  local test=$1 relay=$2 conns=$3 threads=$(($3 < 2 ? $3 : 2)) body=() out
  [[ $test == page ]] || body=(-d "$tmp/call.json" -H 'content-type: application/json')
  out=$(taskset -c "$client_cpus" h2load --h1 -c "$conns" -t "$threads" -D "$seconds" \
    "${auth[@]}" "${body[@]}" "http://127.0.0.1:${port[$relay]}/$([[ $test == page ]] || echo rpc)")
  local failed
  failed=$(awk '/^requests:/ { print $10 + $12 }' <<<"$out")
  [[ $failed == 0 ]] && grep -q '^status codes: [0-9]* 2xx, 0 3xx, 0 4xx, 0 5xx' <<<"$out" ||
    die "$relay $test c$conns: not every request succeeded: $out"
  awk '/^finished in/ { gsub(",", "", $4); rate = $4 } /^requests:/ { print rate, $2 }' <<<"$out"
}

# One run, repeated once when the hypervisor stole too much of its time.
run_one() {
  local test=$1 relay=$2 conns=$3 round=$4 attempt before ticks rate requests steal cpu
  for attempt in 1 2; do
    before=$(steal_snapshot) ticks=$(relay_ticks "${pid_of[$relay]}")
    read -r rate requests <<<"$(h2load_run "$test" "$relay" "$conns")"
    steal=$(steal_percent "$before" "$(steal_snapshot)")
    cpu=$(awk -v t=$(($(relay_ticks "${pid_of[$relay]}") - ticks)) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
      'BEGIN { printf "%.2f", 1e6 * t / hz / n }')
    if awk -v s="$steal" -v m="$max_steal" 'BEGIN { exit !(s <= m) }'; then break; fi
    note "steal $steal% in $test c$conns $relay round $round attempt $attempt"
  done
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$test" "$conns" "$relay" "$round" "$rate" "$cpu" "$steal" "$attempt" >>"$raw"
  note "round $round: $test c$conns $relay: $rate req/s, $cpu us of relay CPU per request (steal $steal%)"
}

load_at_start=$(cut -d' ' -f1 /proc/loadavg)
section "bridge and socat, $rounds rounds of ${seconds}s runs"
for relay in "${relays[@]}"; do h2load_run page "$relay" 16 >/dev/null; done  # warm-up
for ((round = 1; round <= rounds; round++)); do
  order=("${relays[@]:round % 3}" "${relays[@]:0:round % 3}")
  for test in page rpc; do
    for conns in 1 16; do
      for relay in "${order[@]}"; do run_one "$test" "$relay" "$conns" "$round"; done
    done
  done
done

commit=$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src vorn_lib || echo '+changes')
node bench/bridge_report.mjs "$raw" "$commit" "$rounds" "$seconds" "$max_steal" \
  "panel $panel_cpus, relay $relay_cpus, stand-in $standin_cpus, h2load $client_cpus" \
  "$load_at_start / $(cut -d' ' -f1 /proc/loadavg)" >"$results"
cat "$results"
