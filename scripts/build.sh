#!/usr/bin/env bash
# Configures and builds into build/. Configuring every time picks up folders
# that appeared since the last run; it takes a second.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -- --quiet
