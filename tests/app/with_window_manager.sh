#!/bin/bash
# Runs a test program under an X server of its own whose window manager frames every window
# with a title bar and a border (twm), as a user's desktop does. Offscreen and a bare X server
# draw no frame, so a window placed by its frame and remembered by its inside (or the other way
# round) never shows there that it moves at each showing.
set -euo pipefail
for tool in Xvfb twm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/install-deps.sh" >&2; exit 1; }
done
dir=$(mktemp -d)
x=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$x" ] && kill "$x" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
x=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$dir/display")"
# Windows with no place of their own go where twm chooses, without asking the user; the X
# server's built-in font serves every text of twm.
printf 'RandomPlacement\nNoGrabServer\nTitleFont "fixed"\nResizeFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nIconManagerFont "fixed"\n' >"$dir/twmrc"
twm -display "$DISPLAY" -f "$dir/twmrc" 2>"$dir/twm.log" &
wm=$!
# twm is up once it has made its icon manager or selected the root window's events; give it a
# moment and check it did not end.
sleep 0.5
kill -0 "$wm" 2>/dev/null || { cat "$dir/twm.log" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
