#!/usr/bin/env bash
# Runs a command on a virtual X display of its own: starts Xvfb on a free
# display number, runs the command there on the X platform plugin and stops
# the server again. Without Xvfb the command runs as it is, and the tests that
# need a display skip themselves.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run_under_xvfb: Xvfb is not installed; running without a display"
  exec "$@"
fi

work=$(mktemp -d)
xvfb_pid=""
stop() {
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

# The X platform plugin's event thread hands strndup a length past the end
# of the (terminated) reply it copies, which the strict string checks of the
# address sanitizer report: they are left off on the X display only.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
