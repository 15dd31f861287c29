#!/usr/bin/env bash
# ./run's command line as a table of cases, on a copy of ./run in a scratch
# project whose scripts/deps.sh, scripts/build.sh, build/bin/piece and
# build/tools/capture/capture are stand-ins that log how they were called
# (the capture one writes the file it is given), so that no case installs,
# builds or renders anything. Also checks that the targets ./run builds are
# targets of the real build.
#   runScriptTest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A scratch project: the real ./run and its shell helper, the rest stand-ins.
project="$work/project"
mkdir -p "$project/scripts/lib" "$project/build/bin" "$project/build/tools/capture" "$project/bin"
cp "$source_dir/run" "$project/run"
cp "$source_dir/scripts/lib/scriptHelp.sh" "$project/scripts/lib/"
standIn() { # PATH LOGNAME [EXTRA SHELL]
  printf '#!/usr/bin/env bash\necho "$(pwd)|$*" >> "%s/%s.log"\n%s\n' "$work" "$2" "${3:-}" >"$1"
  chmod +x "$1"
}
standIn "$project/scripts/deps.sh" deps
standIn "$project/scripts/build.sh" build
standIn "$project/build/bin/piece" piece
standIn "$project/build/tools/capture/capture" capture \
  "[[ -e '$work/stop' ]] && exit 130"'
while [[ $# -gt 0 ]]; do [[ $1 == --out ]] && echo rendered > "$2"; shift; done'

# case NAME DISPLAY EXISTING ARGS... : runs ./run with or without a display
# and with or without a finished out/piece.mp4 before it.
run_case() {
  local display="$1" existing="$2"
  shift 2
  rm -rf "$project/out" "$work"/*.log
  if [[ "$existing" == yes ]]; then mkdir -p "$project/out" && echo finished >"$project/out/piece.mp4"; fi
  local env_args=(env -u DISPLAY -u WAYLAND_DISPLAY)
  [[ "$display" == yes ]] && env_args+=(DISPLAY=:99)
  status=0
  "${env_args[@]}" "$project/run" "$@" </dev/null >"$work/stdout" 2>"$work/stderr" || status=$?
  log() { cat "$work/$1.log" 2>/dev/null; }
}
expect() { # WHAT CONDITION-RESULT
  [[ "$2" == 0 ]] || fail "$current: $1 (exit $status; stdout: $(head -c 300 "$work/stdout"); stderr: $(head -c 300 "$work/stderr"))"
}
check() { local what="$1"; shift; "$@"; expect "$what" $?; }

targets="piece tracks trackFiles fxrun preview capture render-farm"
# name | display | out/piece.mp4 there | arguments | exit | stdout has | stderr has | built | captured | played
cases=(
  "help|no|no|--help|0|Usage: ./run [--capture]|-|no|no|no"
  "--web and --capture together|yes|no|--web --capture|2|-|give one|no|no|no"
  "help with a display|yes|yes|-h|0|Exit codes:|-|no|no|no"
  "unknown option|no|no|--bogus|2|-|Try './run --help'.|no|no|no"
  "a word the piece does not take|yes|no|now|2|-|unknown argument 'now'|no|no|no"
  "no display renders|no|no||0|the piece is in|no display|yes|yes|no"
  "no display refuses to replace|no|yes||1|-|--capture|no|no|no"
  "no display with --capture replaces|no|yes|--capture|0|the piece is in|-|yes|yes|no"
  "a display plays|yes|yes||0|-|-|yes|no|yes"
  "a display with --capture renders|yes|no|--capture|0|the piece is in|-|yes|yes|no"
)
for row in "${cases[@]}"; do
  IFS='|' read -r current display existing args code out err built captured played <<<"$row"
  # shellcheck disable=SC2086
  run_case "$display" "$existing" $args
  check "exit code $code" test "$status" -eq "$code"
  [[ "$out" == - ]] || check "stdout has '$out'" grep -qF -- "$out" "$work/stdout"
  [[ "$err" == - ]] || check "stderr has '$err'" grep -qF -- "$err" "$work/stderr"
  if [[ "$built" == yes ]]; then
    check "builds exactly: $targets" test "$(log build | cut -d'|' -f2)" == "$targets"
  else
    check "builds nothing" test -z "$(log build)$(log deps)"
  fi
  if [[ "$captured" == yes ]]; then
    check "captures into out/piece.mp4 from bin/" test "$(log capture)" == "$project/bin|--out $project/out/piece.mp4"
    check "out/piece.mp4 is the new render" grep -qx rendered "$project/out/piece.mp4"
  else
    check "captures nothing" test -z "$(log capture)"
    [[ "$existing" == yes ]] && check "out/piece.mp4 is untouched" grep -qx finished "$project/out/piece.mp4"
  fi
  if [[ "$played" == yes ]]; then
    check "plays the piece in bin/" test "$(log piece)" == "$project/bin|"
  else
    check "plays nothing" test -z "$(log piece)"
  fi
done

# A capture stopped by Ctrl-C (the stand-in exits with 130 at once): ./run
# passes the code on and says that capture names the partial video, never
# that the piece is in out/piece.mp4, which stays as it was.
current="a stopped capture"
touch "$work/stop"
run_case no yes --capture
check "exit code 130" test "$status" -eq 130
check "says it stopped" grep -qF "run: stopped before the end; what was rendered is in the partial video" "$work/stdout"
check "does not say the piece is in out/piece.mp4" test -z "$(grep -F 'the piece is in' "$work/stdout")"
check "out/piece.mp4 is untouched" grep -qx finished "$project/out/piece.mp4"
rm -f "$work/stop"

# The targets ./run names are the real build's.
current="targets"
for target in $targets; do
  check "$target is a target of the build" ninja -C "$build_dir" -t query "$target" >/dev/null
done
# And ./run still names those (a renamed list here would test nothing).
current="./run"
check "./run builds the listed targets" grep -qF "scripts/build.sh\" $targets" "$source_dir/run"

(( failures == 0 )) && echo "all ${#cases[@]} cases and the targets pass"
(( failures == 0 ))
