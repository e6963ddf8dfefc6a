#!/usr/bin/env bash
# The program's host under hostile conditions: an empty environment, no display server, a
# display server that goes away or stops answering in the middle of the run, no terminal, a
# closed, full or broken standard output, the window closed or destroyed, SIGINT, SIGTERM and a
# terminal that hangs up.
# Each must end the way it should within a timeout, leave no process behind and leave the
# terminal in its default colours. Runs in tmux panes on virtual X servers of its own.
set -euo pipefail
source "$(dirname "$0")/support.sh"
virtual="$INTRO_BUILD_DIR/intro-virtual"
probe="$INTRO_BUILD_DIR/window-probe"
work=$(mktemp -d)
socket=
panes=0
servers=()
started=()  # every program started, as PID:START-TIME, to prove none is left running
cleanup() {
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null || true
  local entry
  for entry in "${servers[@]}" "${started[@]}"; do
    still_ours "$entry" && kill -KILL "${entry%%:*}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The data set: the build's default one, else a small one of our own.
data="$work/data"
mkdir -p "$data"
if [ -f "$INTRO_DATA_DIR/data.003" ]; then
  cp "$INTRO_DATA_DIR"/data.00[0-3] "$data/"
else
  for i in $(seq 0 767); do printf "\\x$(printf '%02x' $((i * 7 % 64)))"; done >"$data/data.000"
  for i in 1 2 3; do
    { printf '\xfe'; head -c 250 /dev/zero | tr '\0' '\377'; printf "\\xfa\\x0$i"; } >"$data/data.00$i"
  done
fi
broken="$work/broken"  # the same without its palette
mkdir -p "$broken"
cp "$data"/data.00[1-3] "$broken/"

# start_server: a virtual X server of the test's own (start_xvfb), killed at the end; its
# display in $display and $DISPLAY (for window-probe; the program gets its own through pane).
start_server() {
  start_xvfb 1024x768x24
  servers+=("$xvfb:$(start_time "$xvfb")")
  disown "$xvfb"  # killed on purpose below; no word from the shell about it
  export DISPLAY=$display
}

# pane COMMAND [DISPLAY]: runs COMMAND by bash in a fresh 80x25 terminal (a tmux pane), after
# a line of its own; COMMAND ends in an exec of the program, whose pid lands in $app. The pane
# then prints EXIT: and its status. DISPLAY empty: no display server named. The locale is UTF-8.
pane() {
  local display_env="env -u DISPLAY -u WAYLAND_DISPLAY -u NO_COLOR LC_ALL=C.UTF-8"
  [ -n "${2:-}" ] && display_env="env -u WAYLAND_DISPLAY -u NO_COLOR LC_ALL=C.UTF-8 DISPLAY=$2"
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null || true
  panes=$((panes + 1))
  socket="$work/tmux$panes.sock"
  rm -f "$work/pid"
  printf '%s\n' "echo \$\$ >\"$work/pid\"" "$1" >"$work/pane$panes.sh"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "$display_env bash --norc --noprofile -c 'printf \"left before the run\\n\"; bash --norc --noprofile \"$work/pane$panes.sh\" >\"$work/out\" 2>\"$work/err\"; echo EXIT:\$?; sleep 600'"
  local _
  for _ in $(seq 200); do
    [ -s "$work/pid" ] && break
    sleep 0.01
  done
  app=$(cat "$work/pid" 2>/dev/null || true)
  [ -n "$app" ] && remember "$app"
}

# wait_text TEXT: waits up to 10 s for the pane to show TEXT.
wait_text() {
  local _
  for _ in $(seq 500); do
    tmux -S "$socket" capture-pane -p 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.02
  done
  fail "the terminal never showed '$1'"
}

# wait_exit SECONDS: waits for the pane's EXIT: line; the status in $status ("none" if it did
# not come), the pane's text with colours in $work/screen.
wait_exit() {
  local deadline=$((SECONDS + $1))
  status=none
  : >"$work/screen"
  while ! grep -q '^EXIT:' "$work/screen"; do
    tmux -S "$socket" capture-pane -p >"$work/screen" 2>/dev/null || return 0
    [ $SECONDS -lt $deadline ] || return 0
    sleep 0.02
  done
  status=$(sed -n 's/^EXIT:\([0-9]*\).*$/\1/p' "$work/screen")
  tmux -S "$socket" capture-pane -e -p >"$work/screen"
}

# Each row of $work/screen as "ROW|FOREGROUND|BACKGROUND|TEXT" (SGR numbers or "default" for
# the first non-blank character's colours), blank rows left out.
rows() {
  awk '
    BEGIN { fg = "default"; bg = "default"; esc = sprintf("%c", 27) }
    {
      line = $0; text = ""; rowfg = ""; rowbg = ""
      while (length(line) > 0) {
        if (substr(line, 1, 2) == esc "[") {
          end = index(line, "m"); n = split(substr(line, 3, end - 3), p, ";")
          if (n == 0) { fg = "default"; bg = "default" }
          for (i = 1; i <= n; i++) {
            if (p[i] == "" || p[i] == 0) { fg = "default"; bg = "default" }
            else if ((p[i] >= 30 && p[i] <= 37) || (p[i] >= 90 && p[i] <= 97)) fg = p[i]
            else if (p[i] == 39) fg = "default"
            else if ((p[i] >= 40 && p[i] <= 47) || (p[i] >= 100 && p[i] <= 107)) bg = p[i]
            else if (p[i] == 49) bg = "default"
            else if (p[i] == 5) fg = fg "+blink"
          }
          line = substr(line, end + 1); continue
        }
        ch = substr(line, 1, 1); line = substr(line, 2); text = text ch
        if (ch != " " && rowfg == "") { rowfg = fg; rowbg = bg }
      }
      sub(/ +$/, "", text)
      if (text != "") printf "%d|%s|%s|%s\n", NR - 1, rowfg, rowbg, text
    }' "$work/screen"
}

# expect_screen NAME ROWS: the pane shows exactly these non-blank rows.
expect_screen() {
  if ! diff -u <(printf '%s\n' "$2") <(rows) >"$work/screen.diff"; then
    fail "$1: the terminal shows something else:"
    cat "$work/screen.diff"
  fi
}

# start_time PID: when the process began, in clock ticks since boot (empty if it is gone).
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  cut -d' ' -f20 <<<"$stat"
}

# remember PID: notes a program started here. Its start time goes with it, since pids are
# reused (pid_max may be 32768, and the other tests start thousands of processes meanwhile).
remember() {
  started+=("$1:$(start_time "$1")")
}

# still_ours PID:START-TIME: that process is still there, not one that took its pid since.
still_ours() {
  [ "$(start_time "${1%%:*}")" = "${1#*:}" ]
}

# running PID: the process is there and not a zombie (one whose parent has not yet looked at its
# end, as an orphan's new parent may take its time to).
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# gone NAME: the program of the last pane is no longer running.
gone() {
  if [ -n "$app" ] && running "$app"; then
    fail "$1: the program (pid $app) is still running"
    kill -KILL "$app" 2>/dev/null || true
  fi
}

# ms_until_gone: milliseconds until the program of the last pane has ended (at most 5 s).
ms_until_gone() {
  local start
  start=$(date +%s%N)
  while running "$app" && [ $((($(date +%s%N) - start) / 1000000)) -lt 5000 ]; do sleep 0.001; done
  echo $((($(date +%s%N) - start) / 1000000))
}

before="0|default|default|left before the run"
closing="3|93|40|Elämä On Kuin Kurkku - Yhtenä Päivänä Se On Salaatissasi...
4|93|40|                       Ja Seuraavana Perseessäsi...
6|36|40|     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!
8|93|40|           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!
10|36|40|    Welcome To The Group VUPO φ Joined 27.11.1994 ....TERVESKEL!"

# 1. No environment at all (no DISPLAY, TERM, HOME, PATH or locale): the closing message on the
# terminal all the same, as plain lines below what was there (no TERM says the terminal can do
# more), in ASCII (the C locale), and nothing on standard output.
pane "exec env -i \"$virtual\" --virtual --data \"$data\""
wait_exit 20
[ "$status" = 0 ] || fail "empty environment: exit $status"
expect_screen "empty environment" "$before
4|default|default|Elama On Kuin Kurkku - Yhtena Paivana Se On Salaatissasi...
5|default|default|                       Ja Seuraavana Perseessasi...
7|default|default|     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!
9|default|default|           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!
11|default|default|    Welcome To The Group VUPO o Joined 27.11.1994 ....TERVESKEL!
13|default|default|EXIT:0"
[ -s "$work/out" ] && fail "empty environment: standard output is not empty"
gone "empty environment"
passed "empty environment"

# 2. A display server that is named but not there: one line on standard error, then the run
# plays through on the terminal.
n=900
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
pane "exec \"$virtual\" --virtual --data \"$data\"" ":$n"
wait_exit 20
[ "$status" = 0 ] || fail "absent display server: exit $status"
grep -q '^intro: no display' "$work/err" && [ "$(wc -l <"$work/err")" -eq 1 ] ||
  fail "absent display server: standard error is not the one no-display line: $(cat "$work/err")"
gone "absent display server"
passed "absent display server"

# 3. No terminal (a new session, so no /dev/tty), with no display and with a window: the run
# plays through and standard output stays empty. With a window the closing screen is the
# window's to show: it stays after the run until a key is pressed or the window is closed, and
# either way the program ends with the run's own exit code; SIGTERM ends it by that signal.
start_server
status=0
(cd "$data" && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 30 setsid -w "$virtual" --speed 100 </dev/null \
  >"$work/out" 2>"$work/err") || status=$?
[ "$status" = 0 ] || fail "no terminal, no display: exit $status: $(cat "$work/err")"
[ -s "$work/out" ] && fail "no terminal, no display: standard output is not empty"
passed "no terminal, no display"
grabs=$work
"$INTRO_TOOL" shot 200 "$work/end.png" --raw --data "$data" || fail "no shot of the closing screen"
for leave in key close SIGTERM; do
  label="no terminal, window, left by $leave"
  (cd "$data" && DISPLAY=$display exec env -u WAYLAND_DISPLAY setsid "$virtual" --speed 100 </dev/null \
    >"$work/out" 2>"$work/err") &
  app=$!
  remember "$app"
  # The run takes 1.1 s at a hundred times; the window then holds the closing screen.
  "$probe" find intro 5000 >/dev/null || fail "$label: no window appeared"
  until_closing_screen "$work/end.png" sharp || fail "$label: the window never showed the closing screen"
  if ! kill -0 "$app" 2>/dev/null; then
    fail "$label: the program ended before the closing screen was left"
  else
    case $leave in
      key) DISPLAY=$display "$probe" key intro none space || fail "$label: cannot send the key" ;;
      close) DISPLAY=$display "$probe" close intro || fail "$label: cannot close the window" ;;
      SIGTERM) kill -TERM "$app" ;;
    esac
  fi
  start=$(date +%s%N)
  status=0
  for _ in $(seq 500); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
  elapsed=$((($(date +%s%N) - start) / 1000000))
  # SIGTERM stops the held screen at once; the host's own grace of a second is for a play that
  # cannot be stopped.
  [ "$leave" = SIGTERM ] && [ "$elapsed" -ge 900 ] && fail "$label: the program took $elapsed ms to end"
  kill -0 "$app" 2>/dev/null && { kill -KILL "$app"; fail "$label: still running 5 s after"; }
  wait "$app" || status=$?
  want=0
  [ "$leave" = SIGTERM ] && want=143
  [ "$status" = "$want" ] || fail "$label: exit $status, not $want: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "$label: standard output is not empty"
  [ -s "$work/err" ] && fail "$label: standard error is not empty: $(cat "$work/err")"
  passed "$label"
done

# 4. A runtime error written to a closed, a full and a broken standard output: the exit code is
# the error's all the same.
for how in closed full broken; do
  status=0
  case $how in
    closed) (cd "$broken" && exec timeout -s KILL 20 "$virtual" --virtual --no-window >&- 2>/dev/null) || status=$? ;;
    full) (cd "$broken" && exec timeout -s KILL 20 "$virtual" --virtual --no-window >/dev/full 2>/dev/null) || status=$? ;;
    broken)
      # The reader is gone before the message is written.
      status=$(cd "$broken" && { timeout -s KILL 20 bash -c 'sleep 0.2; exec "$0" --virtual --no-window' "$virtual" \
        2>/dev/null | true; echo "${PIPESTATUS[0]}"; })
      ;;
  esac
  [ "$status" = 2 ] || fail "standard output $how: exit $status, not 2"
  passed "standard output $how: exit $status"
done

# ... and in a terminal, where /dev/tty would become descriptor 1 and the runtime error line
# would land on the screen: the terminal keeps only what it showed before.
for how in ">&-" ">&- 2>&- <&-"; do
  pane "cd \"$broken\" && exec \"$virtual\" --virtual --no-window $how"
  wait_exit 20
  [ "$status" = 2 ] || fail "standard descriptors closed ($how): exit $status, not 2"
  expect_screen "standard descriptors closed ($how)" "$before
1|default|default|EXIT:2"
  gone "standard descriptors closed ($how)"
  passed "standard descriptors closed ($how), in a terminal"
done

# 5. The display server goes away in the middle of the run: the program says so on standard
# error and plays on without a picture, on the terminal, to its closing message and exit 0.
pane "exec \"$virtual\" --speed 20 --data \"$data\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "display lost: no window appeared"
sleep 1
kill -KILL "$xvfb"
wait_exit 30
[ "$status" = 0 ] || fail "display lost in the picture act: exit $status: $(cat "$work/err")"
expect_screen "display lost in the picture act" "$closing
12|default|default|EXIT:0"
grep -q 'display went away' "$work/err" || fail "display lost: no word of it on standard error"
[ -s "$work/out" ] && fail "display lost: standard output is not empty"
gone "display lost in the picture act"
passed "display lost in the picture act: exit $status"

# ... and a display server that stops answering (stopped, here with SIGSTOP): once the run has
# ended the program does not wait for it, but ends at once with the run's exit code.
start_server
pane "exec \"$virtual\" --speed 20 --data \"$data\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "display stopped: no window appeared"
sleep 1
kill -STOP "$xvfb"
wait_text "TERVESKEL"
elapsed=$(ms_until_gone)
kill -CONT "$xvfb"
wait_exit 20
echo "display server stopped: the program ended $elapsed ms after its closing message"
[ "$status" = 0 ] || fail "display server stopped: exit $status: $(cat "$work/err")"
[ "$elapsed" -lt 100 ] || fail "display server stopped: the program ended $elapsed ms after the run"
expect_screen "display server stopped" "$closing
12|default|default|EXIT:0"
passed "display server stopped"

# ... and with no terminal, where the window would hold the closing screen: a window that cannot
# take it (its server stopped) is passed over after 5 s, and the program ends with the run's code.
# The server stops once the window is surely open, and well before the run (2.1 s) is over.
start_server
(cd "$data" && DISPLAY=$display exec env -u WAYLAND_DISPLAY setsid "$virtual" --speed 50 </dev/null \
  >"$work/out" 2>"$work/err") &
app=$!
remember "$app"
"$probe" find intro 5000 >/dev/null || fail "display stopped, no terminal: no window appeared"
sleep 0.5
kill -STOP "$xvfb"
start=$(date +%s%N)
status=0
for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
elapsed=$((($(date +%s%N) - start) / 1000000))
kill -CONT "$xvfb"
kill -0 "$app" 2>/dev/null && { kill -KILL "$app"; fail "display stopped, no terminal: still running 15 s after"; }
wait "$app" || status=$?
echo "display server stopped, no terminal: the program ended $elapsed ms after the server stopped"
[ "$status" = 0 ] || fail "display server stopped, no terminal: exit $status: $(cat "$work/err")"
passed "display server stopped, no terminal"

# ... and while the text screen shows: the text stays, the program ends when its time is up.
start_server
pane "exec \"$virtual\" --entry text --hold 2000" "$display"
"$probe" find intro 5000 >/dev/null || fail "display lost: no window appeared"
wait_text "held in yellow"
kill -KILL "$xvfb"
wait_exit 20
[ "$status" = 0 ] || fail "display lost on the text screen: exit $status"
expect_screen "display lost on the text screen" "0|93|40|held in yellow
1|default|default|EXIT:0"
gone "display lost on the text screen"
passed "display lost on the text screen: exit $status"

# 6. Closing the window ends the program at once with 255: during the picture act (nothing has
# been written to the terminal, so nothing is) and while the text screen shows (its colours
# are reset).
start_server
pane "cd \"$data\" && exec \"$INTRO\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "close: no window appeared"
sleep 1.5
"$probe" close intro
elapsed=$(ms_until_gone)
wait_exit 5
echo "close during the picture act: exit $status after $elapsed ms"
[ "$status" = 255 ] || fail "close during the picture act: exit $status, not 255"
[ "$elapsed" -lt 100 ] || fail "close during the picture act: the program took $elapsed ms to end"
expect_screen "close during the picture act" "$before
1|default|default|EXIT:255"
passed "close during the picture act"

pane "exec \"$virtual\" --entry text --hold 60000" "$display"
"$probe" find intro 5000 >/dev/null || fail "close: no window appeared"
wait_text "held in yellow"
"$probe" close intro
elapsed=$(ms_until_gone)
wait_exit 5
echo "close on the text screen: exit $status after $elapsed ms"
[ "$status" = 255 ] || fail "close on the text screen: exit $status, not 255"
[ "$elapsed" -lt 100 ] || fail "close on the text screen: the program took $elapsed ms to end"
expect_screen "close on the text screen" "0|93|40|held in yellow
1|default|default|EXIT:255"
passed "close on the text screen"

# ... and destroying the window from another client, as a window manager's kill or xdotool
# windowclose does, is closing it: 255 at once, no word on standard error.
pane "cd \"$data\" && exec \"$INTRO\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "destroy: no window appeared"
sleep 1.5
"$probe" destroy intro
elapsed=$(ms_until_gone)
wait_exit 5
echo "window destroyed during the picture act: exit $status after $elapsed ms"
[ "$status" = 255 ] || fail "window destroyed: exit $status, not 255: $(cat "$work/err")"
[ "$elapsed" -lt 100 ] || fail "window destroyed: the program took $elapsed ms to end"
[ -s "$work/err" ] && fail "window destroyed: standard error is not empty: $(cat "$work/err")"
expect_screen "window destroyed" "$before
1|default|default|EXIT:255"
passed "window destroyed by another client"

# 7. SIGINT is the break key: the run plays on to the closing message, whose first empty line
# is followed by "^C", and ends with 255.
pane "exec \"$virtual\" --speed 20 --data \"$data\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "SIGINT: no window appeared"
sleep 1
kill -INT "$app"
wait_exit 30
[ "$status" = 255 ] || fail "SIGINT: exit $status, not 255"
expect_screen "SIGINT" "1|93|40|^C
2|default|default|EXIT:255"
gone "SIGINT"
passed "SIGINT: exit $status"

# 8. SIGTERM ends the program by that signal, during the picture act and on the text screen,
# with the terminal in its default colours ("Terminated" is the shell's word for it).
pane "cd \"$data\" && exec \"$INTRO\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "SIGTERM: no window appeared"
sleep 1
kill -TERM "$app"
elapsed=$(ms_until_gone)
wait_exit 5
echo "SIGTERM during the picture act: exit $status after $elapsed ms"
[ "$status" = 143 ] || fail "SIGTERM during the picture act: exit $status, not 143"
[ "$elapsed" -lt 1000 ] || fail "SIGTERM during the picture act took $elapsed ms"
expect_screen "SIGTERM during the picture act" "$before
1|default|default|Terminated
2|default|default|EXIT:143"
passed "SIGTERM during the picture act"

pane "exec \"$virtual\" --entry text --hold 60000" "$display"
"$probe" find intro 5000 >/dev/null || fail "SIGTERM: no window appeared"
wait_text "held in yellow"
kill -TERM "$app"
elapsed=$(ms_until_gone)
wait_exit 5
echo "SIGTERM on the text screen: exit $status after $elapsed ms"
[ "$status" = 143 ] || fail "SIGTERM on the text screen: exit $status, not 143"
expect_screen "SIGTERM on the text screen" "0|93|40|held in yellow
1|default|default|Terminated
2|default|default|EXIT:143"
passed "SIGTERM on the text screen"

# 9. The terminal hangs up (its server is killed) with the window up: the program ends.
pane "cd \"$data\" && exec \"$INTRO\"" "$display"
"$probe" find intro 5000 >/dev/null || fail "hang-up: no window appeared"
tmux -S "$socket" kill-server
socket=
elapsed=$(ms_until_gone)
echo "terminal hang-up: the program ended after $elapsed ms"
[ "$elapsed" -lt 2000 ] || fail "terminal hang-up: the program still ran after $elapsed ms"
passed "terminal hang-up"

# 10. Pictures too large to read through: the loader keeps the size as a signed 32-bit count,
# so a sparse file of 3 GiB counts as negative and 4 GiB and 6 bytes as 6, and either ends after
# its first bytes, at once, instead of reading for minutes. (A size just over 2 GiB counts as
# one of the lowest numbers, which the first token's reads wrap round to the highest: such a
# file is read for 2^31 bytes, the longest any picture can take, some seconds.)
for size in 3221225472 4294967302; do
  big="$work/big"
  rm -rf "$big" && mkdir -p "$big" && cp "$data"/data.00[0-3] "$big/"
  if truncate -s "$size" "$big/data.002" 2>/dev/null; then
    status=0
    (cd "$big" && exec timeout -s KILL 20 "$virtual" --virtual --no-window >"$work/out" 2>/dev/null) || status=$?
    [ "$status" = 0 ] || fail "a picture of $size bytes: exit $status"
    passed "a picture of $size bytes: exit $status"
  fi
  rm -rf "$big"
done

# Nothing started here is left running.
for entry in "${started[@]}"; do
  pid=${entry%%:*}
  if running "$pid" && still_ours "$entry"; then
    fail "pid $pid is still running at the end: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null || true
  fi
done

exit $failed
