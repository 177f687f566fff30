#!/usr/bin/env bash
# Runs the screenshot program on an X display of its own: Xvfb takes the first
# free display number and reports it (-displayfd), so parallel runs never
# share a display.
#
#     screenshot.sh <quorvelle-screenshot> <scene> <file.png>
set -euo pipefail
program=$1
scene=$2
out=$3

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
read -r -t 120 display <"$work/display" || true
if [ -z "$display" ]; then
  echo "screenshot: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$program" "$scene" "$out"
echo "screenshot: $out"
