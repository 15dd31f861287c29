#!/usr/bin/env bash
# Remakes bin/data/noise.png from nothing: compiles the small writer
# scripts/synth/noise.cpp and lets it write 1280x720 8-bit RGB white noise from
# a fixed seed. The same source gives the same file. Needs g++ and the stb
# headers (libstb-dev, which scripts/deps.sh installs).
#   scripts/make_noise.sh [OUT.png]    default: bin/data/noise.png
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/synth/generator.sh"
startGenerator make_noise bin/data/noise.png "$@"
requireTools g++

compileGenerator noise
"$work/noise" "$work/noise.png"
installOutput "$work/noise.png"
echo "make_noise: wrote $out (1280x720 RGB, $(stat -c %s "$out") bytes)"
