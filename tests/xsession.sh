#!/usr/bin/env bash
# Runs a command inside a private X session: Xvfb on a free display number,
# openbox as window manager, Mesa's software renderer on a true OpenGL 2.1
# context. Several sessions can run at once.
#   tests/xsession.sh COMMAND [ARGS...]
set -euo pipefail

fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [[ -n "${wm:-}" ]] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$fdfile"
}
trap cleanup EXIT

for _ in $(seq 100); do
  [[ -s "$fdfile" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "xsession: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -s "$fdfile" ]] || { echo "xsession: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fdfile")"

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# openbox is ready once it announces what it supports, activating windows
# among it (xdotool needs that to give a window the focus). A busy machine
# can take many seconds; an openbox that ended before it was ready is
# started again.
ready="" starts=1
for _ in $(seq 1200); do
  if xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; then ready=1; break; fi
  if ! kill -0 "$wm" 2>/dev/null && (( starts < 3 )); then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$! starts=$((starts + 1))
  fi
  sleep 0.05
done
[[ -n "$ready" ]] || { echo "xsession: the window manager did not start" >&2; exit 1; }

export LIBGL_ALWAYS_SOFTWARE=1
export MESA_GL_VERSION_OVERRIDE=2.1
"$@"
