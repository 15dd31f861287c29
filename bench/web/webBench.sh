#!/usr/bin/env bash
# Usage: bench/web/webBench.sh [--renderer NAME] [--runs N] [SECONDS]
#
# The page against the native window, and the page's half-float buffers
# against its 32-bit ones, on the same machine, in runs that alternate: each
# run measures the frames a second of the piece in its window on Mesa's
# software renderer (build/bench/app/app_bench --window SECONDS, under
# tests/xsession.sh), then of the page in headless chromium after the click
# on 32-bit float buffers, then on half floats (?buffers=half; each
# tests/web/webTest.mjs bench: 10 s). Prints every run, then the medians and
# the ratios of the medians: page / window and half / 32-bit. Needs build/
# (scripts/build.sh) and out/web/ (scripts/build-web.sh). Prints numbers,
# never a verdict. SECONDS: each window run (default 20).
#
# Options:
#   --renderer NAME  chromium's renderer: gl-egl (default: ANGLE over Mesa's
#                    llvmpipe, the renderer of the window) or swiftshader
#   --runs N         the alternating runs, 1 to 20 (default 3)
#   -h, --help       this text
#
# Exit codes: 0 measured; 1 a run failed; 2 a wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
seconds=20
renderer=gl-egl
runs=3
usage() { scriptUsageError webBench bench/web/webBench.sh "$1"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) scriptHelp; exit 0 ;;
    --renderer)
      [[ $# -ge 2 ]] || usage "--renderer needs a value"
      [[ "$2" == gl-egl || "$2" == swiftshader ]] || usage "--renderer takes gl-egl or swiftshader, not '$2'"
      renderer="$2"; shift ;;
    --runs)
      [[ $# -ge 2 ]] || usage "--runs needs a value"
      [[ "$2" =~ ^[1-9][0-9]*$ && "$2" -le 20 ]] || usage "--runs takes a whole number from 1 to 20, not '$2'"
      runs="$2"; shift ;;
    -*) usage "unknown option '$1'" ;;
    *) [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage "SECONDS must be a whole number, not '$1'"
       seconds="$1" ;;
  esac
  shift
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

windowRates=() fullRates=() halfRates=()
for run in $(seq "$runs"); do
  native=$(cd "$root/bin" && "$root/tests/xsession.sh" "$root/build/bench/app/app_bench" --window "$seconds")
  windowRate=$(sed -nE 's/.*frames per second reached +([0-9.]+).*/\1/p' <<<"$native" | head -1)
  full=$("$root/tests/web/webTest.mjs" bench --renderer "$renderer" --site "$root/out/web")
  half=$("$root/tests/web/webTest.mjs" bench --renderer "$renderer" --buffers half --site "$root/out/web")
  fullRate=$(grep -oE '^page: [0-9.]+' <<<"$full" | grep -oE '[0-9.]+$')
  halfRate=$(grep -oE '^page: [0-9.]+' <<<"$half" | grep -oE '[0-9.]+$')
  if [[ -z "$windowRate" || -z "$fullRate" || -z "$halfRate" ]]; then
    echo "webBench: run $run gave no rate: $native / $full / $half" >&2
    exit 1
  fi
  echo "run $run: window $windowRate, page $fullRate (32-bit), page $halfRate (half) frames a second"
  echo "  $full"
  windowRates+=("$windowRate") fullRates+=("$fullRate") halfRates+=("$halfRate")
done
window=$(printf '%s\n' "${windowRates[@]}" | median)
full=$(printf '%s\n' "${fullRates[@]}" | median)
half=$(printf '%s\n' "${halfRates[@]}" | median)
echo "medians of $runs runs on $renderer: window $window, page $full (32-bit), page $half (half) frames a second"
echo "page / window: $(ratio "$full" "$window")"
echo "half / 32-bit: $(ratio "$half" "$full")"
