#!/usr/bin/env bash
# The study mode in the real SDL window on a virtual X server: intro --start T --paused at two
# moments and then a step forward, each grab the same as intro-tool shot of that moment; the facts
# line while paused and for 2 s after playing resumes; a run paused and resumed that keeps its
# exit code and holds its closing screen; --start past the end; the closing message on a
# terminal once, however often the viewer went past it; a runtime error's message gone after a
# seek back to before it; and --start with a time that is none. The grabs stay in the build's
# study_window_test/.
set -euo pipefail
source "$(dirname "$0")/support.sh"
window_session study_window_test

# The window's picture at whole multiples, 5x6 a pixel of mode 13h.
view=(--scale integer --window 1600x1200)

# same NAME TIME [ROW COL]: the grab NAME against intro-tool shot TIME --raw.
same() {
  "$INTRO_TOOL" shot "$2" "$work/$1.shot.png" --raw --data "$INTRO_DATA_DIR" || fail "$1: no shot at $2"
  echo "$1:"
  "$probe" same "$grabs/$1.png" "$work/$1.shot.png" "${@:3}" || fail "$1: the window does not show the shot at $2"
}

# The moment one display frame after T seconds, as the transport steps: (floor(T*f)+1)/f, to the
# nanosecond (which names the same tick).
frame_after() {
  local ticks ns
  ticks=$(awk -v t="$1" 'BEGIN { printf "%.0f", t * 125875000 }')
  ticks=$(((ticks / 1796000 + 1) * 1796000))
  ns=$(((ticks * 8000 * 2 + 1007) / (2 * 1007)))
  printf '%d.%09d' $((ns / 1000000000)) $((ns % 1000000000))
}

settle() { sleep 0.4; }

# 1. Two moments, paused (mid-fade of the first picture, and one whose screen changes at every
# display frame), then a step forward from the second; the facts line is over the top row, which
# is left out.
for moment in 20.37 75; do
  (cd "$INTRO_DATA_DIR" && exec setsid "$INTRO" --start "$moment" --paused "${view[@]}" </dev/null >/dev/null 2>"$work/err") &
  app=$!
  "$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
  settle
  grab "at-$moment"
  same "at-$moment" "$moment"
  kill -0 "$app" 2>/dev/null || fail "--start $moment --paused did not stay paused"
  if [ "$moment" = 75 ]; then
    "$probe" key intro none period
    settle
    grab step-forward
    same step-forward "$(frame_after "$moment")"
  fi
  "$probe" close intro
  wait_for_end
  [ "$status" = 255 ] || fail "closing the paused window ended with $status, not 255"
  passed "--start $moment --paused"
done

# 2. The facts line: over the picture while paused, and for 2 s after playing resumes, then
# gone (the first picture is held from about 1.9 s to 5.9 s, the same screen throughout).
(cd "$INTRO_DATA_DIR" && exec setsid "$INTRO" --start 2 --paused "${view[@]}" </dev/null >/dev/null 2>"$work/err") &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
"$INTRO_TOOL" shot 2 "$work/hold.png" --raw --data "$INTRO_DATA_DIR" || fail "no shot at 2 s"
settle
grab facts-paused
"$probe" whole "$grabs/facts-paused.png" "$work/hold.png" >/dev/null 2>&1 && fail "no facts line while paused"
# At a quarter of the speed the held picture lasts some 15 s, so that a loaded machine's slow
# grabs still find it there when the line goes.
"$probe" key intro none minus
"$probe" key intro none minus
"$probe" key intro none space
resumed=$(date +%s%N)
sleep 0.5
grab facts-resumed
"$probe" whole "$grabs/facts-resumed.png" "$work/hold.png" >/dev/null 2>&1 && fail "no facts line just after resuming"
sleep 1.5
gone=
while [ $((($(date +%s%N) - resumed) / 1000000)) -lt 3500 ]; do
  grab facts-gone
  if "$probe" whole "$grabs/facts-gone.png" "$work/hold.png" >/dev/null 2>&1; then
    gone=$((($(date +%s%N) - resumed) / 1000000))
    break
  fi
  sleep 0.1
done
echo "facts-gone: the line went by $gone ms after resuming"
[ -n "$gone" ] || fail "the facts line stayed 3.5 s after resuming"
"$probe" close intro
wait_for_end
passed "the facts line while paused and for 2 s after"

# 3. Paused and resumed (at 25 times the speed): the run goes on to its own end, which is held
# in the window since the viewer paused, and a key ends the program with the run's code.
(cd "$INTRO_DATA_DIR" && exec setsid "$virtual" --speed 25 --scale integer --window-size 1600x1200 </dev/null >/dev/null 2>"$work/err") &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
for _ in 1 2 3; do
  sleep 0.5
  "$probe" key intro none space
  sleep 0.3
  "$probe" key intro none space
done
sleep 6
if kill -0 "$app" 2>/dev/null; then
  grab paused-end
  same paused-end 200 12 0
  "$probe" key intro none q
  wait_for_end
  [ "$status" = 0 ] || fail "the paused and resumed run ended with $status, not 0"
else
  fail "the paused and resumed run did not hold its closing screen"
  wait_for_end
fi
passed "pause and resume keep the exit code and the closing screen"

# 3b. The break key: the run ends at its closing message with 255, held there since the viewer
# paused; a seek (Home, then End) replays it without the break, and it ends with 0.
(cd "$INTRO_DATA_DIR" && exec setsid "$virtual" --speed 25 --scale integer --window-size 1600x1200 </dev/null >/dev/null 2>"$work/err") &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
sleep 0.3
"$probe" key intro Control_L c
"$probe" key intro none space
"$probe" key intro none space
sleep 6
if kill -0 "$app" 2>/dev/null; then
  # The closing screen as the break left it: "^C" on its second row, and nothing after.
  grab broken-end
  "$INTRO_TOOL" shot 200 "$work/plain-end.png" --raw --data "$INTRO_DATA_DIR" || fail "no shot of the end"
  "$probe" same "$grabs/broken-end.png" "$work/plain-end.png" >/dev/null 2>&1 &&
    fail "the break did not end the run at its closing message"
  "$probe" key intro none Home
  settle
  "$probe" key intro none End
  settle
  "$probe" key intro none q
  wait_for_end
  [ "$status" = 0 ] || fail "the run replayed after the break ended with $status, not 0"
else
  wait_for_end
  fail "the run ended at the break (with $status) instead of holding its closing screen"
fi
passed "a seek after the break replays the run without it"

# 4. --start past the end is the closing screen, held until the window is closed, which ends the
# program with the run's own code.
(cd "$INTRO_DATA_DIR" && exec setsid "$INTRO" --start 500 "${view[@]}" </dev/null >/dev/null 2>"$work/err") &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
settle
grab past-the-end
same past-the-end 500 12 0
"$probe" close intro
wait_for_end
[ "$status" = 0 ] || fail "--start past the end, closed, ended with $status, not 0"
passed "--start past the end"

# 5. On a terminal: a seek to the end, back into mode 13h (Home, then twice 10 s on: the picture
# at 20 s), to the end again; the terminal gets the closing message once, as the program ends.
script -qefc "cd '$INTRO_DATA_DIR' && exec '$INTRO' --start 105 --paused ${view[*]}" "$work/typescript" \
  </dev/null >/dev/null 2>&1 &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
settle
"$probe" key intro none End
settle
"$probe" key intro none Home
"$probe" key intro Shift_L Right
"$probe" key intro Shift_L Right
settle
grab back-from-the-end
same back-from-the-end 20
"$probe" key intro none End
settle
"$probe" key intro none q
wait_for_end
[ "$status" = 0 ] || fail "the studied run on a terminal ended with $status, not 0"
count=$(grep -ao 'CODE/DESIGN/GRAPHIX' "$work/typescript" | wc -l)
[ "$count" = 1 ] || fail "the terminal had the closing message $count times, not once"
passed "the closing message on the terminal once"

# 5b. A runtime error's message goes with the replay: the run plays on from 7 s into the error
# that a data set without picture 2 ends in (at 7.75 s), whose message is held over the top of
# the picture, pushing the facts line down a row; paused there and sought back to the start, the
# window is the shot at 0 again, the facts line on the top row and no message under it.
# Standard output has the message once, when the run is let go at its end.
mkdir -p "$work/no-picture-2"
cp "$INTRO_DATA_DIR"/data.00[013] "$work/no-picture-2/"
"$INTRO_TOOL" shot 0 "$work/error-start.shot.png" --raw --data "$work/no-picture-2" || fail "no shot at 0"
"$INTRO_TOOL" shot 8 "$work/error-end.shot.png" --raw --data "$work/no-picture-2" || fail "no shot of the error"
(cd "$work/no-picture-2" && exec setsid "$INTRO" --start 7 --paused "${view[@]}" </dev/null >"$work/error.out" 2>"$work/err") &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
settle
"$probe" key intro none space
sleep 1.5
grab error-held
"$probe" same "$grabs/error-held.png" "$work/error-end.shot.png" >/dev/null 2>&1 &&
  fail "no runtime error's message over the picture at the error"
"$probe" key intro none space
"$probe" key intro none Home
settle
grab error-sought-back
echo "error-sought-back:"
"$probe" same "$grabs/error-sought-back.png" "$work/error-start.shot.png" ||
  fail "the runtime error's message stayed after a seek back to before it"
# Then to the end, which the error is, replayed a second time: a key lets it go, with the error's
# code, and standard output has the message once, as the run finally went.
"$probe" key intro none End
settle
"$probe" key intro none q
wait_for_end
[ "$status" = 2 ] || fail "the studied run's runtime error ended the program with $status, not 2"
count=$(grep -c '^Runtime error 002 at ' "$work/error.out" || true)
[ "$count" = 1 ] || fail "standard output had the runtime error's message $count times, not once"
passed "a runtime error's message goes with a seek back"

# 6. A time that is none: one line, exit 64.
code=0
"$INTRO" --start x >"$work/out" 2>"$work/err" || code=$?
[ "$code" = 64 ] || fail "--start x exited with $code, not 64"
[ "$(wc -l <"$work/err")" = 1 ] || fail "--start x said $(wc -l <"$work/err") lines, not one"
grep -q "^intro: --start takes" "$work/err" || fail "--start x said: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "--start x wrote to standard output"
passed "--start x"

exit $failed
