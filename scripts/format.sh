#!/usr/bin/env bash
# Usage: scripts/format.sh [--check]
#
# Puts the project's C++ (every .cpp and .h that git tracks, but the fuzz
# corpus) into the style of .clang-format, or with --check only lists the
# files that stray from it and fails.
#
# Options:
#   --check     change nothing; list the files that stray
#   -h, --help  this text
#
# Exit codes: 0 done (with --check: every file in the style); 1 files stray
# or clang-format is missing; 2 a wrong command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/scriptHelp.sh"
case "${1:-}" in
  "") mode=(-i) ;;
  --check) mode=(--dry-run -Werror) ;;
  -h|--help)
    scriptHelp
    exit 0 ;;
  *)
    scriptUsageError format.sh scripts/format.sh "unknown argument '$1'" ;;
esac
command -v clang-format >/dev/null || { echo "format.sh: needs clang-format (scripts/deps.sh --test installs it)" >&2; exit 1; }
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/fuzz/corpus/')
if [[ "${mode[0]}" == -i ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One line a file that strays, then the count.
strays=0
for file in "${files[@]}"; do
  if ! clang-format "${mode[@]}" "$file" >/dev/null 2>&1; then
    echo "format.sh: $file is not in the style of .clang-format (scripts/format.sh puts it right)"
    strays=$((strays + 1))
  fi
done
if (( strays > 0 )); then
  echo "format.sh: $strays of ${#files[@]} files stray from .clang-format"
  exit 1
fi
