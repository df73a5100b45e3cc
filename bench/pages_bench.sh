#!/usr/bin/env bash
# The pages' size budgets: the JavaScript each page loads (its entry and the chunks it preloads)
# and the shared stylesheet, each gzipped; budgets: overlay 60 KB, panel 90 KB, stylesheet 15 KB.
# Usage: bench/pages_bench.sh [BUILD_DIR] (default build-release; its pages/ directory).
set -euo pipefail
build=${1:-build-release}
pages="$build/pages"
[ -f "$pages/overlay.html" ] || { echo "no bundle in $pages: build first"; exit 1; }
gz() { local n=0; for f in "$@"; do n=$(( n + $(gzip -9c "$pages/$f" | wc -c) )); done; echo "$n"; }
# The files a page's document loads, of one kind (js or css).
loaded() { grep -oE "(src|href)=\"\./assets/[^\"]+\.$2\"" "$pages/$1.html" | sed -E 's/.*"\.\/(.*)"/\1/'; }
# shellcheck disable=SC2046 # the lists are file names without blanks
overlay=$(gz $(loaded overlay js))
# shellcheck disable=SC2046
panel=$(gz $(loaded panel js))
# shellcheck disable=SC2046
css=$(gz $(loaded overlay css))
awk -v o="$overlay" -v p="$panel" -v c="$css" 'BEGIN {
  printf "overlay page JavaScript, gzip: %.1f KB (budget 60 KB)\n", o / 1024
  printf "panel page JavaScript, gzip: %.1f KB (budget 90 KB)\n", p / 1024
  printf "stylesheet, gzip: %.1f KB (budget 15 KB)\n", c / 1024 }'
