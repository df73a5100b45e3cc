#!/usr/bin/env bash
# One whole release loop on loopback: a key pair of the test's own, the program linked with its
# public key at two versions (only the identity object is compiled again), both released with
# scripts/release, zoplin-service serving the newer one over TLS with a CA of the test's own, and
# the older one, a per-user install in a temporary HOME run headless, finding, verifying and
# installing the newer one and restarting into it; the newer one then refuses the older release,
# signed anew with the same key. Then a table of releases that pass the install's checks, each
# installed and restarted into by the older version: a broken one ends with `current` back on the
# older version and its /health answering, started again by the watcher the restart left (not by
# the test); a good one whose daemon port another program holds is kept.
# Usage: release_loop_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
# In a network namespace of its own where the system allows one: the program's daemon port is then
# free whatever else runs on the machine, and nothing but loopback is there to reach. And in a
# mount namespace with a directory of X sockets of its own, its X server without a lock file: an
# X server outside, which cannot see the abstract socket of one in another network namespace,
# would take the same display number, remove the loop's socket file (the only way in for the
# sandboxed web process) and then stop on the loop's lock file. So isolated, the loop runs beside
# the desktop tests (CMakeLists.txt asks the system the same question).
if [[ -z "${ZOPLIN_RELEASE_LOOP_NETNS:-}" ]] && command -v ip >/dev/null &&
  unshare -rnm true 2>/dev/null; then
  export ZOPLIN_RELEASE_LOOP_NETNS=1
  # shellcheck disable=SC2016  # expanded by the inner shell
  exec unshare -rnm bash -c 'ip link set lo up && mkdir -p -m 1777 /tmp/.X11-unix &&
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec bash "$0" "$@"' "$0" "$@"
fi
xvfb_lock=()
[[ -z "${ZOPLIN_RELEASE_LOOP_NETNS:-}" ]] || xvfb_lock=(-nolock)
src="$1"
build="$2"
old=1.0.0
new=1.1.0
work="$(mktemp -d)"
service_pid="" program_pid="" holder_pid="" xvfb_pid=""
# Ends the processes that run a program of the test's install (the watcher starts some that the
# test never did) and waits for them.
stop_install() {
  local deadline=$(($(date +%s) + 20)) found
  while :; do
    found=""
    for proc in /proc/[0-9]*; do
      [[ "$(readlink "$proc/exe" 2>/dev/null)" == "$work/home/"* ]] || continue
      found=1
      kill "${proc#/proc/}" 2>/dev/null || true
    done
    [[ -n "$found" && $(date +%s) -lt $deadline ]] || break
    sleep 0.2
  done
}
cleanup() {
  stop_install
  for pid in $program_pid $service_pid $holder_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "release loop: $*" >&2
  for log in "$work"/*.log; do [[ -f "$log" ]] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }; done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [[ $(date +%s) -lt $limit ]] || return 1
    sleep 0.2
  done
}

# The key pair, without a password, and the two programs with its public key.
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
# program_at VERSION [C++ code compiled in beside the identity]
program_at() {
  mkdir -p "$build/e2e"
  cat >"$build/e2e/identity.cpp" <<EOF
#include "context/build_config.hpp"
namespace zoplin::build {
const char* const kVersion = "$1";
const char* const kUpdatePublicKey = R"zoplinkey($(cat "$work/key.pub"))zoplinkey";
}
${2:-}
EOF
  cmake --build "$build" --target zoplin_e2e >"$work/build.log" || fail "building $1 failed"
  cp "$build/e2e/zoplin" "$work/zoplin-$1"
  [[ "$("$work/zoplin-$1" --version)" == "$1" ]] || fail "the program built as $1 says otherwise"
}
program_at "$old"
program_at "$new"
# The table's releases (the table is at the end): two programs that answer --version and nothing
# else, a real build that aborts 300 ms after it started, amid the toolkit's and WebKit's start-up,
# unless it was asked its version, and a good one.
crash_exit=1.2.0 crash_signal=1.3.0 crash_desktop=1.4.0 port_held=1.5.0
script_at() {
  printf '#!/bin/sh\n[ "$1" = --version ] && { echo %s; exit 0; }\n%s\n' "$1" "$2" >"$work/zoplin-$1"
  chmod +x "$work/zoplin-$1"
}
script_at "$crash_exit" "exit 1"
script_at "$crash_signal" 'kill -KILL $$'
program_at "$crash_desktop" '
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
__attribute__((constructor)) static void abort_soon(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) return;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::abort();
  }).detach();
}'
program_at "$port_held"

# The service's TLS identity, issued by a CA the program is told to trust.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zoplin test CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/tls.key" \
  -out "$work/tls.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/san.ext"
openssl x509 -req -in "$work/tls.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 2 -extfile "$work/san.ext" -out "$work/tls.pem" 2>/dev/null
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
url="https://127.0.0.1:$port"

# Both releases; the release output is checked as minisign itself reads it.
release() {
  bash "$src/scripts/release" --key "$work/key.sec" --public-key "$work/key.pub" --build "$build" \
    --url "$url" --program "$work/zoplin-$1" --out "$2" >>"$work/release.log" ||
    fail "scripts/release of $1 failed"
}
release "$old" "$work/old-release"
release "$new" "$work/updates"
# The older version signed anew, which the service offers once the newer one is installed.
release "$old" "$work/resigned"
platform="linux-$(uname -m)-tar"
archive="$work/updates/zoplin-$new-$platform.tar.gz"
comment="$(minisign -V -p "$work/key.pub" -m "$archive" -x "$archive.minisig" -Q)" ||
  fail "minisign -V refuses the release"
[[ "$comment" == "version:$new platform:$platform" ]] || fail "trusted comment: $comment"
python3 - "$work/updates/latest.json" "$new" "$platform" "$url/update/zoplin-$new-$platform.tar.gz" \
  "$archive.minisig" <<'EOF' || fail "latest.json does not name the release"
import base64, json, sys
path, version, platform, url, sig = sys.argv[1:]
m = json.load(open(path))
entry = m["platforms"][platform]
assert m["version"] == version and entry["url"] == url, m
assert base64.b64decode(entry["signature"]) == open(sig, "rb").read()
EOF

# The older version as the per-user install in a temporary HOME, its store primed so that the
# first-run window is not open (an open window counts as a busy user) and no feed is fetched.
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export ZOPLIN_TEST_KEYCHAIN=1 ZOPLIN_SERVICE_URL="$url" ZOPLIN_UPDATE_CA_FILE="$work/ca.pem"
# Anything but loopback ends at a closed port.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost
unset DISPLAY WAYLAND_DISPLAY
root="$HOME/.local/opt/zoplin"
# Installed as a user installs a downloaded release, its signature checked.
bash "$src/scripts/install-user" --archive "$work/old-release/zoplin-$old-$platform.tar.gz" \
  --public-key "$work/key.pub" >>"$work/release.log" || fail "install-user --archive failed"
[[ "$(readlink "$root/current")" == "versions/$old" ]] || fail "install-user did not link $old"
health() { curl -s --max-time 2 http://127.0.0.1:4242/health; }
logged() { grep -qF -- "$1" "$work/program.log"; }

"$root/current/bin/zoplin" --headless >"$work/program.log" 2>&1 &
program_pid=$!
wait_for 30 logged "daemon listening" || fail "the first start never listened"
kill -TERM "$program_pid"
wait "$program_pid" || fail "the first start did not end cleanly"
python3 - "$XDG_DATA_HOME/com.zoplin.app/zoplin.db" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for key in ("onboarding_done", "news_enabled"):
    value = "true" if key == "onboarding_done" else "false"
    db.execute("UPDATE settings SET value = ? WHERE key = ?", (value, key))
db.commit()
EOF
# The older version's install and store as the user left them, for each case of the table.
cp -a "$HOME" "$work/home-primed"

cat >"$work/service.toml" <<EOF
listen = "127.0.0.1:$port"
state = "$work/service.db"
[tls]
cert = "$work/tls.pem"
key = "$work/tls.key"
[upstream]
url = "http://127.0.0.1:9/v1/chat/completions"
api_key = "unused"
[updates]
dir = "$work/updates"
EOF
"$build/zoplin-service" --config "$work/service.toml" >"$work/service.log" 2>&1 &
service_pid=$!
served() { curl -sf --max-time 2 --cacert "$work/ca.pem" "$url/update/latest.json" >/dev/null; }
wait_for 30 served || fail "the service does not serve the updates"

# The older version finds, verifies and installs the newer one, then restarts into it when idle.
ZOPLIN_TEST_UPDATE_PACE=1 "$root/current/bin/zoplin" --headless >"$work/program.log" 2>&1 &
program_pid=$!
wait_for 60 logged "[zoplin][update] $new installed - will restart when idle" ||
  fail "$new was not installed"
[[ "$(readlink "$root/current")" == "versions/$new" ]] || fail "current does not name $new"
# From now on the service offers the older release again, before the restart (five idle looks
# a second apart) brings up the newer one, whose first check comes a second after its start.
cp "$work/resigned/zoplin-$old-$platform.tar.gz"* "$work/updates/"
cp "$work/resigned/latest.json" "$work/updates/.latest.json.tmp"
mv -f "$work/updates/.latest.json.tmp" "$work/updates/latest.json"
manifest_asks() { grep -c '"/update/latest.json"' "$work/service.log" || true; }
asked="$(manifest_asks)"
wait_for 60 logged "[zoplin][update] $new is up" || fail "$new never came up"
[[ "$(health)" == *"\"version\":\"$new\""* ]] || fail "/health does not answer as $new: $(health)"
kill -0 "$program_pid" || fail "the restart left the process"

# The newer one asks, is offered the older one and installs nothing.
wait_for 30 test "$(manifest_asks)" -gt "$asked" || fail "$new never asked for the manifest"
sleep 2
! logged "[zoplin][update] $old available" || fail "$new took the older release"
! logged "check failed" || fail "a check failed"
[[ "$(readlink "$root/current")" == "versions/$new" ]] || fail "current left $new"
[[ "$(health)" == *"\"version\":\"$new\""* ]] || fail "$new no longer answers"
echo "release loop: $old installed $new, restarted into it, and $new refused $old again"

# The table. The older version runs as the user left it and is offered the case's release.
publish() {
  rm -rf "$work/case-release"
  release "$1" "$work/case-release"
  for file in "$work/case-release"/*; do
    cp "$file" "$work/updates/.next"
    mv -f "$work/updates/.next" "$work/updates/${file##*/}"
  done
}
answers_as() { [[ "$(health)" == *"\"version\":\"$1\""* ]]; }
start_display() {
  [[ -z "$xvfb_pid" ]] || return 0
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp "${xvfb_lock[@]}" 9>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
}
# run_case NAME VERSION headless|desktop: the older version installs VERSION and restarts into it.
run_case() {
  local name="$1" version="$2" mode="$3" display=""
  stop_install
  wait "$program_pid" 2>/dev/null || true
  rm -rf "$HOME"
  cp -a "$work/home-primed" "$HOME"
  publish "$version"
  local args=(--headless)
  if [[ "$mode" == desktop ]]; then
    start_display
    display=":$(cat "$work/display")"
    args=()
  fi
  DISPLAY="$display" ZOPLIN_TEST_UPDATE_PACE=1 "$root/current/bin/zoplin" "${args[@]}" \
    >"$work/program.log" 2>&1 &
  program_pid=$!
  wait_for 90 logged "[zoplin][update] $version installed - will restart when idle" ||
    fail "$name: $version was not installed"
  wait_for 30 logged "idle - restarting into the new version" || fail "$name: no restart"
  restarted=$(date +%s)
}
# How the new run ended is read while it is a zombie; a parent that reaps it at once (as this
# shell does) leaves only "it ended before it was up".
rolled_back() {
  grep -F -- "[zoplin][update] $1 rolled back to $old: " "$work/program.log" | grep -qE -- "$2"
}
broken_case() {
  local name="$1" version="$2" mode="$3" why="$4"
  run_case "$name" "$version" "$mode"
  wait_for 60 rolled_back "$version" "($why|it ended) before it was up" ||
    fail "$name: $version was not rolled back"
  wait_for 60 answers_as "$old" || fail "$name: $old does not answer again: $(health)"
  local took=$(($(date +%s) - restarted))
  [[ $took -le 60 ]] || fail "$name: $old answered only $took s after the restart"
  [[ "$(readlink "$root/current")" == "versions/$old" ]] || fail "$name: current does not name $old"
  echo "release loop: $name: $version rolled back, $old answering $took s after the restart"
}
broken_case "exits 1 at start" "$crash_exit" headless "it exited with status 1"
broken_case "killed by a signal before it is up" "$crash_signal" headless \
  "it was killed by signal 9 \\(KILL\\)"
if command -v Xvfb >/dev/null || [[ -n "${CI:-}" ]]; then
  broken_case "aborts during desktop start-up" "$crash_desktop" desktop \
    "it was killed by signal 6 \\(ABRT\\)"
  # Its start was counted before the toolkit came up.
  grep -q '"starts":1' "$root/update-state.json" || fail "the aborted start was not counted"
else
  echo "release loop: no Xvfb, the desktop case is not run (scripts/bootstrap installs it)"
fi

# A good release while another program holds the daemon's port: kept, its daemon error shown.
stop_install
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 4242)); s.listen(); open(sys.argv[1], "w").close()
time.sleep(600)' "$work/held" &
holder_pid=$!
wait_for 10 test -e "$work/held" || fail "the port could not be held"
run_case "port 4242 held" "$port_held" headless
wait_for 60 logged "[zoplin][update] $port_held is up" || fail "port held: $port_held never came up"
logged "port 4242 is held by another program" || fail "port held: the daemon error is not shown"
! logged "rolled back" || fail "port held: $port_held was rolled back"
[[ "$(readlink "$root/current")" == "versions/$port_held" ]] || fail "port held: current left it"
echo "release loop: port 4242 held: $port_held confirmed and kept"
