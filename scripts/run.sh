#!/usr/bin/env bash
# Builds the panel and runs it against the books server stand-in.
#
#   scripts/run.sh [--bridge [PORT]]
#
# The stand-in listens on $VORN_BOOKS_SOCKET, or by default on
# $HOME/vorn/var/sockets/vorn_books_server.sock; the panel serves on
# $HOME/vorn/var/sockets/vorn_books_ui.sock, with Bootstrap built in (no
# internet needed). The panel never listens on TCP: a browser cannot open a
# Unix socket, so --bridge adds vorn_books_bridge on 127.0.0.1:PORT (default
# 8080), which lets through only who opens the address it prints. When the
# stand-in ends, the panel and the bridge stay up. Ctrl-C stops everything.
# A second session needs another HOME. VORN_BUILD_DIR names the build
# directory (default: build).
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."

usage() { sed -n '2,14s/^# \{0,1\}//p' "$script"; }

bridge_port=""
while (($#)); do
  case "$1" in
    --bridge)
      bridge_port=8080
      if [[ ${2:-} =~ ^[0-9]+$ ]]; then bridge_port=$2; shift; fi
      ;;
    --bridge=*) bridge_port=${1#--bridge=} ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [[ -n $bridge_port ]] && ! [[ $bridge_port =~ ^[0-9]+$ && $bridge_port -ge 1 && $bridge_port -le 65535 ]]; then
  echo "run.sh: --bridge needs a port from 1 to 65535, not '$bridge_port'" >&2
  exit 2
fi

# The same places the panel computes for itself.
books_home() {
  if [[ -n ${HOME:-} ]]; then printf '%s' "$HOME"; return; fi
  local home
  home=$(getent passwd "$(id -u)" | cut -d: -f6)
  printf '%s' "${home:-/tmp}"
}
ui_base() {
  if [[ -v HOME ]]; then printf '%s' "$HOME"; elif [[ -v USERPROFILE ]]; then printf '%s' "$USERPROFILE"; else printf /tmp; fi
}
join() { if [[ -z $1 ]]; then printf '%s' "$2"; else printf '%s/%s' "${1%/}" "$2"; fi; }

books_socket=${VORN_BOOKS_SOCKET:-$(join "$(books_home)" vorn/var/sockets/vorn_books_server.sock)}
ui_socket=$(join "$(ui_base)" vorn/var/sockets/vorn_books_ui.sock)

build_dir=${VORN_BUILD_DIR:-build}

# Something answers HTTP there (a leftover socket file alone does not).
answers() { curl -s -o /dev/null --noproxy '*' "$@"; }
answers_on_socket() { answers --unix-socket "$1" http://localhost/; }
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Everything that would make the session fail is refused before anything is built or started.
scripts/deps.sh
if answers_on_socket "$books_socket"; then
  echo "run.sh: a server already listens on $books_socket; stop it or set VORN_BOOKS_SOCKET" >&2
  exit 1
fi
if answers_on_socket "$ui_socket"; then
  echo "run.sh: a panel already answers on $ui_socket; stop it, or run a second one with another HOME:" \
    "HOME=\$(mktemp -d) scripts/run.sh" >&2
  exit 1
fi
if [[ -n $bridge_port ]] && port_taken "$bridge_port"; then
  echo "run.sh: 127.0.0.1:$bridge_port is already in use; choose another port with --bridge PORT" >&2
  exit 1
fi
echo "run.sh: building, the first start takes a few minutes"
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target vorn_books_ui vorn_books_bridge books_standin

# "SIGNAL:PID" of every process started here, stopped in reverse order, and
# each one's name. The panel and the bridge stop in order on SIGINT.
started=()
declare -A names=()
start() {
  local name=$1 signal=$2
  shift 2
  "$@" &
  started+=("$signal:$!")
  names[$!]=$name
}
stop_all() {
  trap - INT TERM EXIT
  local i entry
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    entry=${started[i]}
    kill -"${entry%%:*}" "${entry#*:}" 2>/dev/null || true
    wait "${entry#*:}" 2>/dev/null || true
  done
  [[ -z ${address_dir:-} ]] || rm -rf "$address_dir"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until `check ARGS...` succeeds, while the process `pid` lives.
wait_until() {
  local where=$1 pid=$2 tries=100
  shift 2
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null || ((--tries == 0)); then
      echo "run.sh: nothing came to answer on $where" >&2
      exit 1
    fi
    sleep 0.1
  done
}

start "books server stand-in" TERM "$build_dir/tools/books_standin/books_standin" --socket "$books_socket"
wait_until "$books_socket" "$!" answers_on_socket "$books_socket"

start panel INT "$build_dir/src/vorn_books_ui" serve --socket "$books_socket" --assets local
wait_until "$ui_socket" "$!" answers_on_socket "$ui_socket"

stays_up="the panel stays up"
if [[ -n $bridge_port ]]; then
  # The bridge's one line carries its token: kept in a directory of this
  # user's only until it is shown here.
  address_dir=$(mktemp -d)
  start bridge INT "$build_dir/src/bridge/vorn_books_bridge" --port "$bridge_port" --socket "$ui_socket" \
    >"$address_dir/address"
  wait_until "127.0.0.1:$bridge_port" "$!" grep -q '^Open ' "$address_dir/address"
  cat "$address_dir/address"
  rm -rf "$address_dir"
  echo "Ctrl-C stops the panel, the stand-in and the bridge"
  stays_up="the panel and the bridge stay up"
fi

# One that has ended already: `wait -n` does not see a process that ended
# while a command ran in the foreground (cat and rm above), `wait PID` does.
# Only builtins run from here to `wait -n`, so no other end goes unseen.
gone() {
  local pid
  for pid in "${!names[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      ended=$pid
      return 0
    fi
  done
  return 1
}

# The panel or the bridge ending ends the session, and says which it was. The
# stand-in may be stopped on purpose, to see the pages without a books server.
while :; do
  status=0
  if gone; then wait "$ended" || status=$?; else wait -n -p ended || status=$?; fi
  if [[ ${names[$ended]} == "books server stand-in" ]]; then
    echo "run.sh: the books server stand-in (pid $ended) stopped with status $status; $stays_up" >&2
    unset "names[$ended]"
    continue
  fi
  echo "run.sh: the ${names[$ended]} (pid $ended) ended with status $status; stopping the others" >&2
  exit 1
done
