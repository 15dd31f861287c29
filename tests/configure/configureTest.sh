#!/usr/bin/env bash
# Configures the project into a scratch folder with one of its dependencies
# or folders taken away, and checks what the configure says and sets up:
#   complete        nothing missing: no "not found" line (but clang's where
#                   clang is not installed), the benchmarks and the fuzz
#                   tests with their fuzz build are there
#   no-tinyexr      fails, naming the package libtinyexr-dev
#   no-benchmark    succeeds, one line names libbenchmark-dev, and no
#                   benchmark at all is configured
#   no-clang        succeeds, one line names the package clang, and no fuzz
#                   test is left; clang is hidden in a mount namespace of
#                   the test's own, so the test is skipped (77) where one
#                   cannot be made
#   missing-folder  for a folder of each list of folders: fails, naming it
#   configureTest.sh CMAKE GENERATOR SOURCE_DIR CASE
set -uo pipefail
cmake=$1
generator=$2
source=$3
case=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# configure SOURCE [CMAKE ARGUMENT...]: output in $scratch/log, status in $status.
configure() {
  rm -rf "$scratch/build"
  "$cmake" -S "$1" -B "$scratch/build" -G "$generator" "${@:2}" >"$scratch/log" 2>&1
  status=$?
}

# says LINES PATTERN: the log has exactly LINES lines matching PATTERN.
says() {
  local count
  count=$(grep -c -E "$2" "$scratch/log")
  [[ $count -eq $1 ]] || fail "$case: $count lines match '$2', not $1"
}

fuzzTests() {
  "$(dirname "$cmake")/ctest" --test-dir "$scratch/build" -N | grep -c ' fuzz\.'
}

case "$case" in
  complete)
    configure "$source"
    [[ $status -eq 0 ]] || fail "the configure failed"
    [[ -d $scratch/build/bench/sync ]] || fail "no benchmark configured"
    if command -v clang++ >/dev/null; then
      says 0 'not found'
      [[ $(fuzzTests) -gt 0 ]] || fail "clang is there, and no fuzz test"
      [[ -d $scratch/build/tests/fuzz/fuzz_build-prefix ]] || fail "no fuzz build"
    else
      says 1 'not found'
    fi ;;
  no-tinyexr)
    configure "$source" -DCMAKE_DISABLE_FIND_PACKAGE_tinyexr=ON
    [[ $status -ne 0 ]] || fail "the configure succeeded without tinyexr"
    says 1 'CMake Error at CMakeLists.txt'
    says 1 'libtinyexr-dev' ;;
  no-benchmark)
    configure "$source" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    [[ $status -eq 0 ]] || fail "the configure failed without Google Benchmark"
    says 1 '^-- .*libbenchmark-dev.*not built'
    [[ ! -e $scratch/build/bench ]] || fail "benchmarks configured without Google Benchmark" ;;
  no-clang)
    clang=$(command -v clang++) || { echo "clang++ is not installed: nothing to hide"; exit 77; }
    hidden=$(dirname "$(readlink -f "$clang")")
    # Everything in the folder of clang's real binary, hidden under an empty
    # folder that only this process and its children see.
    namespace=(unshare -m --propagation private)
    [[ $(id -u) -eq 0 ]] || namespace+=(-r)
    "${namespace[@]}" true 2>/dev/null ||
      { echo "no mount namespace can be made here: clang cannot be hidden"; exit 77; }
    rm -rf "$scratch/build"
    "${namespace[@]}" bash -c 'mount -t tmpfs none "$1" && shift && exec "$@"' _ "$hidden" \
      "$cmake" -S "$source" -B "$scratch/build" -G "$generator" >"$scratch/log" 2>&1
    status=$?
    [[ $status -eq 0 ]] || fail "the configure failed without clang"
    says 1 '^-- clang not found \(package clang\): the fuzz\.\* tests are not built$'
    [[ $(fuzzTests) -eq 0 ]] || fail "fuzz tests without clang"
    [[ ! -e $scratch/build/tests/fuzz/fuzz_build-prefix ]] || fail "a fuzz build without clang" ;;
  missing-folder)
    # The source as a tree of links to its files, in which a folder can be
    # taken away; the build folders stay out.
    tree=$scratch/source
    mkdir "$tree"
    for entry in "$source"/* "$source"/.[!.]*; do
      [[ -e $entry ]] || continue
      case "${entry##*/}" in build | build-* | out | .git) continue ;; esac
      cp -rs "$entry" "$tree/"
    done
    for folder in tools/capture tests/tools/preview tests/of/sound tests/fx/passes tests/static bench/app bench/fx/framework; do
      mv "$tree/$folder" "$scratch/away"
      configure "$tree"
      [[ $status -ne 0 ]] || fail "the configure succeeded without $folder"
      grep -q -F "CMake Error at ${folder%/*}/CMakeLists.txt" "$scratch/log" &&
        grep -q -F "\"${folder##*/}\" which is not an existing" "$scratch/log" ||
        fail "the configure's error does not name $folder"
      mv "$scratch/away" "$tree/$folder"
    done ;;
  *)
    echo "configureTest.sh: complete, no-tinyexr, no-benchmark, no-clang or missing-folder" >&2
    exit 2 ;;
esac
if [[ $failures -ne 0 ]]; then
  echo "--- the last configure's output:" >&2
  cat "$scratch/log" >&2
  exit 1
fi
echo "$case: as expected"
