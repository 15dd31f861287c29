#!/usr/bin/env bash
# Usage: scripts/make_music.sh [OUT.mp3]
#
# Remakes bin/data/music.mp3 (or OUT.mp3) from nothing: compiles the small
# synthesiser scripts/synth/synth.cpp, renders the piece to WAV and encodes
# it with lame at 160 kbps CBR. The same sources give the same file. Needs
# g++ and lame (scripts/deps.sh --data installs them).
#
# Options:
#   -h, --help  this text
#
# Exit codes: 0 written; 1 a tool missing, or compiling, rendering or
# writing failed; 2 a wrong command line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/synth/generator.sh"
startGenerator make_music bin/data/music.mp3 "$@"
requireTools g++ lame

compileGenerator synth
"$work/synth" "$work/music.wav"
# No tags and no replay-gain analysis: nothing in the file depends on when or
# where it was made.
lame --quiet --noreplaygain -b 160 --cbr -q 2 "$work/music.wav" "$work/music.mp3"
installOutput "$work/music.mp3"

seconds=$(awk -v b="$(stat -c %s "$work/music.wav")" 'BEGIN { printf "%.1f", (b - 44) / (44100 * 4) }')
echo "make_music: wrote $out ($seconds s, $(stat -c %s "$out") bytes)"
