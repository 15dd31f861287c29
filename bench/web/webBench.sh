#!/usr/bin/env bash
# Usage: bench/web/webBench.sh [SECONDS]
#
# The page against the native window, in one run on the same machine: the
# frames a second of the piece in its window on Mesa's software renderer
# (build/bench/app/app_bench --window SECONDS, under tests/xsession.sh),
# then of the page in headless chromium on its software renderer after the
# click (tests/web/webTest.mjs bench: 10 s), with the page's bytes and the
# time from load to its first frame, and the ratio of the two rates. Needs
# build/ (scripts/build.sh) and out/web/ (scripts/build-web.sh). Prints
# numbers, never a verdict. SECONDS: the window's run (default 20).
#
# Options:
#   -h, --help  this text
#
# Exit codes: 0 measured; 1 a run failed; 2 a wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
seconds=20
for arg in "$@"; do
  case "$arg" in
    -h|--help) scriptHelp; exit 0 ;;
    -*) scriptUsageError webBench bench/web/webBench.sh "unknown option '$arg'" ;;
    *) [[ "$arg" =~ ^[1-9][0-9]*$ ]] || scriptUsageError webBench bench/web/webBench.sh "SECONDS must be a whole number, not '$arg'"
       seconds="$arg" ;;
  esac
done
native=$(cd "$root/bin" && "$root/tests/xsession.sh" "$root/build/bench/app/app_bench" --window "$seconds")
echo "$native"
page=$("$root/tests/web/webTest.mjs" bench --site "$root/out/web")
echo "$page"
nativeRate=$(sed -nE 's/.*frames per second reached +([0-9.]+).*/\1/p' <<<"$native" | head -1)
pageRate=$(grep -oE '^page: [0-9.]+' <<<"$page" | grep -oE '[0-9.]+$')
if [[ -n "$nativeRate" && -n "$pageRate" ]]; then
  echo "page / window: $(awk -v p="$pageRate" -v n="$nativeRate" 'BEGIN { printf "%.2f", p / n }')"
fi
