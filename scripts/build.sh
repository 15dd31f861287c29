#!/usr/bin/env bash
# Usage: scripts/build.sh [TARGET...]
#
# Configures and builds into build/: everything, or only the CMake targets
# given (./run builds piece, tracks, trackFiles, fxrun, preview, capture and
# render-farm; ./test everything). Configuring every time picks up folders
# that appeared since the last run; it takes a second. The first build says
# so and shows CMake's progress; later ones print only warnings and errors.
#
# Options:
#   -h, --help  this text
#
# Environment: CMAKE_BUILD_PARALLEL_LEVEL, the number of compile jobs
# (default: Ninja's, one more than the cores).
#
# Exit codes: 0 built; 1 the configure or a compile failed (CMake's own
# codes pass through); 2 a wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
# The build presets are read from the current folder (CMakePresets.json).
cd "$root"
targets=()
for t in "$@"; do
  case "$t" in
    -h|--help) scriptHelp; exit 0 ;;
    -*) scriptUsageError build scripts/build.sh "unknown option '$t'; the arguments are CMake targets" ;;
  esac
  targets+=(--target "$t")
done

if [[ ! -f "$root/build/build.ninja" ]]; then
  # A whole build is about 450 CPU-seconds of compiling.
  cores=$(nproc)
  if [[ $# -eq 0 ]]; then
    echo "build: first build: configuring with CMake and compiling everything into build/;" \
         "about $(( 450 / cores + 10 )) s on $cores idle cores, later builds only what changed"
  else
    echo "build: first build: configuring with CMake and compiling $* into build/;" \
         "later builds only what changed"
  fi
  cmake -S "$root" --preset plain
  cmake --build --preset plain "${targets[@]}"
  exit 0
fi
cmake -S "$root" --preset plain >/dev/null
cmake --build --preset plain "${targets[@]}" -- --quiet
