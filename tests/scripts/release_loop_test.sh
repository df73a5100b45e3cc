#!/usr/bin/env bash
# One whole release loop on loopback: a key pair of the test's own, the program linked with its
# public key at two versions (only the identity object is compiled again), both released with
# scripts/release, zoplin-service serving the newer one over TLS with a CA of the test's own, and
# the older one, a per-user install in a temporary HOME run headless, finding, verifying and
# installing the newer one and restarting into it; the newer one then refuses the older release,
# signed anew with the same key.
# Usage: release_loop_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
# In a network namespace of its own where the system allows one: the program's daemon port is then
# free whatever else runs on the machine, and nothing but loopback is there to reach.
if [[ -z "${ZOPLIN_RELEASE_LOOP_NETNS:-}" ]] && command -v ip >/dev/null &&
  unshare -rn true 2>/dev/null; then
  export ZOPLIN_RELEASE_LOOP_NETNS=1
  exec unshare -rn bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
src="$1"
build="$2"
old=1.0.0
new=1.1.0
work="$(mktemp -d)"
service_pid="" program_pid=""
cleanup() {
  for pid in $program_pid $service_pid; do kill "$pid" 2>/dev/null || true; done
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
program_at() {
  mkdir -p "$build/e2e"
  cat >"$build/e2e/identity.cpp" <<EOF
#include "context/build_config.hpp"
namespace zoplin::build {
const char* const kVersion = "$1";
const char* const kUpdatePublicKey = R"zoplinkey($(cat "$work/key.pub"))zoplinkey";
}
EOF
  cmake --build "$build" --target zoplin_e2e >"$work/build.log" || fail "building $1 failed"
  cp "$build/e2e/zoplin" "$work/zoplin-$1"
  [[ "$("$work/zoplin-$1" --version)" == "$1" ]] || fail "the program built as $1 says otherwise"
}
program_at "$old"
program_at "$new"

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
mkdir -p "$root/versions/$old"
tar -xzf "$work/old-release/zoplin-$old-$platform.tar.gz" -C "$root/versions/$old"
ln -s "versions/$old" "$root/current"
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
