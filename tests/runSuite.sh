#!/usr/bin/env bash
# Runs the whole suite on build/ and then again on build-asan/, the build
# with the address and undefined-behaviour checks; both must pass. Runs
# inside tests/xsession.sh. Arguments go to both CTest runs.
#   PIECE_SKIP_SANITIZED=1   leaves out the second run (for a quick local try)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
status=0
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)" "$@" || status=1
if [[ "${PIECE_SKIP_SANITIZED:-}" != 1 ]]; then
  echo "test: the same suite with the address and undefined-behaviour checks (build-asan/)"
  # Any report ends the program with a failure, which fails its test.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:detect_stack_use_after_return=0
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/leaks.supp:print_suppressions=0"
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)" "$@" || status=1
fi
exit $status
