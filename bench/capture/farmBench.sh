#!/usr/bin/env bash
# Usage: bench/capture/farmBench.sh [FROM [TO]]
#
# One capture with llvmpipe's default threads against render-farm with 5
# chunks at once, each with LP_NUM_THREADS=3, the join and the music
# included, over the same frames from FROM to TO seconds (default 30 to
# 35: 300 frames at 60 fps), timed from start to finished file. Renders
# headless: needs no display. Writes nothing but a scratch folder that goes
# when it ends.
#
# Options:
#   -h, --help  this text
#
# Environment: LP_NUM_THREADS is set by the benchmark itself for each side.
#
# Exit codes: 0 measured; 1 a capture or the farm failed, or their videos
# differ in frame count; 2 a wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
for arg in "$@"; do
  case "$arg" in
    -h|--help) scriptHelp; exit 0 ;;
  esac
done
if (( $# > 2 )); then
  scriptUsageError farmBench bench/capture/farmBench.sh "expected at most two times, FROM and TO"
fi
for arg in "$@"; do
  [[ "$arg" =~ ^[0-9]+(\.[0-9]+)?s?$ ]] ||
    scriptUsageError farmBench bench/capture/farmBench.sh "'$arg' is not a time in seconds, as 30 or 12.5s"
done
from="${1:-30}" to="${2:-35}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { local start=$EPOCHREALTIME; "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
            awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
frames() { ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of default=nw=1:nk=1 "$1"; }

one=$(cd "$root/bin" && seconds env -u LP_NUM_THREADS "$root/build/tools/capture/capture" --headless --from "$from" --to "$to" --out "$work/one.mp4")
farm=$(seconds env LP_NUM_THREADS=3 "$root/build/tools/render-farm/render-farm" --chunks 5 --from "$from" --to "$to" --out "$work/farm.mp4")
n=$(frames "$work/one.mp4")
[[ "$(frames "$work/farm.mp4")" == "$n" ]] || { echo "farmBench: the farm's video has another frame count" >&2; exit 1; }
printf 'one capture, default threads:          %6.2f fps (%d frames in %.1f s)\n' "$(ratio "$n" "$one")" "$n" "$one"
printf 'render-farm, 5 chunks, LP_NUM_THREADS=3: %6.2f fps (%.1f s; %.2f x one capture; goal >= 1.2)\n' \
  "$(ratio "$n" "$farm")" "$farm" "$(ratio "$one" "$farm")"
