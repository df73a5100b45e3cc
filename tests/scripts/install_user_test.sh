#!/usr/bin/env bash
# scripts/install-user against a temporary HOME: the version tree, the relative `current` link,
# the tray's pictures in the resource directory, a launcher entry that validates, is 0644 and
# runs the link; a repeat and a path that needs quoting are refused with the tree left as it was;
# a failed install leaves no staging behind.
# Usage: install_user_test.sh <source dir> <build dir>
set -euo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
version="$(head -n 1 "$src/VERSION")"

export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
"$src/scripts/install-user" "$build" >/dev/null
root="$HOME/.local/opt/zoplin"
entry="$XDG_DATA_HOME/applications/com.zoplin.app.desktop"
[[ "$(readlink "$root/current")" == "versions/$version" ]] || fail "current: $(readlink "$root/current")"
[[ -x "$root/current/bin/zoplin" ]] || fail "no program behind current"
[[ -f "$root/current/share/zoplin/zoplin-hook.sh" ]] || fail "no resources behind current"
[[ -f "$root/current/share/icons/hicolor/256x256/apps/com.zoplin.app.png" ]] || fail "no icon"
# The tray's pictures in the resource directory's icon folder, laid out as in the source tree (the
# program puts that folder on the icon theme's path; this install's share/icons is on none).
for picture in idle waiting ready; do
  cmp -s "$src/resources/icons/hicolor/symbolic/apps/zoplin-$picture-symbolic.svg" \
    "$root/current/share/zoplin/icons/hicolor/symbolic/apps/zoplin-$picture-symbolic.svg" ||
    fail "no tray picture $picture in the resource directory's icon folder"
done
[[ "$(stat -c %a "$entry")" == 644 ]] || fail "entry mode $(stat -c %a "$entry")"
grep -qx "Exec=\"$root/current/bin/zoplin\"" "$entry" || fail "Exec line: $(grep Exec= "$entry")"
grep -qx "StartupWMClass=com.zoplin.app" "$entry" || fail "window class lost"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
[[ -z "$(find "$root" "$XDG_DATA_HOME/applications" -maxdepth 1 -name '.*' ! -name . )" ]] ||
  fail "temporaries left: $(ls -A "$root" "$XDG_DATA_HOME/applications")"

# A second run of the same version is refused and changes nothing.
before="$(ls -lR "$root" "$entry")"
if "$src/scripts/install-user" "$build" 2>"$work/err"; then fail "a repeat was accepted"; fi
grep -q "exists: remove it or raise VERSION" "$work/err" || fail "repeat: $(cat "$work/err")"
[[ "$(ls -lR "$root" "$entry")" == "$before" ]] || fail "a refused repeat changed the tree"

# A home whose path the launcher could not quote plainly is refused before anything is written.
export HOME="$work/odd\$home"
mkdir -p "$HOME"
if "$src/scripts/install-user" "$build" 2>"$work/err"; then fail "an odd path was accepted"; fi
grep -q "needs quoting" "$work/err" || fail "odd path: $(cat "$work/err")"
[[ ! -e "$HOME/.local" ]] || fail "the odd home was written to"

# A build that cannot be installed leaves no version, no link and no staging.
export HOME="$work/broken"
mkdir -p "$HOME" "$work/fake-build"
printf '#!/bin/sh\n' >"$work/fake-build/zoplin"
chmod +x "$work/fake-build/zoplin"
if "$src/scripts/install-user" "$work/fake-build" 2>/dev/null; then fail "a broken build installed"; fi
[[ -z "$(ls -A "$HOME/.local/opt/zoplin")" || "$(ls -A "$HOME/.local/opt/zoplin")" == versions ]] ||
  fail "a failed install left: $(ls -A "$HOME/.local/opt/zoplin")"
[[ -z "$(ls -A "$HOME/.local/opt/zoplin/versions")" ]] || fail "a failed install left a version"

# A build without an update key says in one line that its install will not update itself.
export HOME="$work/keyless"
mkdir -p "$HOME"
"$src/scripts/install-user" "$build" >"$work/out"
if [[ -z "$(sed -n 's/^ZOPLIN_UPDATE_PUBLIC_KEY:[A-Z]*=//p' "$build/CMakeCache.txt")" ]]; then
  grep -q "^install-user: this install will not update itself: its program has no update key" \
    "$work/out" || fail "a keyless install said: $(cat "$work/out")"
fi

# A downloaded release: installed once its signature checks out with the key and names this
# version and platform; a changed byte, another key or another platform's archive is refused with
# nothing installed.
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.sec" >/dev/null
platform="linux-$(uname -m)-tar"
tree="$work/tree"
cmake --install "$build" --prefix "$tree" >/dev/null
printf '#!/bin/sh\necho 7.0.0\n' >"$tree/bin/zoplin"
pack() { # pack NAME VERSION PLATFORM
  tar -C "$tree" -czf "$work/$1" .
  minisign -S -s "$work/key.sec" -m "$work/$1" -t "version:$2 platform:$3" >/dev/null
}
pack good.tar.gz 7.0.0 "$platform"
pack foreign.tar.gz 7.0.0 linux-elsewhere-tar
pack liar.tar.gz 7.1.0 "$platform"
cp "$work/good.tar.gz" "$work/changed.tar.gz"
cp "$work/good.tar.gz.minisig" "$work/changed.tar.gz.minisig"
printf 'x' >>"$work/changed.tar.gz"
export HOME="$work/archive-home"
mkdir -p "$HOME"
for refused in "changed.tar.gz|$work/key.pub|does not verify" \
  "good.tar.gz|$work/other.pub|does not verify" \
  "foreign.tar.gz|$work/key.pub|not $platform" \
  "liar.tar.gz|$work/key.pub|not the signed 7.1.0"; do
  IFS='|' read -r file key said <<<"$refused"
  if "$src/scripts/install-user" --archive "$work/$file" --public-key "$key" 2>"$work/err"; then
    fail "$file with $key was installed"
  fi
  grep -qF -- "$said" "$work/err" || fail "$file: $(cat "$work/err")"
  [[ ! -e "$HOME/.local/opt/zoplin/current" ]] || fail "$file left a current link"
done
"$src/scripts/install-user" --archive "$work/good.tar.gz" --public-key "$work/key.pub" >"$work/out"
root="$HOME/.local/opt/zoplin"
[[ "$(readlink "$root/current")" == versions/7.0.0 ]] || fail "archive: current $(readlink "$root/current")"
[[ "$("$root/current/bin/zoplin")" == 7.0.0 ]] || fail "archive: not the archive's program"
! grep -q "will not update" "$work/out" || fail "a release install said it will not update"
echo "install-user: ok"
