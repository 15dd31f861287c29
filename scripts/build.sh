#!/usr/bin/env bash
# Configures and builds into build/: everything, or the targets given.
# Configuring every time picks up folders that appeared since the last run;
# it takes a second. The first build says so and shows CMake's progress;
# later ones print only warnings and errors.
#   scripts/build.sh [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=()
for t in "$@"; do targets+=(--target "$t"); done

if [[ ! -f "$root/build/build.ninja" ]]; then
  # A whole build is about 170 CPU-seconds of compiling.
  cores=$(nproc)
  echo "build: first build: configuring with CMake and compiling everything into build/;" \
       "about $(( 170 / cores + 10 )) s on $cores idle cores, later builds only what changed"
  cmake -S "$root" -B "$root/build" -G Ninja
  cmake --build "$root/build" "${targets[@]}"
  exit 0
fi
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" "${targets[@]}" -- --quiet
