#!/usr/bin/env bash
# The pages' size budgets: the JavaScript the overlay page loads (its entry and the chunks it
# preloads) and the shared stylesheet, each gzipped; budgets 60 KB and 15 KB.
# Usage: bench/pages_bench.sh [BUILD_DIR] (default build-release; its pages/ directory).
set -euo pipefail
build=${1:-build-release}
pages="$build/pages"
[ -f "$pages/overlay.html" ] || { echo "no bundle in $pages: build first"; exit 1; }
gz() { local n=0; for f in "$@"; do n=$(( n + $(gzip -9c "$pages/$f" | wc -c) )); done; echo "$n"; }
js=$(grep -oE '(src|href)="\./assets/[^"]+\.js"' "$pages/overlay.html" | sed -E 's/.*"\.\/(.*)"/\1/')
css=$(grep -oE 'href="\./assets/[^"]+\.css"' "$pages/overlay.html" | sed -E 's/.*"\.\/(.*)"/\1/')
# shellcheck disable=SC2086 # the lists are file names without blanks
js_bytes=$(gz $js)
# shellcheck disable=SC2086
css_bytes=$(gz $css)
awk -v j="$js_bytes" -v c="$css_bytes" 'BEGIN {
  printf "overlay page JavaScript, gzip: %.1f KB (budget 60 KB)\n", j / 1024
  printf "stylesheet, gzip: %.1f KB (budget 15 KB)\n", c / 1024 }'
