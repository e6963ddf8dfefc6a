#!/usr/bin/env bash
# The window under a real Wayland compositor, Debian's weston, with SDL's Wayland driver: the
# picture is shown (grabbed back with weston's screenshooter and checked), and losing the
# compositor in the middle of a run ends nothing: the run plays on without a picture and ends
# with its own exit code. weston runs on its X11 back end on a virtual X server of our own:
# its headless back end offers no seat, on which SDL 2.26's Wayland driver crashes.
set -euo pipefail
source "$(dirname "$0")/support.sh"
virtual="$INTRO_BUILD_DIR/intro-virtual"
probe="$INTRO_BUILD_DIR/window-probe"
grabs="$INTRO_BUILD_DIR/wayland_test"
mkdir -p "$grabs"
work=$(mktemp -d)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 1600x1200x24
started+=("$xvfb")
x_display=$display

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Starts weston on the X server; its socket is $XDG_RUNTIME_DIR/intro-test.
start_weston() {
  DISPLAY=$x_display weston --backend=x11-backend.so --socket=intro-test --width=1600 --height=1200 --use-pixman \
    --debug --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
  weston=$!
  started+=("$weston")
  for _ in $(seq 200); do
    [ -S "$XDG_RUNTIME_DIR/intro-test" ] && return 0
    sleep 0.05
  done
  echo "weston did not start:"
  cat "$work/weston.log"
  exit 1
}
# The program sees the compositor only.
on_wayland() { env -u DISPLAY WAYLAND_DISPLAY=intro-test SDL_VIDEODRIVER=wayland "$@"; }

# 1. The test picture in fullscreen fills weston's 1600x1200 output, scaled as on X.
start_weston
(on_wayland setsid "$virtual" --entry pattern --hold 60000 --fullscreen >"$work/out" 2>"$work/err") &
app=$!
started+=("$app")
sleep 2
(cd "$work" && WAYLAND_DISPLAY=intro-test weston-screenshooter) || fail "weston-screenshooter failed"
shot=$(ls "$work"/wayland-screenshot-*.png 2>/dev/null | head -1)
if [ -n "$shot" ]; then
  mv "$shot" "$grabs/fullscreen.png"
  echo "fullscreen:"
  "$probe" check "$grabs/fullscreen.png" 0 || fail "the window on Wayland does not show the picture as it should"
else
  fail "no screenshot"
fi
kill -0 "$app" 2>/dev/null || fail "the program ended early: $(cat "$work/err")"
kill -TERM "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true

# 2. The compositor goes away one second into a run fifty times faster than real time (2.1 s):
# the run plays on, and the program ends with the run's exit code and the one line saying so.
(cd "$INTRO_DATA_DIR" && on_wayland setsid "$virtual" --speed 50 </dev/null >"$work/out" 2>"$work/err") &
app=$!
started+=("$app")
sleep 1
kill -KILL "$weston"
status=0
for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app" 2>/dev/null; then
  kill -KILL "$app"
  fail "the program was still running 10 s after the compositor went"
fi
wait "$app" || status=$?
[ "$status" = 0 ] || fail "losing the compositor ended the program with $status, not the run's 0"
grep -q '^intro: the display went away; playing on without a picture$' "$work/err" ||
  fail "standard error does not say the display went away: $(cat "$work/err")"
[ -s "$work/out" ] && fail "standard output: $(cat "$work/out")"
echo "compositor lost: exit $status"

exit $failed
