#!/usr/bin/env bash
# Configures and builds into build/: everything, or the targets given.
# Configuring every time picks up folders that appeared since the last run;
# it takes a second.
#   scripts/build.sh [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build" "${targets[@]}" -- --quiet
