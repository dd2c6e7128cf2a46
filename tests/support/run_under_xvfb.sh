#!/usr/bin/env bash
# Runs a command on a virtual X display of its own: starts Xvfb on a free
# display number, runs the command there on the X platform plugin and stops
# the server again. Without Xvfb the command runs as it is, and the tests that
# need a display skip themselves.
#   run_under_xvfb.sh [--window-manager NAME] COMMAND...
# With --window-manager the named window manager (openbox) runs on the display
# too, and KELVARA_TEST_WINDOW_MANAGER names it to the tests; when it is not
# installed the variable stays unset, and the tests that need one skip.
set -u

window_manager=""
if [ "${1:-}" = "--window-manager" ]; then
  window_manager=$2
  shift 2
fi

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run_under_xvfb: Xvfb is not installed; running without a display"
  exec "$@"
fi

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
stop() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap stop EXIT

# Xvfb picks the first free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n 1 "$work/display" 2>/dev/null)
if [ -z "$display" ]; then
  echo "run_under_xvfb: Xvfb did not start:"
  cat "$work/xvfb.log"
  exit 1
fi

if [ -n "$window_manager" ] && command -v "$window_manager" >/dev/null 2>&1; then
  DISPLAY=":$display" "$window_manager" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager is in charge once it publishes its desktops on the
  # root window (xdotool fails to read them before).
  for _ in $(seq 1 200); do
    DISPLAY=":$display" xdotool get_num_desktops >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$wm_pid" 2>/dev/null; then
    export KELVARA_TEST_WINDOW_MANAGER="$window_manager"
  else
    echo "run_under_xvfb: $window_manager did not start:"
    cat "$work/wm.log"
    wm_pid=""
  fi
fi

# The X platform plugin's event thread hands strndup a length past the end
# of the (terminated) reply it copies, which the strict string checks of the
# address sanitizer report: they are left off on the X display only.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
