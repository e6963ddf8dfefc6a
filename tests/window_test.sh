#!/usr/bin/env bash
# The real SDL window on a virtual X server: a known picture is shown, grabbed back from the
# server and checked for its colours, the 4:3 fit inside black bars and the sharp scaling;
# a palette change and a resize show during a long wait; closing the window and SIGTERM end
# the program at once; with no terminal a runtime error's message, and a message the launcher
# hands over, show in the window. The grabs stay in the build's window_test/ to look at.
set -euo pipefail
source "$(dirname "$0")/support.sh"
window_session window_test

check() {  # check NAME PHASE [sharp|integer|nearest]
  echo "$1:"
  "$probe" check "$grabs/$1.png" "$2" "${3:-sharp}" || fail "$1: the window does not show the picture as it should"
}

# 1. The default window: 1280x960 on this desktop, the picture filling it. Then the same
# memory through a second DAC (the palette alone changes), then a resize to a square window,
# both during one long Delay. Closing it ends the program at once with 255. Both ways of
# scaling: in software (what a virtual X server gets) and through the renderer (Mesa's).
for scaling in software renderer; do
  setsid "$virtual" --entry pattern --hold 3000 --scaling $scaling &
  app=$!
  size=$("$probe" find intro 5000) || { fail "no window appeared"; exit 1; }
  shown=$SECONDS
  echo "$scaling: window at $size"
  [ "$(echo "$size" | cut -d' ' -f3-)" = "1280 960" ] || fail "the default window is not 1280x960"
  sleep 0.5
  grab $scaling-default
  check $scaling-default 0
  while [ $SECONDS -lt $((shown + 5)) ]; do sleep 0.1; done
  grab $scaling-palette
  check $scaling-palette 1
  "$probe" resize intro 700 700
  sleep 0.5
  grab $scaling-square
  check $scaling-square 1
  start=$(date +%s%N)
  "$probe" close intro
  wait_for_end
  echo "closed: exit $status after $((($(date +%s%N) - start) / 1000000)) ms"
  [ "$status" = 255 ] || fail "closing the window ended the program with $status, not 255"
done

# 2. A wide window: bars left and right. SIGTERM closes it and ends the program by that signal.
setsid "$virtual" --entry pattern --hold 60000 --window-size 1000x600 &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
sleep 0.5
grab wide
check wide 0
kill -TERM "$app"
wait_for_end
echo "SIGTERM: exit $status"
[ "$status" = 143 ] || fail "SIGTERM ended the program with $status, not by the signal (143)"

# 3. The other ways of scaling: whole multiples (integer), and the nearest pixel for each dot.
for way in integer nearest; do
  setsid "$virtual" --entry pattern --hold 60000 --scale $way &
  app=$!
  "$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
  sleep 0.5
  grab $way
  check $way 0 $way
  "$probe" close intro
  wait_for_end
done

# 4. Fullscreen on a server with no window manager: --fullscreen covers the screen, Esc leaves
# it for the window it would have had, Alt+Enter goes back.
setsid "$virtual" --entry pattern --hold 60000 --fullscreen &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
sleep 0.5
[ "$("$probe" find intro 2000)" = "0 0 1600 1200" ] || fail "--fullscreen: the window is at $("$probe" find intro 2000)"
grab fullscreen
check fullscreen 0
"$probe" key intro none Escape
sleep 0.5
[ "$("$probe" find intro 2000 | cut -d' ' -f3-)" = "1280 960" ] || fail "Esc left fullscreen for $("$probe" find intro 2000)"
"$probe" key intro Alt_L Return
sleep 0.5
[ "$("$probe" find intro 2000)" = "0 0 1600 1200" ] || fail "Alt+Enter: the window is at $("$probe" find intro 2000)"
"$probe" key intro Alt_L Return
sleep 0.5
[ "$("$probe" find intro 2000 | cut -d' ' -f3-)" = "1280 960" ] || fail "Alt+Enter again: $("$probe" find intro 2000)"
"$probe" close intro
wait_for_end
echo "fullscreen: in, out by Esc, in and out by Alt+Enter"

# 5. No terminal (a session of its own, as a desktop menu starts it): the closing screen shows
# in the window, in the console font the captures use, and stays until a key is pressed; the
# program then ends with the run's own exit code. At whole multiples it is the raw shot.
"$INTRO_TOOL" shot 200 "$work/end.png" --raw --data "$INTRO_DATA_DIR" || fail "no shot of the closing screen"
(cd "$INTRO_DATA_DIR" && exec setsid "$virtual" --speed 100 --scale integer </dev/null >"$work/out" 2>"$work/err") &
app=$!
"$probe" find intro 5000 >/dev/null || { fail "no window appeared"; exit 1; }
until_closing_screen "$work/end.png" || fail "the window never showed the closing screen"
if kill -0 "$app" 2>/dev/null; then
  grab closing-screen
  echo "closing-screen:"
  "$probe" text "$grabs/closing-screen.png" "$work/end.png" 12 0 || fail "the window does not show the closing screen"
  "$probe" key intro none q
  wait_for_end
  [ "$status" = 0 ] || fail "a key on the closing screen ended the program with $status, not the run's 0"
else
  fail "the program ended without holding the closing screen"
fi
[ -s "$work/out" ] && fail "standard output: $(cat "$work/out")"

# 6. No terminal, and the run ends in a runtime error: its message, on a standard output that
# nobody sees from a desktop menu, is in the window too, over the top of the picture as the
# screen showed it (here a black one: no palette, or picture 1 faded out), and stays until a
# key is pressed; the exit code is the error's. Then the host's own message (intro --message,
# as the launcher gives it): UTF-8 in the console font, a long line wrapped at 80 columns, and
# not a word on standard output; exit 0 once seen. Each row: name, data set, the message to
# give (\n a line break), the exit code, and the text the window must show, in code page 437
# (none: what standard output got).
mkdir -p "$work/no-palette" "$work/no-picture-2"
cp "$INTRO_DATA_DIR"/data.00[013] "$work/no-picture-2/"
while IFS='|' read -r -u 3 name data message want expected; do
  arguments=()
  [ -n "$message" ] && arguments=(--message "$(printf '%b' "$message")")
  (cd "$work/$data" && exec setsid "$virtual" --speed 100 "${arguments[@]}" </dev/null >"$work/$name.out" 2>"$work/$name.err") &
  app=$!
  "$probe" find intro 5000 >/dev/null || { fail "$name: no window appeared"; continue; }
  sleep 1.5
  if ! kill -0 "$app" 2>/dev/null; then
    wait_for_end
    fail "$name: the program ended ($status) without holding its message"
    continue
  fi
  grab "$name"
  echo "$name:"
  text="$work/$name.out"
  if [ -n "$expected" ]; then
    text="$work/$name.expected"
    printf '%b' "$expected" >"$text"
  fi
  "$probe" message "$grabs/$name.png" "$text" || fail "$name: the window does not show the message"
  "$probe" key intro none Return
  wait_for_end
  [ "$status" = "$want" ] || fail "$name: a key ended the program with $status, not $want"
  if [ -n "$expected" ]; then
    [ -s "$work/$name.out" ] && fail "$name: standard output: $(cat "$work/$name.out")"
  else
    grep -q '^Runtime error 00[0-9] at ' "$work/$name.out" || fail "$name: no runtime error on standard output"
  fi
  passed "$name"
done 3<<'CASES'
no-palette|no-palette||2|
no-picture-2|no-picture-2||2|
launcher-message|no-palette|The data folder /home/someone/.local/share/intro could not be made: No space left on device\nä is ä.|0|The data folder /home/someone/.local/share/intro could not be made: No space left on device\r\n\x84 is \x84.\r\n
CASES

# 7. A first size larger than the desktop (16384x16384 on 1600x1200): the window opens at the
# largest size of that shape that fits, a line on standard error says so, and it does not take
# the gigabyte that the asked-for size's pixels would.
setsid "$virtual" --entry pattern --hold 60000 --window-size 16384x16384 </dev/null >"$work/big.out" 2>"$work/big.err" &
app=$!
size=$("$probe" find intro 5000) || fail "16384x16384: no window appeared"
sleep 0.5
rss=$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$app/status")
echo "16384x16384: window at $size, $rss MB resident"
[ "$(echo "$size" | cut -d' ' -f3-)" = "1200 1200" ] || fail "16384x16384: the window is $size, not 1200x1200"
grep -q '^intro: the window opens at 1200x1200, not 16384x16384' "$work/big.err" ||
  fail "16384x16384: standard error does not say the window was shrunk: $(cat "$work/big.err")"
[ "$rss" -lt 300 ] || fail "16384x16384: $rss MB resident"
"$probe" close intro
wait_for_end

exit $failed
