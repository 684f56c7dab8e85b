#!/bin/sh
# Runs a command as on a machine booted a minute ago: in a time namespace
# whose monotonic and boot clocks read about 60 s. Exit status 77 (skipped)
# where such a namespace cannot be made (it needs root).
offset=$((60 - $(cut -d. -f1 /proc/uptime)))
unshare --time --monotonic=$offset --boottime=$offset true 2>/dev/null || exit 77
exec unshare --time --monotonic=$offset --boottime=$offset "$@"
