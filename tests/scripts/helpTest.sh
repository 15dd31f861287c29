#!/usr/bin/env bash
# Each command given answers --help with exit code 0 and, on stdout, a help
# in the convention of the tools: a first line "Usage: ...", and the exit
# codes; and answers an unknown option with exit code 2 and "Try '... --help'."
# on stderr. Without a display, as --help needs none.
#   helpTest.sh COMMAND... [-- COMMAND...]
# The commands after "--" take other words than options (./test hands them
# to CTest), so only their --help is tried.
set -uo pipefail
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
helpOnly=""
for command in "$@"; do
  if [[ "$command" == -- ]]; then helpOnly=1; continue; fi
  name=$(basename "$command")
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$command" --help >"$out" 2>"$err" </dev/null || status=$?
  if [[ $status -ne 0 ]] || ! head -n1 "$out" | grep -q "^Usage: [^ ]*$name" || ! grep -q "^Exit codes: 0 " "$out"; then
    echo "FAIL: $command --help: exit $status, stdout:"; head -5 "$out"; head -5 "$err"
    failures=$((failures + 1))
  fi
  [[ -n "$helpOnly" ]] && continue
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$command" --no-such-option >"$out" 2>"$err" </dev/null || status=$?
  if [[ $status -ne 2 ]] || ! grep -q "^Try '.*$name --help'\.$" "$err"; then
    echo "FAIL: $command --no-such-option: exit $status, stderr:"; head -5 "$err"
    failures=$((failures + 1))
  fi
done
echo "$(( $# - ${helpOnly:-0} )) commands, $failures failures"
(( failures == 0 ))
