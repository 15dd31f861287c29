#!/usr/bin/env bash
# Static analysis of the project's own code (src/ and tools/), clean or
# failing: clang-tidy with the checks of .clang-tidy over the build's
# compile commands, or cppcheck with the suppressions of cppcheck.supp.
#   runStaticAnalysis.sh clang-tidy|cppcheck ROOT BUILD
set -euo pipefail
tool=$1
root=$2
build=$3
cd "$root"
mapfile -t files < <(ls src/*.cpp src/of/*.cpp src/output/*.cpp src/sync/*.cpp src/fx/*.cpp tools/*/*.cpp)
case "$tool" in
  clang-tidy)
    # Four files a process, as many processes as cores; any finding fails.
    # The analyzer follows calls as deep as ever, but gives up on a function
    # after 75,000 states, not 225,000: the few functions that reach that
    # took two fifths of its time.
    printf '%s\n' "${files[@]}" |
      xargs -n 4 -P "$(nproc)" clang-tidy -p "$build" --quiet \
        --extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang --extra-arg=max-nodes=75000 2>/dev/null ;;
  cppcheck)
    cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ --quiet \
      --inline-suppr --error-exitcode=1 -j "$(nproc)" --suppressions-list=tests/static/cppcheck.supp \
      -I src -I src/of -I src/output -I src/sync -I src/fx -I tools/common -I tools/fxrun -I "$build/tools/common" \
      "${files[@]}" ;;
  *)
    echo "runStaticAnalysis.sh: clang-tidy or cppcheck" >&2
    exit 2 ;;
esac
