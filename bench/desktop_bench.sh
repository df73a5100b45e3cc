#!/usr/bin/env bash
# The desktop's budgets on a private Xvfb with openbox and xcompmgr: time from exec until the three
# pages ran their first script and reported ready (each start a first run, so onboarding shows),
# the PSS of every process of the program (UI, web, network), and its CPU while idle. Measured
# with the bundle's pages, then with the same program showing a fixture page that only reports
# ready in each window (bench/zoplin_fixture_pages), the pages the memory budget is set for.
# Usage: bench/desktop_bench.sh [BUILD_DIR] (default build-release); RUNS starts of each program
# (default 5), IDLE_SECONDS (default 60).
# The daemon listens on the machine's port 4242: nothing else may hold it meanwhile.
set -euo pipefail
build=${1:-build-release}
runs=${RUNS:-5}
idle=${IDLE_SECONDS:-60}
build=$(cd "$build" && pwd)
# shellcheck source=bench/lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
export ZOPLIN_TEST_KEYCHAIN=1

# Starts a program in a fresh HOME and waits until its three pages reported ready; sets app and
# ready_ms.
launch() {
  local exe=$1 home
  home=$(mktemp -d "$work/run.XXXXXX")
  export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
  # The web service on a closed loopback port: the first start's refills and launch notice stay
  # on this machine.
  export ZOPLIN_SERVICE_URL=http://127.0.0.1:9
  mkdir -p "$HOME"
  log="$home/log"
  local start
  start=$(now_ms)
  "$exe" > "$log" 2>&1 &
  app=$!
  pids=("$app" "${pids[@]}")
  until [ "$(grep -c 'ready$' "$log" || true)" -ge 3 ]; do
    if [ $(( $(now_ms) - start )) -gt 20000 ]; then echo "pages not ready after 20 s"; cat "$log"; exit 1; fi
    sleep 0.005
  done
  ready_ms=$(( $(now_ms) - start ))
}

quit_app() {
  kill -TERM "$app"
  local status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || { echo "ended with status $status"; cat "$log"; exit 1; }
}

family() {  # the program's process and all its descendants
  local todo=("$1") all=()
  while [ ${#todo[@]} -gt 0 ]; do
    local p=${todo[0]}; todo=("${todo[@]:1}"); all+=("$p")
    for c in $(pgrep -P "$p" || true); do todo+=("$c"); done
  done
  echo "${all[@]}"
}

# PSS shares a library's pages among every process that maps it, other programs' too, so the
# private memory (what the program alone holds) is printed beside it.
print_pss() {
  local pss=0 own=0 kb mine
  for p in $(family "$app"); do
    read -r kb mine < <(awk '/^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print p + 0, u + 0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null || echo 0 0)
    printf '  %-22s %7d kB PSS %7d kB private\n' "$(cat "/proc/$p/comm")" "$kb" "$mine"
    pss=$(( pss + kb )) own=$(( own + mine ))
  done
  echo "PSS of all processes with $1: $(( pss / 1024 )) MB, private $(( own / 1024 )) MB" \
    "(budget 300 MB PSS with fixture pages; load $(cut -d' ' -f1-3 /proc/loadavg))"
}

ticks() {
  local sum=0
  for p in $(family "$app"); do
    sum=$(( sum + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) ))
  done
  echo "$sum"
}

print_idle_cpu() {
  local hz before after
  hz=$(getconf CLK_TCK)
  before=$(ticks)
  sleep "$idle"
  after=$(ticks)
  echo "idle CPU over ${idle} s: $(awk -v t=$(( after - before )) -v hz="$hz" -v s="$idle" 'BEGIN {printf "%.2f", 100 * t / hz / s}') % (budget 1 %)"
}

# RUNS starts of a program, each ended once its pages are ready but the last, which stays up;
# prints every time, the best and the median.
measure_starts() {
  local exe=$1 name=$2 times=()
  for run in $(seq "$runs"); do
    launch "$exe"
    times+=("$ready_ms")
    if [ "$run" -lt "$runs" ]; then quit_app; fi
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "exec to three pages ready ($name): ${times[*]} ms; best $(head -1 <<< "$sorted") ms," \
    "median $(sed -n "$(( (runs + 1) / 2 ))p" <<< "$sorted") ms (budget 1200 ms; load $(cut -d' ' -f1-3 /proc/loadavg))"
}

measure_starts "$build/zoplin" "bundle pages"
sleep 3
print_pss "the bundle's pages"
print_idle_cpu
quit_app

measure_starts "$build/bench/zoplin_fixture_pages" "fixture pages"
sleep 3
print_pss "fixture pages"
quit_app
echo "every run ended with status 0"
