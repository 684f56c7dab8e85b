# Output, records and the stop of everything the benchmark script started. Sourced.

note() { printf '  %s\n' "$*" >&2; }
section() { printf '\n== %s\n' "$*" >&2; }
die() {
  printf 'bench/%s: %s\n' "${0##*/}" "$*" >&2
  exit 1
}

# record KEY=VALUE... [MEMBERS]: one raw measurement, a JSON object, as a line
# of $raw. Numbers, true, false and JSON values stay bare, other values are
# quoted; an argument that starts with a quotation mark is a ready member list.
record() {
  local field value members=()
  for field in "$@"; do
    if [[ $field == \"* ]]; then
      members+=("$field")
      continue
    fi
    value=${field#*=}
    [[ $value =~ ^-?(0|[1-9][0-9]*)(\.[0-9]+)?$|^(true|false)$|^[{[] ]] || value="\"$value\""
    members+=("\"${field%%=*}\":$value")
  done
  local IFS=,
  printf '{%s}\n' "${members[*]}" >>"$raw"
}

# Builds the targets into $build (Release), configuring it when needed.
build_targets() {
  if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
}

# The run's private directory, $tmp; what the run started is stopped, and the
# directory removed unless the run failed, when the script ends.
make_run_dir() {
  tmp=$(mktemp -d /tmp/vb.XXXXXX)
  trap stop_everything EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# pid -> signal that stops it; every process the run starts is entered here.
declare -A stop_signal=()
track() { stop_signal[$1]=$2; }
untrack() { unset "stop_signal[$1]"; }

stop_everything() {
  local status=$? pid
  trap - EXIT INT TERM
  for pid in "${!stop_signal[@]}"; do kill "-${stop_signal[$pid]}" "$pid" 2>/dev/null || true; done
  for pid in "${!stop_signal[@]}"; do wait "$pid" 2>/dev/null || true; done
  if ((status == 0)); then
    rm -rf "$tmp"
  elif [[ -n ${tmp:-} ]]; then
    printf 'bench/%s: failed; logs kept in %s\n' "${0##*/}" "$tmp" >&2
  fi
  exit "$status"
}
