#!/usr/bin/env bash
# The write-ahead log under sustained hook load: the whole application (hook_daemon_bench
# --serve-app) in a temporary HOME, wrk on 127.0.0.1 with 64 connections sending the hooks' mix
# (bench/lib/hook_mix.lua) for WAL_BOUND_SECONDS (60 by default) without a pause, and the size of
# zoplin.db-wal read every 0.2 s. Passive checkpoints alone never restart a log that the writer keeps
# appending to; the goal is the log's file staying under 128 MiB (twice the size at which a pass
# has it restarted) throughout, and at most that size once the load ends. Exits 1 when an answer was not
# {"ok":true} or a socket failed (a missed goal is only printed).
# Usage: bench/wal_bound.sh <release build dir>
set -euo pipefail
build=${1:?usage: wal_bound.sh <build dir>}
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib/daemon_port.sh
. "$here/bench/lib/daemon_port.sh"
seconds=${WAL_BOUND_SECONDS:-60}
bound=$((128 * 1024 * 1024))

command -v wrk >/dev/null || { echo "wrk is missing (scripts/bootstrap installs it)"; exit 1; }
work=$(mktemp -d)
daemon_pid=
sampler_pid=
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
  if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/data" "$work/config" "$work/state" "$work/cache"
HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state \
  XDG_CACHE_HOME=$work/cache ZOPLIN_TEST_KEYCHAIN=$work/keychain \
  ZOPLIN_SERVICE_URL=http://127.0.0.1:9 \
  "$build/bench/hook_daemon_bench" --serve-app >"$work/daemon.out" 2>&1 &
daemon_pid=$!
port=$(daemon_port "$work/daemon.out")
[ -n "$port" ] || { echo "daemon did not start:"; cat "$work/daemon.out"; exit 1; }
for _ in $(seq 50); do
  [ -s "$work/home/.zoplin/daemon_token" ] && break
  sleep 0.1
done
token=$(cat "$work/home/.zoplin/daemon_token")
wal=$(find "$work/data" -name zoplin.db -print -quit)-wal

# The largest size seen, written after every sample so that the last value survives the kill.
(
  max=0
  while :; do
    size=$(stat -c %s "$wal" 2>/dev/null || echo 0)
    [ "$size" -gt "$max" ] && max=$size
    echo "$max" >"$work/max"
    sleep 0.2
  done
) &
sampler_pid=$!

failed=0
out=$(ZOPLIN_TOKEN=$token wrk -t 2 -c 64 -d "${seconds}s" -s "$here/bench/lib/hook_mix.lua" \
  "http://127.0.0.1:$port" 2>&1) || { echo "$out"; failed=1; }
line=$(grep '^RESULT' <<<"$out" || true)
[ -n "$line" ] || { echo "$out"; failed=1; }
errors=$(awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
                print v["non2xx"] + v["not_ok"] + v["socket_errors"] + 0 }' <<<"$line")
rps=$(sed -n 's/.* rps=\([0-9.]*\).*/\1/p' <<<"$line")
[ "${errors:-1}" -eq 0 ] || failed=1
# Two passes of the checkpoints after the load: the whole log is in the file.
sleep 2.5
after=$(stat -c %s "$wal" 2>/dev/null || echo 0)
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
sampler_pid=
max=$(cat "$work/max")
verdict=$(awk -v m="$max" -v b="$bound" 'BEGIN { print (m <= b) ? "ok" : "MISSED" }')
awk -v m="$max" -v a="$after" -v s="$seconds" -v r="$rps" -v e="$errors" -v v="$verdict" 'BEGIN {
  printf "wal_bound: %d s of hook load at %s req/s (errors %d): largest log %.1f MiB, after the " \
         "load %.1f MiB; target <= 128 MiB throughout: %s\n", s, r, e, m / 1048576, a / 1048576, v
}'
exit "$failed"
