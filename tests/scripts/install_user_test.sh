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
echo "install-user: ok"
