# Large answers: libraries.get of 5,000 books through each proxy, in the
# books server's member order with spaces and sorted and compact, and the
# 2 MiB call; then the panel's resident memory around such answers. Sourced.

large_calls=${BENCH_LARGE_CALLS:-21}

# The books server answering every call with FILE (bench_ceiling) at the
# books socket the proxies call.
start_books_answering() {
  [[ -z ${pid[books]:-} ]] || stop_server books
  taskset -c "$standin_cpus" "$bench_bin/ceiling/bench_ceiling" --socket "$tmp/books.sock" --body-file "$1" \
    --content-type application/json --threads "$standin_count" --accept-in-workers >"$tmp/books-large.log" 2>&1 &
  pid[books]=$!
  track "$!" INT
  wait_listening books
}

# time_large_calls FORM BODY SERVER...: untimed calls to warm each server's
# workers, then $large_calls rounds, each server once per round in an order
# rotated by round, so that a burst of steal meets every server alike.
time_large_calls() {
  local form=$1 body=$2 servers=("${@:3}") i round name status seconds steal0 steal busy0 ticks0=0
  for name in "${servers[@]}"; do
    for ((i = 0; i < 2 * server_count; i++)); do rpc_post "$name" "$body" /dev/null >/dev/null; done
  done
  busy0=$(busy_snapshot)
  for name in "${servers[@]}"; do ticks0=$((ticks0 + $(cpu_ticks "$name"))); done
  for ((round = 0; round < large_calls; round++)); do
    for ((i = 0; i < ${#servers[@]}; i++)); do
      name=${servers[(i + round) % ${#servers[@]}]}
      steal0=$(steal_snapshot)
      read -r status seconds <<<"$(rpc_post "$name" "$body" "$tmp/large-answer.json")"
      steal=$(steal_percent "$steal0" "$(steal_snapshot)")
      grep -q '"result"' "$tmp/large-answer.json" || note "$form through $name: status $status, no result"
      record kind=large form="$form" server="$name" status="$status" steal="$steal" \
        bytes="$(wc -c <"$tmp/large-answer.json")" ms="$(awk -v s="$seconds" 'BEGIN { printf "%.3f", s * 1000 }')"
    done
  done
  # How much of the server cores' time went to other processes meanwhile.
  for name in "${servers[@]}"; do ticks0=$((ticks0 - $(cpu_ticks "$name"))); done
  record kind=large_series form="$form" foreign="$(foreign_percent "$busy0" "$(busy_snapshot)" $((-ticks0)))"
}

# The call of the large answers, and the proxies' replies compared: each
# proxy must give the browser the same bytes for the same answer.
large_answer_runs() {
  local servers=(panel nginx ${before_bin:+before}) form
  node bench/lib/books_answer.mjs "$tmp/large-server.json" "$tmp/large-sorted.json"
  printf '%s' '{"jsonrpc":"2.0","id":1,"method":"libraries.get","params":{"name":"larkspire"}}' >"$tmp/large-call.json"
  for form in server sorted; do
    note "$form: $(wc -c <"$tmp/large-$form.json") bytes"
    start_books_answering "$tmp/large-$form.json"
    rpc_post panel "$tmp/large-call.json" "$tmp/large-panel-$form.json" >/dev/null
    [[ -z $before_bin ]] || { rpc_post before "$tmp/large-call.json" "$tmp/large-before.json" >/dev/null &&
      cmp -s "$tmp/large-panel-$form.json" "$tmp/large-before.json" || die "before and panel reply differently"; }
    time_large_calls "$form" "$tmp/large-call.json" "${servers[@]}"
  done
  cmp -s "$tmp/large-panel-server.json" "$tmp/large-panel-sorted.json" ||
    die "the panel's replies to the two forms of one answer differ"
  start_books standin
  [[ -f $tmp/big-plain.json ]] || make_big_body "$tmp/big-plain.json" plain
  time_large_calls call2m "$tmp/big-plain.json" "${servers[@]}"
}

rss_kib() { awk -v field="$2:" '$1 == field { print $2 }' "/proc/${pid[$1]}/status"; }

# The panel's (or the earlier build's) resident memory, a fresh process on
# the 5,000-book answer in the server's order: idle, its peak while one
# answer is in flight (the high-water mark reset just before), and 2 s
# after 41 answers, 21 one after another and 20 at once.
large_memory() {
  local name=$1 bin=$2 idle peak i posts=() post after_burst
  HOME=$tmp/home-mem-$name start "mem-$name" "$tmp/home-mem-$name/vorn/var/sockets/vorn_books_ui.sock" INT \
    "$bin" serve --socket "${socket[books]}"
  name=mem-$name
  idle=$(rss_kib "$name" VmRSS)
  echo 5 >"/proc/${pid[$name]}/clear_refs"
  rpc_post "$name" "$tmp/large-call.json" /dev/null >/dev/null
  peak=$(rss_kib "$name" VmHWM)
  for ((i = 0; i < 21; i++)); do rpc_post "$name" "$tmp/large-call.json" /dev/null >/dev/null; done
  for ((i = 0; i < 20; i++)); do
    rpc_post "$name" "$tmp/large-call.json" /dev/null >/dev/null &
    posts+=($!)
  done
  for post in "${posts[@]}"; do wait "$post" || true; done
  after_burst=$(rss_kib "$name" VmRSS)
  sleep 2
  record kind=large_memory server="${name#mem-}" idle_kib="$idle" peak_kib="$peak" burst_kib="$after_burst" \
    after_kib="$(rss_kib "$name" VmRSS)" answer_bytes="$(wc -c <"$tmp/large-server.json")"
  stop_server "$name"
}

large_memory_runs() {
  start_books_answering "$tmp/large-server.json"
  large_memory panel "$panel_bin"
  [[ -z $before_bin ]] || large_memory before "$before_bin"
}
