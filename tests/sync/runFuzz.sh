#!/usr/bin/env bash
# Runs the track loader fuzzer for a bounded time, starting from the kept
# corpus. New inputs go to a temporary folder, never into the kept corpus;
# a crash leaves its input in the working directory and fails the run.
#   runFuzz.sh FUZZER CORPUS SECONDS
set -euo pipefail
fuzzer=$1
corpus=$2
seconds=$3
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
"$fuzzer" "$found" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
