#!/usr/bin/env bash
# Usage: scripts/build-web.sh
#
# Builds the piece for the web browser into out/web/, a folder of static
# files that any static web server can serve: index.html, piece.js,
# piece.wasm and piece.data (the music, the noise picture and the nine
# track files, preloaded into the page's file system at the paths the piece
# reads them from). Installs what it needs first (scripts/deps.sh --web),
# and builds the native track files (scripts/build.sh trackFiles), which
# piece.data holds.
#
# The compile is Debian's Emscripten over the same CMake project, in
# build-web/, with its configuration in build-web/emscripten.config. The
# system libraries the page links (libc, libc++, the WebGL and OpenAL
# layers) are the ones Debian ships prebuilt in Emscripten's cache, which
# stays read-only: the first build compiles only the piece (under a minute
# on two cores, where compiling those libraries took two more).
#
# Options:
#   -h, --help  this text
#
# Exit codes: 0 built; 1 installing, the configure or a compile failed; 2 a
# wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
for arg in "$@"; do
  case "$arg" in
    -h|--help) scriptHelp; exit 0 ;;
    *) scriptUsageError build-web scripts/build-web.sh "unknown argument '$arg'" ;;
  esac
done

"$root/scripts/deps.sh" --web
"$root/scripts/build.sh" trackFiles

work="$root/build-web"
mkdir -p "$work"
# The cache is the system's, frozen: a library it lacks is an error that
# names it, never a write into a system folder.
config="$work/emscripten.config"
cat >"$config.new" <<CONFIG
EMSCRIPTEN_ROOT = '/usr/share/emscripten'
LLVM_ROOT = '/usr/bin'
BINARYEN_ROOT = '/usr'
NODE_JS = '$(command -v node)'
FROZEN_CACHE = True
CACHE = '/usr/share/emscripten/cache'
LLVM_ADD_VERSION = '14'
CLANG_ADD_VERSION = '14'
CONFIG
cmp -s "$config.new" "$config" && rm "$config.new" || mv "$config.new" "$config"
# The preset "web" (CMakePresets.json) names this configuration to emcc, and
# Debian's acorn to emcc's JavaScript optimizer, which runs on Node.
cd "$root"

if [[ ! -f "$work/cmake/build.ninja" ]]; then
  cmake --preset web >/dev/null
fi
if ! cmake --build --preset web -- --quiet; then
  echo "build-web: the build failed" >&2
  exit 1
fi
echo "build-web: the page is in out/web/ (serve the folder with any static web server)"
