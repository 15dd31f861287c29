#!/usr/bin/env bash
# Usage: scripts/make_noise.sh [OUT.png]
#
# Remakes bin/data/noise.png (or OUT.png) from nothing: compiles the small
# writer scripts/synth/noise.cpp and lets it write 1280x720 8-bit RGB white
# noise from a fixed seed. The same source gives the same file. Needs g++
# and the stb headers (libstb-dev, which scripts/deps.sh installs).
#
# Options:
#   -h, --help  this text
#
# Exit codes: 0 written; 1 a tool missing, or compiling or writing failed;
# 2 a wrong command line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/synth/generator.sh"
startGenerator make_noise bin/data/noise.png "$@"
requireTools g++

compileGenerator noise
"$work/noise" "$work/noise.png"
installOutput "$work/noise.png"
echo "make_noise: wrote $out (1280x720 RGB, $(stat -c %s "$out") bytes)"
