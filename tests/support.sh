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
