# Sourced by the desktop benchmarks: a private work directory `work`, the list `pids` of helper
# processes ended (with the directory removed) when the script exits, a private Xvfb with openbox
# and xcompmgr on DISPLAY, and now_ms.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
sleep 1
xcompmgr >/dev/null 2>&1 & pids+=($!)
sleep 0.5

now_ms() { date +%s%3N; }
