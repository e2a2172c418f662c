#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb on a display number of its own choosing, with openbox as
# window manager (close boxes, focus, placement), and Qt's xcb platform. Each test process gets its own
# server, so tests running side by side never share a focus or a pointer.
# Usage: on_xvfb.sh [--screen WxHxD] command [args...]
set -uo pipefail

screen=1366x768x24
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi

# Listing the tests needs no display.
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "on_xvfb.sh: $tool is missing (tools/setup installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb=""
wm=""
finish() {
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

# -displayfd: the server picks a free number and writes it once it accepts connections.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 600); do
  if [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null; then break; fi
  sleep 0.1
done
number=$(head -n 1 "$work/display" 2>/dev/null)
if [ -z "$number" ]; then
  echo "on_xvfb.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"

HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 1 600); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "on_xvfb.sh: openbox did not start" >&2
    cat "$work/wm.log" >&2
    exit 1
  fi
  sleep 0.1
done

"$@"
status=$?
exit "$status"
