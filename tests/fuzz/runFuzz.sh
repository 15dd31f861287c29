#!/usr/bin/env bash
# Runs a fuzzer for a bounded time, starting from its kept corpus. New
# inputs go to a temporary folder, never into the kept corpus; a crash, a
# hang, a leak or a sanitizer report leaves its input in the working
# directory (crash-*, timeout-*, leak-*), which belongs in the corpus once
# mended, and fails the run. The last line gives the executions.
#   runFuzz.sh FUZZER CORPUS SECONDS
#   PIECE_FUZZ_SECONDS=N   runs N seconds in place of SECONDS (the docs
#                          test's short run of the commands it shows)
set -euo pipefail
fuzzer=$1
corpus=$2
seconds=${PIECE_FUZZ_SECONDS:-$3}
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS="suppressions=$(dirname "$0")/leaks.supp:print_suppressions=0"
export TMPDIR="$found"
mkdir -p "$found/new"
"$fuzzer" "$found/new" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 2>"$found/log" || { tail -60 "$found/log"; exit 1; }
grep -E "^stat::number_of_executed_units|^Done" "$found/log" || true
