# The split of the processors this run may use between servers, the books
# stand-in and the clients. Sourced.

# "0-2,5" -> "0 1 2 5"
expand_cpu_list() {
  local item
  for item in ${1//,/ }; do
    if [[ $item == *-* ]]; then seq -s ' ' "${item%-*}" "${item#*-}"; else echo "$item"; fi
  done | tr '\n' ' '
}

join_cpus() { local IFS=,; echo "$*"; }

# Sets server_cpus, standin_cpus, client_cpus (rpc runs) and page_client_cpus
# (page runs, where the stand-in is idle), each a taskset list, and their counts.
split_cores() {
  local allowed
  allowed=$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)
  read -r -a cpus <<<"$(expand_cpu_list "$allowed")"
  local n=${#cpus[@]} servers standins
  if ((n == 1)); then
    note "only one processor: servers and clients share it, the numbers mean little"
    server_cpus=${cpus[0]} standin_cpus=${cpus[0]} client_cpus=${cpus[0]} page_client_cpus=${cpus[0]}
    server_count=1 standin_count=1 client_count=1 page_client_count=1
    return
  fi
  if ((n == 2)); then
    servers=1 standins=0
  else
    # The stand-in takes two connections per panel call (the probe and the
    # call): with a fifth of the processors it was the bottleneck of the /rpc
    # runs, measuring itself. Two thirds of the rest leave the clients enough.
    servers=$(((2 * n + 2) / 5)) standins=$(((n - (2 * n + 2) / 5) * 2 / 3))
    ((servers >= 1)) || servers=1
    ((standins >= 1)) || standins=1
  fi
  server_count=$servers
  server_cpus=$(join_cpus "${cpus[@]:0:servers}")
  client_count=$((n - servers - standins))
  client_cpus=$(join_cpus "${cpus[@]:servers+standins}")
  page_client_count=$((n - servers))
  page_client_cpus=$(join_cpus "${cpus[@]:servers}")
  if ((standins == 0)); then
    standin_count=$client_count standin_cpus=$client_cpus
  else
    standin_count=$standins
    standin_cpus=$(join_cpus "${cpus[@]:servers:standins}")
  fi
}
