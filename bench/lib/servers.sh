# Starting, checking and observing the servers under test. Sourced.

panel_bin=$build/src/vorn_books_ui
standin_bin=$build/tools/books_standin/books_standin
bench_bin=$build/bench

declare -A socket=() pid=()
# Put before every server's command: bench/call_cost.sh runs them under valgrind.
wrapper=()

# HTTP status of a GET on a socket; 000 when nothing answers.
status_of() { curl -s -o /dev/null -w '%{http_code}' --max-time 2 --unix-socket "$1" http://localhost/ || true; }

# Waits until something answers HTTP on the server's socket (a stale socket file alone does not).
wait_listening() {
  local name=$1 tries=600
  until [[ $(status_of "${socket[$name]}") != 000 ]]; do
    kill -0 "${pid[$name]}" 2>/dev/null || die "$name exited; see $tmp/$name.log"
    ((--tries > 0)) || die "$name does not answer on ${socket[$name]}"
    sleep 0.05
  done
}

# Writes $tmp/nginx-NAME.conf for a server listening on SOCKET.
nginx_config() {
  local name=$1 listen=$2 user=""
  # As root the workers would drop to nobody, who may not enter the run's private directory.
  ((EUID != 0)) || user="user root;"
  mkdir -p "$tmp/nginx-$name-temp"
  sed -e "s|@USER@|$user|" -e "s|@WORKERS@|$server_count|" -e "s|@DIR@|$tmp|g" -e "s|@NAME@|$name|g" \
    -e "s|@SOCKET@|$listen|" -e "s|@BOOKS_SOCKET@|${socket[books]}|" \
    bench/nginx/nginx.conf.in >"$tmp/nginx-$name.conf"
}

nginx_command() { echo nginx -p "$tmp/" -e "$tmp/nginx-$1-error.log" -c "$tmp/nginx-$1.conf"; }

# start NAME SOCKET SIGNAL COMMAND...: on the server cores, output to $tmp/NAME.log.
start() {
  local name=$1
  socket[$name]=$2
  taskset -c "$server_cpus" "${wrapper[@]}" "${@:4}" >"$tmp/$name.log" 2>&1 &
  pid[$name]=$!
  track "$!" "$3"
  wait_listening "$name"
}

stop_server() {
  local server=${pid[$1]}
  kill "-${stop_signal[$server]}" "$server"
  wait "$server" || true
  untrack "$server"
  unset "pid[$1]"
}

# The books server the proxies call, at one path on the stand-in's cores:
# "standin", the books server stand-in, or "fixed", bench_ceiling with the
# stand-in's answer to the bench's call ($tmp/books-answer.json), which costs
# the same behind every proxy. A books server already there is stopped first.
start_books() {
  local command=("$standin_bin" --socket "$tmp/books.sock" --threads "$standin_count")
  [[ $1 == standin ]] || command=("$bench_bin/ceiling/bench_ceiling" --socket "$tmp/books.sock" \
    --body-file "$tmp/books-answer.json" --content-type application/json --threads "$standin_count" \
    --accept-in-workers)
  [[ -z ${pid[books]:-} ]] || stop_server books
  socket[books]=$tmp/books.sock
  taskset -c "$standin_cpus" "${command[@]}" >"$tmp/books-$1.log" 2>&1 &
  pid[books]=$!
  track "$!" INT
  wait_listening books
}

# The panel, and its page in $tmp/www/index.html with its type in $page_type.
start_panel() {
  HOME=$tmp/home start panel "$tmp/home/vorn/var/sockets/vorn_books_ui.sock" INT \
    "$panel_bin" serve --socket "${socket[books]}"
  mkdir -p "$tmp/www"
  curl -sf -D "$tmp/page.head" -o "$tmp/www/index.html" --unix-socket "${socket[panel]}" http://localhost/ ||
    die "the panel does not serve /"
  page_type=$(sed -n 's/^content-type: *//Ip' "$tmp/page.head" | tr -d '\r')
}

# An earlier build of the panel, for a before-and-after in the same run.
start_before() {
  HOME=$tmp/home-before start before "$tmp/home-before/vorn/var/sockets/vorn_books_ui.sock" INT \
    "$1" serve --socket "${socket[books]}"
}

# nginx, serving the bytes the panel serves and proxying /rpc to the books server.
start_nginx() {
  [[ -f $tmp/nginx-bench.conf ]] || nginx_config bench "$tmp/nginx.sock"
  # shellcheck disable=SC2046
  start nginx "$tmp/nginx.sock" TERM $(nginx_command bench)
}

# nginx and the ceiling, serving the bytes the panel serves.
start_peers() {
  start_nginx
  start ceiling "$tmp/ceiling.sock" INT "$bench_bin/ceiling/bench_ceiling" --socket "$tmp/ceiling.sock" \
    --body-file "$tmp/www/index.html" --content-type "$page_type" --threads "$server_count"
}

# nginx, the ceiling and the earlier build serve the panel's page bytes with
# its type: page runs of different bytes would measure the pages, not the servers.
check_peers() {
  local name type
  for name in nginx ceiling ${socket[before]:+before}; do
    curl -s -D "$tmp/check.head" --unix-socket "${socket[$name]}" http://localhost/ | cmp -s - "$tmp/www/index.html" ||
      die "$name does not serve the panel's page bytes"
    type=$(sed -n 's/^content-type: *//Ip' "$tmp/check.head" | tr -d '\r')
    [[ $type == "$page_type" ]] || die "$name serves content-type '$type', the panel '$page_type'"
  done
  note "page: $(wc -c <"$tmp/www/index.html") bytes of $page_type"
}

# The floor: the panel's wire pattern towards the books server, no JSON.
start_floor() {
  start floor "$tmp/floor.sock" INT "$bench_bin/floor/bench_floor" --socket "$tmp/floor.sock" \
    --books-socket "${socket[books]}" --threads "$server_count"
}

# The call of the POST /rpc runs, in $tmp/rpc.json, and the answer of the
# books server at ${socket[books]} to it, in $tmp/books-answer.json.
write_rpc_call() {
  printf '%s' '{"jsonrpc":"2.0","id":1,"method":"server.health","params":{}}' >"$tmp/rpc.json"
  curl -sf -o "$tmp/books-answer.json" --unix-socket "${socket[books]}" -H 'content-type: application/json' \
    --data-binary "@$tmp/rpc.json" http://localhost/rpc || die "the books server does not answer the call"
}

# check_rpc NAME... proves that the call gets a result through each.
check_rpc() {
  local name
  for name in "$@"; do
    rpc_post "$name" "$tmp/rpc.json" "$tmp/check.json" >/dev/null
    grep -q '"result"' "$tmp/check.json" ||
      die "POST /rpc through $name gives no result: $(head -c 300 "$tmp/check.json")"
  done
}

# rpc_post NAME BODY ANSWER: prints "status seconds"; curl's default headers.
rpc_post() {
  taskset -c "$client_cpus" curl -s -o "$3" -w '%{http_code} %{time_total}' --unix-socket "${socket[$1]}" \
    -H 'content-type: application/json' --data-binary "@$2" http://localhost/rpc || true
}

# The server's process and its children (nginx: master and workers).
# shellcheck disable=SC2046  # the children, split into words on one line
process_tree() { echo "${pid[$1]}" $(pgrep -P "${pid[$1]}" || true); }

pss_kib() {
  local p total=0
  for p in $(process_tree "$1"); do
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup")))
  done
  echo "$total"
}

# utime + stime of the server's processes, in clock ticks.
cpu_ticks() {
  local p total=0
  for p in $(process_tree "$1"); do
    # Fields after "pid (comm) ": utime and stime are the 12th and 13th.
    total=$((total + $(sed 's/^.*) //' "/proc/$p/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
