#!/usr/bin/env bash
# Wall time of one Claude Code hook call: zoplin-hook.sh wait/start with a 2 KB document against
# the running daemon and against a closed port, beside a bare curl POST of the same body and the
# same call made by a Node fetch hook. Usage: bench/hook_roundtrip.sh <release build dir>
set -euo pipefail
build=${1:?usage: hook_roundtrip.sh <build dir>}
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib/daemon_port.sh
. "$here/bench/lib/daemon_port.sh"
runs=${HOOK_BENCH_RUNS:-40}
node_runs=${HOOK_BENCH_NODE_RUNS:-10}

work=$(mktemp -d)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home
mkdir -p "$HOME/.zoplin"
cp "$here/resources/zoplin-hook.sh" "$HOME/.zoplin/zoplin-hook.sh"
"$build/bench/hook_daemon_bench" --serve >"$work/daemon.out" 2>&1 &
daemon_pid=$!
port=$(daemon_port "$work/daemon.out")
[ -n "$port" ] || { echo "daemon did not start:"; cat "$work/daemon.out"; exit 1; }
token=$(cat "$HOME/.zoplin/daemon_token")

body=$work/body.json
{
  printf '{"session_id":"bench","cwd":"/home/me/proj","prompt":"'
  head -c 1990 /dev/zero | tr '\0' 'p'
  printf '"}'
} >"$body"

# Wall time in microseconds of running "$@" once with the body on standard input.
time_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" <"$body" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
median_ms() { sort -n "$1" | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'; }

hook_up() { ZOPLIN_PORT=$port dash "$HOME/.zoplin/zoplin-hook.sh" wait/start; }
# Zoplin down: a copy of the script beside the token but no socket.
mkdir -p "$work/down"
cp "$HOME/.zoplin/zoplin-hook.sh" "$HOME/.zoplin/daemon_token" "$work/down/"
hook_down() { ZOPLIN_PORT=9 dash "$work/down/zoplin-hook.sh" wait/start; }
bare_curl() {
  curl -s -o /dev/null --noproxy '*' -H "x-zoplin-token: $token" \
    -H 'Content-Type: application/json' --data-binary @- "http://127.0.0.1:$port/wait/start?ppid=1"
}
node_hook() {
  node -e '
    const body = require("fs").readFileSync(0);
    fetch(`http://127.0.0.1:${process.argv[1]}/wait/start?ppid=${process.ppid}`, {
      method: "POST", body, headers: {"x-zoplin-token": process.argv[2],
                                      "content-type": "application/json"}})
      .then(r => r.text(), () => {});' "$port" "$token"
}

# Warm the page cache and the daemon once.
hook_up <"$body" >/dev/null 2>&1 || true
bare_curl <"$body" >/dev/null 2>&1 || true

# The variants take turns, so a change in the machine's load touches them alike.
for i in $(seq "$runs"); do
  time_us bare_curl >>"$work/curl"
  time_us hook_up >>"$work/up"
  time_us hook_down >>"$work/down"
  if [ "$i" -le "$node_runs" ] && command -v node >/dev/null; then
    time_us node_hook >>"$work/node"
  fi
done
curl_ms=$(median_ms "$work/curl")
up_ms=$(median_ms "$work/up")
down_ms=$(median_ms "$work/down")
node_ms=nan
[ -s "$work/node" ] && node_ms=$(median_ms "$work/node")

echo "hook_roundtrip (2 KB body, medians of $runs runs; node $node_runs runs)"
echo "  bare curl POST           ${curl_ms} ms"
echo "  zoplin-hook.sh, app up   ${up_ms} ms"
echo "  zoplin-hook.sh, app down ${down_ms} ms"
echo "  node fetch hook          ${node_ms} ms"
awk -v c="$curl_ms" -v u="$up_ms" -v d="$down_ms" -v n="$node_ms" 'BEGIN {
  verdict["1"] = "ok"; verdict["0"] = "MISSED"
  printf "  script / curl  %.2fx (target <= 1.5x)  %s\n", u / c, verdict[(u <= 1.5 * c)]
  printf "  down / up      %.2fx (target <= 1x, 5%% noise) %s\n", d / u, verdict[(d <= u * 1.05)]
  if (n != "nan") printf "  node / script  %.1fx (target >= 5x)    %s\n", n / u, verdict[(n >= 5 * u)]
}'
