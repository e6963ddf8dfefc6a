# Sourced by the script tests: failures counted as they come, and a virtual X server of the
# test's own. Each test ends with `exit $failed`.

failed=0
failures=0
# fail MESSAGE: one failure; the test goes on to its other cases.
fail() {
  echo "FAIL: $*"
  failed=1
  failures=$((failures + 1))
}
# passed NAME [DETAIL]: says ok for a case that met no failure since the last one.
reported=0
passed() {
  [ "$failures" -eq "$reported" ] && echo "ok: $*"
  reported=$failures
}

# start_xvfb WxHxDEPTH: Xvfb on a free display number, its log in $work/xvfb.log; the display
# in $display, its pid in $xvfb. Ends the test when the server does not come up.
start_xvfb() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>>"$work/xvfb.log" &
  xvfb=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
  display=":$(cat "$work/display")"
}

# window_session NAME: for a test of the SDL window, a virtual X server of its own at 1600x1200
# (DISPLAY set to it, no Wayland), a scratch folder in $work, and the grabs kept in the build's
# NAME/ to look at. The program whose pid is in $app and the server are killed at the end.
window_session() {
  virtual="$INTRO_BUILD_DIR/intro-virtual"
  probe="$INTRO_BUILD_DIR/window-probe"
  grabs="$INTRO_BUILD_DIR/$1"
  mkdir -p "$grabs"
  work=$(mktemp -d)
  server=
  app=
  trap window_session_end EXIT
  start_xvfb 1600x1200x24
  server=$xvfb
  export DISPLAY=$display
  unset WAYLAND_DISPLAY
}

window_session_end() {
  # A failure next to a server that died or complained is told with what the server said.
  if [ "$failed" != 0 ] && [ -n "$server" ]; then
    kill -0 "$server" 2>/dev/null || echo "the X server (pid $server) is no longer running"
    [ -s "$work/xvfb.log" ] && { echo "the X server's log:"; tail -n 20 "$work/xvfb.log"; }
  fi
  # Each step whatever the one before did: a program already gone must not keep the server up
  # (it holds the test's output open, and ctest would wait on it).
  if [ -n "$app" ]; then kill -KILL "$app" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}

# grab NAME: the window's picture as the X server has it, as PNG, in $grabs/NAME.png.
grab() {
  local x y w h
  read -r x y w h < <("$probe" find intro 2000)
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" -frames:v 1 -y \
    "$grabs/$1.png"
}

# until_closing_screen SHOT [sharp]: waits up to 20 s for the window to show the closing screen
# of the raw shot SHOT (the cursor's cell, row 12, aside), so that the run is surely over on a
# slow or loaded machine (a key before the end would be the study mode's, a close would end the
# run itself). Fails when it never does.
until_closing_screen() {
  local _
  for _ in $(seq 40); do
    grab until-closing
    "$probe" text "$grabs/until-closing.png" "$1" 12 0 ${2:-} >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  return 1
}

# wait_for_end [SECONDS]: waits up to SECONDS (3 unless told) for the window's program ($app) to
# end, its status in $status ("timeout" if it had to be killed); then for the X server to take
# its window away, so that the next run's window is the only one.
wait_for_end() {
  local deadline=$((SECONDS + ${1:-3}))
  status=
  while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.01; done
  if kill -0 "$app" 2>/dev/null; then
    status=timeout
    kill -KILL "$app"
  fi
  local code=0
  wait "$app" 2>/dev/null || code=$?
  [ "$status" = timeout ] || status=$code
  app=
  "$probe" gone intro 3000 || fail "the window stayed after the program ended"
}
