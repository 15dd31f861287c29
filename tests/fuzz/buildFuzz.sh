#!/usr/bin/env bash
# Builds the fuzz build, printing what the plain build prints under
# scripts/build.sh: warnings and errors, and none of the lines that only say
# that there was nothing to do or that CMake ran again.
#   buildFuzz.sh CMAKE BUILD_DIR [-- BUILD-TOOL OPTION...]
set -uo pipefail
"$1" --build "$2" "${@:3}" 2>&1 |
  { grep -v -E '^(ninja: no work to do\.|-- Configuring done|-- Generating done|-- Build files have been written to: .*)$' || true; }
exit "${PIPESTATUS[0]}"
