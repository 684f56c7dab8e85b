# The measurements; each appends raw records to $raw. Sourced.

# "stolen busy" clock ticks, summed over the processors of this run. An idle
# processor has nothing stolen, so the stolen share of the time the processors
# wanted to run tells how much the hypervisor held the run back.
steal_snapshot() {
  awk -v want=" ${cpus[*]} " '
    $1 ~ /^cpu[0-9]+$/ && index(want, " " substr($1, 4) " ") {
      steal += $9
      busy += $2 + $3 + $4 + $7 + $8
    }
    END { print steal, busy }' /proc/stat
}

steal_percent() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " "); stolen = y[1] - x[1]; wanted = stolen + y[2] - x[2]
    printf "%.1f", (wanted > 0) ? 100 * stolen / wanted : 0 }'
}

# "busy total" clock ticks of the server cores.
busy_snapshot() {
  awk -v want=" $(expand_cpu_list "$server_cpus") " '
    $1 ~ /^cpu[0-9]+$/ && index(want, " " substr($1, 4) " ") {
      busy += $2 + $3 + $4 + $7 + $8
      for (i = 2; i <= 9; i++) total += $i
    }
    END { print busy, total }' /proc/stat
}

# Percent of the server cores' time that went to other processes than the server.
foreign_percent() {
  awk -v a="$1" -v b="$2" -v own="$3" 'BEGIN {
    split(a, x, " "); split(b, y, " "); foreign = y[1] - x[1] - own
    printf "%.1f", (y[2] > x[2] && foreign > 0) ? 100 * foreign / (y[2] - x[2]) : 0 }'
}

# measure TOOL TEST SERVER CONNS ROUND ATTEMPT: runs "TOOL_run TEST SERVER CONNS",
# which prints the JSON members of its result, and records it; fails when the
# run is discarded because the hypervisor stole too much of its time or other
# processes took too much of the server cores.
measure() {
  local tool=$1 test=$2 server=$3 conns=$4 round=$5 attempt=$6 steal0 busy0 ticks0 members steal foreign kept
  steal0=$(steal_snapshot) busy0=$(busy_snapshot) ticks0=$(cpu_ticks "$server")
  # Callers test this function's status, which turns off errexit in here; a failed run ends the benchmark.
  members=$("${tool}_run" "$test" "$server" "$conns") || exit 1
  steal=$(steal_percent "$steal0" "$(steal_snapshot)")
  foreign=$(foreign_percent "$busy0" "$(busy_snapshot)" $(($(cpu_ticks "$server") - ticks0)))
  kept=$(awk -v s="$steal" -v f="$foreign" -v ms="$max_steal" -v mf="$max_foreign" \
    'BEGIN { print (s <= ms && f <= mf) ? "true" : "false" }')
  record kind=load tool="$tool" test="$test" server="$server" conns="$conns" round="$round" attempt="$attempt" \
    steal="$steal" foreign="$foreign" kept="$kept" "$members"
  [[ $kept == true ]] && return
  note "discarded: $tool $test c$conns $server round $round attempt $attempt: steal $steal% (max $max_steal)," \
    "other processes on the server cores $foreign% (max $max_foreign)"
  return 1
}

# Discarded runs, made up after the rounds: noise here comes in bursts, so a
# repeat right away would mostly meet the same burst.
makeups=()
measured() { measure "$@" 1 || makeups+=("$*"); }

# Repeats each discarded run once, while the repeats stay within $retry_seconds.
run_makeups() {
  local started=$SECONDS entry
  for entry in "${makeups[@]}"; do
    if ((SECONDS - started >= retry_seconds)); then
      note "repeats took ${retry_seconds}s; the other discarded runs stay discarded"
      return
    fi
    # shellcheck disable=SC2086
    measure $entry 2 || true
  done
}

# run_cell TEST CONNS ROUND SERVER...: each server in turn, the order rotated by round.
run_cell() {
  local test=$1 conns=$2 round=$3 servers=("${@:4}") i server
  for ((i = 0; i < ${#servers[@]}; i++)); do
    server=${servers[(i + round - 1) % ${#servers[@]}]}
    note "round $round: $test c$conns $server"
    # The closed-loop run first also warms the server for h2load.
    measured latency "$test" "$server" "$conns" "$round"
    measured h2load "$test" "$server" "$conns" "$round"
  done
}

# Clients of page runs may use the stand-in's idle cores.
client_cores_for() { if [[ $1 == page ]]; then echo "$page_client_cpus"; else echo "$client_cpus"; fi; }
client_threads_for() {
  local count=$client_count
  [[ $1 != page ]] || count=$page_client_count
  echo $((count < $2 ? count : $2))
}

latency_run() {
  local test=$1 server=$2 conns=$3 request=(--path /) result
  [[ $test == page ]] ||
    request=(--method POST --path /rpc -H 'content-type: application/json' --body-file "$tmp/rpc.json")
  result=$(taskset -c "$(client_cores_for "$test")" "$bench_bin/latency/bench_latency" --socket "${socket[$server]}" \
    -c "$conns" -t "$(client_threads_for "$test" "$conns")" -D "$seconds" --warmup 1 "${request[@]}") ||
    die "bench_latency failed on $server ($test, $conns connections)"
  echo "\"result\":$result"
}

h2load_run() {
  local test=$1 server=$2 conns=$3 request=(http://localhost/) before after output
  [[ $test == page ]] || request=(-d "$tmp/rpc.json" -H 'content-type: application/json' http://localhost/rpc)
  local books_before books_after
  books_before=$(cpu_ticks books)
  before=$(cpu_ticks "$server")
  output=$(taskset -c "$(client_cores_for "$test")" h2load --h1 -B "unix:${socket[$server]}" -c "$conns" \
    -t "$(client_threads_for "$test" "$conns")" -D "$seconds" "${request[@]}" 2>&1) ||
    die "h2load failed on $server: $output"
  after=$(cpu_ticks "$server")
  # The panel answers a call the books server fails with a JSON-RPC error and status 200.
  kill -0 "${pid[books]}" 2>/dev/null || die "the books server exited; see $tmp/books-*.log"
  books_after=$(cpu_ticks books)
  awk -v ticks=$((after - before)) -v books_ticks=$((books_after - books_before)) -v hz="$(getconf CLK_TCK)" '
    $1 == "finished" { seconds = $3 + 0 }
    $1 == "requests:" { failed = $10 + $12 + $14 }
    $1 == "status" && $2 == "codes:" { ok = $3 + 0; other = $5 + $7 + $9 }
    END {
      if (seconds == 0) exit 1
      printf "\"seconds\":%.3f,\"ok\":%d,\"failed\":%d,\"non_2xx\":%d,\"rps\":%.1f,\"cpu_us\":%.2f,\"books_cpu_us\":%.2f",
        seconds, ok, failed, other, ok / seconds, ok ? ticks * 1e6 / hz / ok : 0, ok ? books_ticks * 1e6 / hz / ok : 0
    }' <<<"$output" || die "cannot read h2load's output: $output"
}

record_memory() {
  record kind=memory server="$1" state="$2" pss_kib="$(pss_kib "$1")"
}

# hold NAME COUNT [BATCH]: bench_hold keeps COUNT idle keep-alive connections
# to the server, opened BATCH at a time (default 256); returns once all are
# answered, with the holder's pid in $holder.
hold() {
  local tries=1200 batch=${3:-256}
  taskset -c "$page_client_cpus" "$bench_bin/hold/bench_hold" --socket "${socket[$1]}" -n "$2" --batch "$batch" \
    >"$tmp/hold-$1.out" 2>&1 &
  holder=$!
  track "$holder" TERM
  until grep -q '^ready' "$tmp/hold-$1.out"; do
    kill -0 "$holder" 2>/dev/null || die "bench_hold on $1: $(cat "$tmp/hold-$1.out")"
    ((--tries > 0)) || die "bench_hold on $1 is not ready"
    sleep 0.05
  done
}

release() {
  kill -TERM "$holder"
  wait "$holder" || true
  untrack "$holder"
}

# PSS with idle keep-alive connections held open, beside the PSS just before:
# once the last connection is answered, and again half a second later, when
# every connection has been idle for that long at least.
record_held_memory() {
  local name=$1 before
  before=$(pss_kib "$name")
  hold "$name" "$idle_connections"
  record kind=memory server="$name" state=held connections="$idle_connections" pss_kib="$(pss_kib "$name")" \
    before_kib="$before"
  sleep 0.5
  record kind=memory server="$name" state=held_idle connections="$idle_connections" pss_kib="$(pss_kib "$name")" \
    before_kib="$before"
  release
}

record_startup() {
  local name=$1 home=$tmp/start-home output
  local command=("$panel_bin" serve --socket "${socket[books]}") stop=INT
  local listen=$home/vorn/var/sockets/vorn_books_ui.sock
  if [[ $name == nginx ]]; then
    [[ -f $tmp/nginx-start.conf ]] || nginx_config start "$tmp/start.sock"
    # shellcheck disable=SC2207
    command=($(nginx_command start)) listen=$tmp/start.sock stop=TERM
  fi
  output=$(HOME=$home taskset -c "$page_client_cpus" "$bench_bin/startup/bench_startup" --socket "$listen" \
    --cpus "$server_cpus" --stop-signal "$stop" --log "$tmp/start-$name.log" -- "${command[@]}") ||
    die "bench_startup failed for $name; see $tmp/start-$name.log"
  record kind=startup server="$name" ms="$(sed 's/.*\[\(.*\)\].*/\1/' <<<"$output")"
}

# A JSON-RPC call of exactly 2 MiB, the most the panel accepts: $2 "plain"
# pads its string with letters, "escaped" puts a surrogate-pair escape
# (\ud83d\ude00) in every KiB of it.
make_big_body() {
  node -e '
    const [file, kind] = process.argv.slice(1);
    const head = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"server.health\",\"params\":{\"pad\":\"";
    const tail = "\"}}";
    const size = 2 * 1024 * 1024 - head.length - tail.length;
    const escape = "\\ud83d\\ude00";
    const kib = kind === "escaped" ? "a".repeat(1024 - escape.length) + escape : "a".repeat(1024);
    const pad = kib.repeat(Math.floor(size / 1024)) + "a".repeat(size % 1024);
    require("node:fs").writeFileSync(file, head + pad + tail);
  ' "$1" "$2"
}

# Whether curl sends `Expect: 100-continue` with a body this large.
note_expect() {
  local expect
  expect=$(curl -sv -o /dev/null --unix-socket "${socket[panel]}" -H 'content-type: application/json' \
    --data-binary "@$1" http://localhost/rpc 2>&1 | grep -ci '^> expect: 100-continue' || true)
  note "curl sends Expect: 100-continue with it: $([[ $expect -gt 0 ]] && echo yes || echo no)"
}

# A server that has run a while has had large calls on every worker; the
# first on each worker faults in fresh pages for its buffers (2-4 ms more in
# the panel). Each server first takes two untimed calls of each kind per
# server core, so that the timed ones measure the server as it runs.
warm_big_posts() {
  local name kind i
  for name in "$@"; do
    for ((i = 0; i < 2 * server_count; i++)); do
      for kind in plain escaped; do rpc_post "$name" "$tmp/big-$kind.json" /dev/null >/dev/null; done
    done
  done
}

record_big_post() {
  local name=$1 kind=$2 answer=$tmp/big-answer.json status seconds result=false
  read -r status seconds <<<"$(rpc_post "$name" "$tmp/big-$kind.json" "$answer")"
  if grep -q '"result"' "$answer" 2>/dev/null; then result=true; fi
  [[ $status == 200 && $result == true ]] ||
    note "2 MiB $kind POST through $name: status $status, $(head -c 200 "$answer")"
  record kind=post2m body="$kind" server="$name" status="$status" result="$result" \
    ms="$(awk -v s="$seconds" 'BEGIN { printf "%.2f", s * 1000 }')"
  rm -f "$answer"
}

write_meta() {
  local commit dirty=false
  commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
  git diff --quiet HEAD 2>/dev/null || dirty=true
  cat <<JSON
{"date":"$(date -u +%Y-%m-%dT%H:%M:%SZ)","commit":"$commit","uncommitted_changes":$dirty,
 "kernel":"$(uname -r)","cpu_model":"$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)",
 "processors":${#cpus[@]},"server_cpus":"$server_cpus","standin_cpus":"$standin_cpus",
 "client_cpus":"$client_cpus","page_client_cpus":"$page_client_cpus","server_threads":$server_count,
 "nginx":"$(nginx -v 2>&1 | sed 's/.*nginx\///')","h2load":"$(h2load --version | awk '{print $2}')",
 "rounds":$rounds,"seconds":$seconds,"max_steal_percent":$max_steal,"max_foreign_percent":$max_foreign,
 "idle_connections":$idle_connections,
 "starts":$starts,"page_bytes":$(wc -c <"$tmp/www/index.html"),"page_type":"$page_type",
 "books_answer_bytes":$(wc -c <"$tmp/books-answer.json"),"large_calls":$large_calls}
JSON
}
