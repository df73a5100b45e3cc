#!/usr/bin/env bash
# The desktop's budgets on a private Xvfb with openbox and xcompmgr: time from exec until the three
# pages ran their first script and reported ready, the PSS of every process of the program (UI,
# web, network), and its CPU while idle.
# Usage: bench/desktop_bench.sh [BUILD_DIR] (default build-release); IDLE_SECONDS (default 60).
set -euo pipefail
build=${1:-build-release}
idle=${IDLE_SECONDS:-60}
exe="$(cd "$build" && pwd)/zoplin"
# shellcheck source=bench/lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" ZOPLIN_TEST_KEYCHAIN=1

start=$(now_ms)
"$exe" > "$work/log" 2>&1 &
app=$!
pids=("$app" "${pids[@]}")
until [ "$(grep -c 'ready$' "$work/log" || true)" -ge 3 ]; do
  if [ $(( $(now_ms) - start )) -gt 20000 ]; then echo "pages not ready after 20 s"; cat "$work/log"; exit 1; fi
  sleep 0.01
done
echo "exec to three pages ready: $(( $(now_ms) - start )) ms (budget 1200 ms)"
sleep 3

family() {  # the program's process and all its descendants
  local todo=("$1") all=()
  while [ ${#todo[@]} -gt 0 ]; do
    local p=${todo[0]}; todo=("${todo[@]:1}"); all+=("$p")
    for c in $(pgrep -P "$p" || true); do todo+=("$c"); done
  done
  echo "${all[@]}"
}
pss=0
for p in $(family "$app"); do
  kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
  printf '  %-22s %7d kB\n' "$(cat /proc/$p/comm)" "$kb"
  pss=$(( pss + kb ))
done
echo "PSS of all processes: $(( pss / 1024 )) MB (budget 300 MB)"

ticks() {
  local sum=0
  for p in $(family "$app"); do
    sum=$(( sum + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) ))
  done
  echo "$sum"
}
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$idle"
after=$(ticks)
echo "idle CPU over ${idle} s: $(awk -v t=$(( after - before )) -v hz="$hz" -v s="$idle" 'BEGIN {printf "%.2f", 100 * t / hz / s}') % (budget 1 %)"
kill -TERM "$app"
wait "$app" && echo "ended with status 0"
