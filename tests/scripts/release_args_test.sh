#!/usr/bin/env bash
# scripts/release's argument errors, as one table: each ends with a status that is not 0 and a
# line that says what is wrong, before anything is configured, built or written. The script runs
# from a copy of the tree's scripts/ folder, where no build-release exists.
# Usage: release_args_test.sh <source dir>
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/tree/scripts"
cp "$src/scripts/release" "$work/tree/scripts/"
touch "$work/key.sec" "$work/plain"
mkdir "$work/not-a-build"
out="$work/out"

# arguments | what the message says
cases=(
  "|give --key SECRET_KEY_FILE"
  "--key|--key needs a value"
  "--key $work/key.sec --out|--out needs a value"
  "--frobnicate x|unknown argument: --frobnicate"
  "--key $work/key.sec|give --out DIR"
  "--out $out|give --key SECRET_KEY_FILE"
  "--key $work/missing.sec --out $out|no secret key file $work/missing.sec"
  "--key $work/key.sec --out $out --public-key $work/missing.pub|no public key file"
  "--key $work/key.sec --out $out --url http://zoplin.example|the update address must be https"
  "--key $work/key.sec --out $out --build $work/not-a-build|is no configured build"
  "--key $work/key.sec --out $out --program $work/plain|no program $work/plain"
  "--key $work/key.sec --out $out|give --public-key (PUBLIC_KEY= for make release) once"
)
for case in "${cases[@]}"; do
  args="${case%%|*}"
  said="${case#*|}"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  if bash "$work/tree/scripts/release" $args >"$work/stdout" 2>"$work/stderr"; then
    fail "[$args] was accepted"
  fi
  head -n 1 "$work/stderr" | grep -q "^release: .*$(printf '%s' "$said" | sed 's/[][\\.*^$]/\\&/g')" ||
    fail "[$args] said: $(cat "$work/stderr")"
  [[ ! -e "$out" && ! -e "$work/tree/build-release" ]] || fail "[$args] wrote before refusing"
done

# make release without KEY says so before the bootstrap.
if make -s -C "$src" release KEY= >/dev/null 2>"$work/stderr"; then fail "make release ran"; fi
grep -q "give KEY=" "$work/stderr" || fail "make release: $(cat "$work/stderr")"
echo "release arguments: ok"
