#!/usr/bin/env bash
# Start-up and Quit budgets on a private Xvfb with openbox, xcompmgr and a trayer tray: from exec
# until the daemon answers /health (the tray icon is put up earlier in the same sequence), from
# exec of a first run until the onboarding window is on screen, and from SIGTERM (what Quit does)
# to the process's exit while a generation request and the launch notice are held unanswered by
# a service that never replies. Runs RUNS times and prints each figure and the worst.
# Usage: bench/startup_bench.sh [BUILD_DIR] (default build-release); RUNS (default 5).
# The daemon listens on the machine's port 4242: nothing else may hold it meanwhile.
set -euo pipefail
build=${1:-build-release}
runs=${RUNS:-5}
exe="$(cd "$build" && pwd)/zoplin"
# shellcheck source=bench/lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
trayer --edge top --align right --width 10 >/dev/null 2>&1 & pids+=($!)
sleep 0.5

# A service that takes every connection and never answers.
python3 - "$work/service-port" <<'PY' &
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    c, _ = s.accept(); held.append(c)
PY
pids+=($!)
for _ in $(seq 100); do [ -s "$work/service-port" ] && break; sleep 0.05; done
export ZOPLIN_SERVICE_URL="http://127.0.0.1:$(cat "$work/service-port")" ZOPLIN_TEST_KEYCHAIN=1

# Starts the program in the current HOME; sets app and start.
launch() {
  start=$(now_ms)
  "$exe" >> "$home/log" 2>&1 &
  app=$!
  pids=("$app" "${pids[@]}")
}

# Sends SIGTERM to the program and sets quit to the time until it exited.
quit_app() {
  quit_start=$(now_ms)
  kill -TERM "$app"
  status=0
  wait "$app" || status=$?
  quit=$(( $(now_ms) - quit_start ))
}

worst_health=0 worst_first_health=0 worst_onboarding=0 worst_quit=0
for run in $(seq "$runs"); do
  home="$work/run$run"
  mkdir -p "$home/home"
  export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
  # First start: a fresh data directory, so onboarding is shown.
  launch
  first_health="" onboarding=""
  while [ -z "$first_health" ] || [ -z "$onboarding" ]; do
    if [ $(( $(now_ms) - start )) -gt 20000 ]; then echo "not up after 20 s"; cat "$home/log"; exit 1; fi
    if [ -z "$first_health" ] && curl -fs -m 1 http://127.0.0.1:4242/health >/dev/null 2>&1; then
      first_health=$(( $(now_ms) - start ))
    fi
    if [ -z "$onboarding" ] && xdotool search --onlyvisible --name "Welcome to Zoplin" >/dev/null 2>&1; then
      onboarding=$(( $(now_ms) - start ))
    fi
    sleep 0.01
  done
  # Wait until the held requests are out: the refills and the launch notice connect at once.
  for _ in $(seq 200); do
    [ "$(ss -tn state established "( dport = :$(cat "$work/service-port") )" | tail -n +2 | wc -l)" -ge 1 ] && break
    sleep 0.01
  done
  quit_app
  first_quit=$quit first_status=$status
  # A later start: the store exists, as on every start but the first.
  launch
  health=""
  while [ -z "$health" ]; do
    if [ $(( $(now_ms) - start )) -gt 20000 ]; then echo "not up after 20 s"; cat "$home/log"; exit 1; fi
    if curl -fs -m 1 http://127.0.0.1:4242/health >/dev/null 2>&1; then health=$(( $(now_ms) - start )); fi
    sleep 0.01
  done
  quit_app
  echo "run $run: /health ${health} ms (first start ${first_health} ms), onboarding ${onboarding} ms, quit ${first_quit} ms (status $first_status)"
  (( health > worst_health )) && worst_health=$health
  (( first_health > worst_first_health )) && worst_first_health=$first_health
  (( onboarding > worst_onboarding )) && worst_onboarding=$onboarding
  (( first_quit > worst_quit )) && worst_quit=$first_quit
done
echo "exec to tray icon and daemon answering /health: worst ${worst_health} ms (budget 1000 ms)"
echo "the same on a first start (store created, starter decks written): worst ${worst_first_health} ms"
echo "first run to the onboarding window visible: worst ${worst_onboarding} ms (budget 1500 ms)"
echo "Quit to process exit with requests in flight: worst ${worst_quit} ms (budget 2000 ms)"
