#!/usr/bin/env bash
# The desktop's budgets on a private Xvfb with openbox and xcompmgr, with the pages the program
# ships: time from exec until the three pages ran their first script and reported ready (each
# start a first run, so onboarding shows); the PSS and private memory of every process of the
# program (UI, web, network, sandbox) and their sums 10 s after a later start (onboarding done,
# no window shown) and at idle after a day's use (a dozen cards shown and closed, the panel opened
# once and closed, then IDLE_SECONDS without use); the time from each wait's start to its card on
# screen, from the open request to the panel painted, and the CPU while idle. Then the same start
# with a fixture page in each window that only reports ready (bench/zoplin_fixture_pages).
# Usage: bench/desktop_bench.sh [BUILD_DIR] [BEFORE_EXE] (default build-release). BEFORE_EXE,
# another build of the program (say of the branch point), goes through the same day in the same
# run, and its figures are printed beside this build's. RUNS starts of each program (default 5),
# IDLE_SECONDS (default 60).
# The daemon listens on the machine's port 4242: nothing else may hold it meanwhile.
set -euo pipefail
build=${1:-build-release}
before=${2:-}
runs=${RUNS:-5}
idle=${IDLE_SECONDS:-60}
cards=12
build=$(cd "$build" && pwd)
[ -z "$before" ] || before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
# shellcheck source=bench/lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
export ZOPLIN_TEST_KEYCHAIN=1
panel_title="Zoplin — Settings"

# A fresh HOME for the next start; sets home and log.
fresh_home() {
  home=$(mktemp -d "$work/run.XXXXXX")
  export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
  # The web service on a closed loopback port: the refills and the launch notice stay on this
  # machine.
  export ZOPLIN_SERVICE_URL=http://127.0.0.1:9
  mkdir -p "$HOME"
  log="$home/log"
}

# Starts a program in the current HOME and waits until its pages reported ready (three, or the
# count given: onboarding's page is loaded only when its window is shown); sets app, started (ms)
# and ready_ms.
launch() {
  local exe=$1 count=${2:-3} seen
  seen=$(grep -c 'ready$' "$log" 2> /dev/null || true)
  started=$(now_ms)
  "$exe" >> "$log" 2>&1 &
  app=$!
  pids=("$app" "${pids[@]}")
  until [ "$(grep -c 'ready$' "$log" || true)" -ge $(( ${seen:-0} + count )) ]; do
    if [ $(( $(now_ms) - started )) -gt 20000 ]; then echo "pages not ready after 20 s"; cat "$log"; exit 1; fi
    sleep 0.005
  done
  ready_ms=$(( $(now_ms) - started ))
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
# private memory (what the program alone holds) is printed beside it. Prints each process and
# sets pss_mb and private_mb to the sums.
print_memory() {
  local pss=0 own=0 kb mine
  for p in $(family "$app"); do
    read -r kb mine < <(awk '/^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print p + 0, u + 0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null || echo 0 0)
    printf '  %-22s %7d kB PSS %7d kB private\n' "$(cat "/proc/$p/comm" 2>/dev/null || echo gone)" "$kb" "$mine"
    pss=$(( pss + kb )) own=$(( own + mine ))
  done
  pss_mb=$(( pss / 1024 )) private_mb=$(( own / 1024 ))
  echo "memory of all processes, $1: ${pss_mb} MB PSS (budget 300 MB), ${private_mb} MB private" \
    "(budget 200 MB; load $(cut -d' ' -f1-3 /proc/loadavg))"
}

ticks() {
  local sum=0
  for p in $(family "$app"); do
    sum=$(( sum + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) ))
  done
  echo "$sum"
}

# Sleeps `idle` seconds and sets idle_cpu to the program's CPU over them, in per cent of one core.
measure_idle_cpu() {
  local before_ticks after_ticks
  before_ticks=$(ticks)
  sleep "$idle"
  after_ticks=$(ticks)
  idle_cpu=$(awk -v t=$(( after_ticks - before_ticks )) -v hz="$(getconf CLK_TCK)" -v s="$idle" \
    'BEGIN {printf "%.2f", 100 * t / hz / s}')
}

# RUNS first starts of a program, each ended once its pages are ready but the last, which stays
# up; prints every time, the best and the median.
measure_starts() {
  local exe=$1 name=$2 times=()
  for run in $(seq "$runs"); do
    fresh_home
    launch "$exe"
    times+=("$ready_ms")
    if [ "$run" -lt "$runs" ]; then quit_app; fi
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "exec to three pages ready ($name): ${times[*]} ms; best $(head -1 <<< "$sorted") ms," \
    "median $(sed -n "$(( (runs + 1) / 2 ))p" <<< "$sorted") ms (budget 1200 ms; load $(cut -d' ' -f1-3 /proc/loadavg))"
}

post() {  # a hook's POST to the running daemon: path, session
  curl -fs -m 5 --noproxy '*' -o /dev/null -H "x-zoplin-token: $(cat "$HOME/.zoplin/daemon_token")" \
    -H 'Content-Type: application/json' --data-binary "{\"session_id\":\"$2\",\"cwd\":\"/home/me/proj\"}" \
    "http://127.0.0.1:4242/$1?ppid=1"
}

visible_windows() { xdotool search --onlyvisible --pid "$app" 2> /dev/null || true; }

# Waits until a window of the program is on screen (none: until none is); fails after 10 s.
await_window() {
  local t0
  t0=$(now_ms)
  while { [ "$1" = shown ] && [ -z "$(visible_windows)" ]; } || { [ "$1" = gone ] && [ -n "$(visible_windows)" ]; }; do
    if [ $(( $(now_ms) - t0 )) -gt 10000 ]; then echo "no window $1 after 10 s"; tail -20 "$log"; exit 1; fi
    sleep 0.01
  done
}

# One wait of an agent with its card: start, the card on screen, the agent's end, the user's close
# (the card's ✕ at the overlay's top right: the overlay sits in the top-right corner, so its strips
# go below the card). Appends the time from the start to the card on screen to `card_ms`.
one_card() {
  local t0 id x y w
  t0=$(now_ms)
  post wait/start "bench-$1"
  await_window shown
  card_ms+=($(( $(now_ms) - t0 )))
  sleep 1
  post wait/end "bench-$1"
  sleep 0.3
  id=$(visible_windows | head -1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  w=$WIDTH x=$X y=$Y
  xdotool mousemove $(( x + w - 24 )) $(( y + 22 )) click 1
  await_window gone
}

# The panel opened as the tray does it, from the request until its page is painted (the window on
# screen with its text drawn), left open for a while, then closed with its window's close button.
# Sets panel_ms.
open_and_close_panel() {
  local t0 id="" colours=0
  t0=$(now_ms)
  kill -USR2 "$app"
  while [ "$colours" -lt 16 ]; do
    if [ $(( $(now_ms) - t0 )) -gt 10000 ]; then echo "panel not painted after 10 s"; tail -20 "$log"; exit 1; fi
    sleep 0.01
    id=$(xdotool search --onlyvisible --name "$panel_title" 2> /dev/null | head -1 || true)
    [ -n "$id" ] || continue
    colours=$(import -window "$id" png:- 2> /dev/null | identify -format '%k' - 2> /dev/null || echo 0)
  done
  panel_ms=$(( $(now_ms) - t0 ))
  sleep 3
  xdotool windowactivate --sync "$id" key alt+F4
  await_window gone
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# A program through one day: a first start that creates the store, then a later start with
# onboarding done and the overlay in the top-right corner, showing its cards at once. Prints
# every figure and keeps the sums for the side-by-side lines (in the arrays named by $2).
day_of_use() {
  local exe=$1 name=$2 db
  fresh_home
  launch "$exe"
  quit_app
  db="$XDG_DATA_HOME/com.zoplin.app/zoplin.db"
  python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for key, value in (("onboarding_done", "true"), ("trigger_delay_sec", "0"),
                   ("overlay_position", '"top_right"')):
    db.execute("UPDATE settings SET value = ?1 WHERE key = ?2", (value, key))
db.commit()
PY
  launch "$exe" 2
  sleep "$(awk -v t=$(( $(now_ms) - started )) 'BEGIN {s = 10 - t / 1000; print (s > 0 ? s : 0)}')"
  if grep -q 'daemon failed' "$log"; then echo "the daemon did not listen:"; grep 'daemon failed' "$log"; exit 1; fi
  echo "== $name, 10 s after a later start"
  print_memory "settled ($name)"
  settled+=("$pss_mb MB PSS, $private_mb MB private")
  card_ms=()
  for i in $(seq "$cards"); do one_card "$i"; done
  open_and_close_panel
  measure_idle_cpu
  echo "== $name, idle ${idle} s after $cards cards and the panel opened and closed"
  print_memory "after a day's use ($name)"
  day+=("$pss_mb MB PSS, $private_mb MB private")
  echo "wait start to card on screen ($name): ${card_ms[*]} ms; median $(median "${card_ms[@]}") ms"
  echo "panel from the open request to painted ($name): $panel_ms ms (budget 1000 ms)"
  echo "idle CPU over ${idle} s ($name): $idle_cpu % (budget 1 %)"
  first_card+=("$(median "${card_ms[@]}") ms") panel+=("$panel_ms ms") cpu+=("$idle_cpu %")
  quit_app
}

measure_starts "$build/zoplin" "bundle pages"
quit_app
settled=() day=() first_card=() panel=() cpu=()
day_of_use "$build/zoplin" "this build"
if [ -n "$before" ]; then
  day_of_use "$before" "before"
  echo "== before → this build, one run"
  echo "  settled, 10 s after a later start: ${settled[1]} → ${settled[0]}"
  echo "  idle after a day's use:            ${day[1]} → ${day[0]}"
  echo "  wait start to card on screen:      ${first_card[1]} → ${first_card[0]}"
  echo "  panel from open request to painted: ${panel[1]} → ${panel[0]}"
  echo "  idle CPU:                          ${cpu[1]} → ${cpu[0]}"
fi

measure_starts "$build/bench/zoplin_fixture_pages" "fixture pages"
sleep 3
echo "== fixture pages, 3 s after the start"
print_memory "fixture pages"
quit_app
echo "every run ended with status 0"
