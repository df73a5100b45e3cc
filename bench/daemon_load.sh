#!/usr/bin/env bash
# The daemon under load, measured from outside: the whole application (hook_daemon_bench
# --serve-app, the daemon over the real store and session manager) in a temporary HOME and
# XDG_DATA_HOME, and wrk on 127.0.0.1 with 64 connections for a bounded time, sending the hooks'
# start / blocked / end mix of new sessions (bench/lib/hook_mix.lua). Runs over a current store and
# over a store kept at schema version 2, in turn, DAEMON_LOAD_RUNS times each (a fresh daemon each
# run). Prints each run's p50 / p99, requests/s and errors, then each store's median p99 and
# requests/s against the goal; exits 1 when an answer was not {"ok":true} or a socket failed (a
# missed goal is only printed).
# Usage: bench/daemon_load.sh <release build dir>
set -euo pipefail
build=${1:?usage: daemon_load.sh <build dir>}
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib/daemon_port.sh
. "$here/bench/lib/daemon_port.sh"
seconds=${DAEMON_LOAD_SECONDS:-10}
connections=${DAEMON_LOAD_CONNECTIONS:-64}
threads=${DAEMON_LOAD_THREADS:-2}
modes=${DAEMON_LOAD_MODES:-"--serve-app --serve-app-v2"}
runs=${DAEMON_LOAD_RUNS:-3}

command -v wrk >/dev/null || { echo "wrk is missing (scripts/bootstrap installs it)"; exit 1; }
work=$(mktemp -d)
daemon_pid=
stop_daemon() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null || true
  fi
  daemon_pid=
}
cleanup() {
  stop_daemon
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the application in a fresh home; sets port and token.
start_daemon() {
  local run=$work/run$1
  mkdir -p "$run/home" "$run/data" "$run/config" "$run/state" "$run/cache"
  HOME=$run/home XDG_DATA_HOME=$run/data XDG_CONFIG_HOME=$run/config XDG_STATE_HOME=$run/state \
    XDG_CACHE_HOME=$run/cache ZOPLIN_TEST_KEYCHAIN=$run/keychain \
    ZOPLIN_SERVICE_URL=http://127.0.0.1:9 \
    "$build/bench/hook_daemon_bench" "$2" >"$run/daemon.out" 2>&1 &
  daemon_pid=$!
  port=$(daemon_port "$run/daemon.out")
  [ -n "$port" ] || { echo "daemon did not start:"; cat "$run/daemon.out"; exit 1; }
  for _ in $(seq 50); do
    [ -s "$run/home/.zoplin/daemon_token" ] && break
    sleep 0.1
  done
  token=$(cat "$run/home/.zoplin/daemon_token")
}

# The run's figures on one line; fails when an answer was not {"ok":true} or a socket failed.
print_run() {
  awk -v store="$1" -v load="$(cut -d' ' -f1 /proc/loadavg)" '{
    for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    errors = v["non2xx"] + v["not_ok"] + v["socket_errors"]
    printf "  %-9s store  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  %6d req/s  errors %d" \
           " (non-2xx %d, not ok %d, socket %d)  load %s\n", store, v["p50_ms"], v["p99_ms"],
           v["max_ms"], v["rps"], errors, v["non2xx"], v["not_ok"], v["socket_errors"], load
    exit (errors > 0)
  }' <<<"$2"
}

# The middle value of field $1 over the RESULT lines on standard input.
median_of() {
  sed -n "s/.* $1=\([0-9.]*\).*/\1/p" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "daemon_load ($connections connections, $threads wrk threads, ${seconds} s a run, $runs runs" \
  "a store taken in turn; load average $(cut -d' ' -f1-3 /proc/loadavg))"
failed=0
n=0
declare -A results
for _ in $(seq "$runs"); do
  for mode in $modes; do
    n=$((n + 1))
    start_daemon "$n" "$mode"
    out=$(ZOPLIN_TOKEN=$token wrk --latency -t "$threads" -c "$connections" -d "${seconds}s" \
      -s "$here/bench/lib/hook_mix.lua" "http://127.0.0.1:$port" 2>&1) || {
      echo "$out"
      failed=1
    }
    stop_daemon
    line=$(grep '^RESULT' <<<"$out" || true)
    [ -n "$line" ] || { echo "$out"; failed=1; continue; }
    store=current
    [ "$mode" = --serve-app-v2 ] && store=version-2
    print_run "$store" "$line" || failed=1
    results[$store]+="$line"$'\n'
  done
done
# The medians of the runs, as the other benchmarks report the median of their repetitions.
for store in current version-2; do
  [ -n "${results[$store]:-}" ] || continue
  p99=$(median_of p99_ms <<<"${results[$store]}")
  rps=$(median_of rps <<<"${results[$store]}")
  verdict=$(awk -v p="$p99" -v r="$rps" 'BEGIN { print (p <= 5 && r >= 15000) ? "ok" : "MISSED" }')
  printf "  %-9s store  median of the runs: p99 %s ms, %s req/s; target p99 <= 5 ms and" \
    "$store" "$p99" "$rps"
  echo " >= 15000 req/s: $verdict"
done
exit "$failed"
