#!/usr/bin/env bash
# The text screen on a real terminal: the program runs in a tmux pane, which is read back with
# its colours; also the break key from the terminal and SIGTERM in the middle of a run, and
# terminals and locales that can show less (TERM=dumb, LC_ALL=C, NO_COLOR).
set -euo pipefail
source "$(dirname "$0")/support.sh"
virtual="$INTRO_BUILD_DIR/intro-virtual"
work=$(mktemp -d)
socket=
panes=0
cleanup() {
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
data="$INTRO_DATA_DIR"
[ -f "$data/data.000" ] || { echo "no data set in $data (the build makes it)"; exit 1; }

# Starts a command line in a fresh 80x25 pane with no display server named, in a UTF-8 locale
# unless $2 gives other variables (as env takes them); the shell then prints EXIT: and the
# command's status. Each pane has a server of its own, on a new socket, since a server that was
# just told to go may still answer on its old one.
start_pane() {
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null
  panes=$((panes + 1))
  socket="$work/tmux$panes.sock"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "env -u DISPLAY -u WAYLAND_DISPLAY -u NO_COLOR LC_ALL=C.UTF-8 ${2:-} bash --norc --noprofile -c '$1; echo EXIT:\$?; sleep 600'"
}

# Waits up to $1 seconds for the EXIT: line, then leaves the pane's text with its colours in
# $work/pane.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  until tmux -S "$socket" capture-pane -p | grep -q '^EXIT:'; do
    if [ $SECONDS -ge $deadline ]; then
      echo "no EXIT line after $1 s; the pane shows:"
      tmux -S "$socket" capture-pane -p
      return 1
    fi
    sleep 0.05
  done
  tmux -S "$socket" capture-pane -e -p >"$work/pane"
}

# Each row of the pane as "ROW|FOREGROUND|BACKGROUND|TEXT": the colours (SGR numbers, or
# "default") of the row's non-blank characters, "mixed" when they differ, "-" for a blank row.
normalise() {
  awk '
    function apply(params,    n, p, i) {
      n = split(params, p, ";")
      if (n == 0) { fg = "default"; bg = "default"; return }
      for (i = 1; i <= n; i++) {
        if (p[i] == "" || p[i] == 0) { fg = "default"; bg = "default" }
        else if ((p[i] >= 30 && p[i] <= 37) || (p[i] >= 90 && p[i] <= 97)) fg = p[i]
        else if (p[i] == 39) fg = "default"
        else if ((p[i] >= 40 && p[i] <= 47) || (p[i] >= 100 && p[i] <= 107)) bg = p[i]
        else if (p[i] == 49) bg = "default"
        else if (p[i] == 38 || p[i] == 48) { colour = (p[i] == 38 ? "fg" : "bg") p[i + 1] p[i + 2]; i += 2
          if (p[i - 2] == 38) fg = colour; else bg = colour }
      }
    }
    BEGIN { fg = "default"; bg = "default"; esc = sprintf("%c", 27) }
    {
      line = $0; text = ""; rowfg = "-"; rowbg = "-"
      while (length(line) > 0) {
        if (substr(line, 1, 2) == esc "[") {
          end = index(line, "m")
          apply(substr(line, 3, end - 3))
          line = substr(line, end + 1)
          continue
        }
        ch = substr(line, 1, 1); line = substr(line, 2); text = text ch
        if (ch != " ") {
          if (rowfg == "-") { rowfg = fg; rowbg = bg }
          else {
            if (rowfg != fg) rowfg = "mixed"
            if (rowbg != bg) rowbg = "mixed"
          }
        }
      }
      printf "%d|%s|%s|%s\n", NR - 1, rowfg, rowbg, text
    }' "$work/pane"
}

# Rows 0 to 24 from "ROW|FG|BG|TEXT" lines given for the rows that are not blank.
expect_rows() {
  local given="$1" row
  for row in $(seq 0 24); do
    local line
    line=$(printf '%s\n' "$given" | grep "^$row|" || true)
    if [ -n "$line" ]; then printf '%s\n' "$line"; else printf '%d|-|-|\n' "$row"; fi
  done
}

compare() {
  local name="$1" expected="$2"
  normalise >"$work/$name.actual"
  expect_rows "$expected" >"$work/$name.expected"
  if ! diff -u "$work/$name.expected" "$work/$name.actual" >"$work/$name.diff"; then
    fail "$name: the terminal shows something else:"
    cat "$work/$name.diff"
  fi
}

# 1. A whole run with no display server: the closing message on rows 3 to 10 in yellow (93)
# and cyan (36) on black (40) as the VGA shows it, whatever the terminal's theme, ä and φ as
# themselves, the screen cleared first, the prompt's line after it in the default colours; one
# line on standard error and nothing on standard output.
start_pane "cd \"$data\"; printf \"left on the terminal before the run\\n\"; \"$virtual\" --virtual >\"$work/out\" 2>\"$work/err\""
if wait_for_exit 60; then
  compare end_screen "3|93|40|Elämä On Kuin Kurkku - Yhtenä Päivänä Se On Salaatissasi...
4|93|40|                       Ja Seuraavana Perseessäsi...
6|36|40|     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!
8|93|40|           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!
10|36|40|    Welcome To The Group VUPO φ Joined 27.11.1994 ....TERVESKEL!
12|default|default|EXIT:0"
  # The blank cells are black too, down to the last row: the text screen's background, not the theme's.
  tmux -S "$socket" capture-pane -e -p -S 24 -E 24 | grep -q $'\e\\[40m' || fail "the last row is not painted black"
  [ -s "$work/out" ] && fail "standard output is not empty: $(head -c 200 "$work/out")"
  if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q '^intro: no display' "$work/err"; then
    fail "standard error is not the one no-display line:"
    cat "$work/err"
  fi
else
  fail "the run did not end"
fi

# 2. Ctrl+C on the terminal in the middle of a run fifty times faster than real time: the run
# goes on to the end screen, whose first empty line is followed by ^C, and exits with 255.
start_pane "cd \"$data\"; \"$virtual\" --speed 50 --lead-in 60000 --no-window"
sleep 0.6
tmux -S "$socket" send-keys C-c
if wait_for_exit 60; then
  compare break_key "1|93|40|^C
2|default|default|EXIT:255"
else
  fail "the run with the break key did not end"
fi

# 3. SIGTERM while yellow text is on the screen ends the run at once, by that signal, and the
# shell's next line is in the default colours.
: >"$work/pid"
start_pane "\"$virtual\" --entry text --hold 60000 --no-window & echo \$! >\"$work/pid\"; wait \$!"
for _ in $(seq 100); do
  [ -s "$work/pid" ] && tmux -S "$socket" capture-pane -p | grep -q 'held in yellow' && break
  sleep 0.05
done
start=$(date +%s%N)
kill -TERM "$(cat "$work/pid")"
if wait_for_exit 5; then
  elapsed=$((($(date +%s%N) - start) / 1000000))
  echo "SIGTERM: the shell went on after $elapsed ms"
  [ "$elapsed" -lt 2000 ] || fail "SIGTERM took $elapsed ms"
  compare sigterm "0|93|40|held in yellow
1|default|default|EXIT:143"
else
  fail "SIGTERM did not end the run"
fi

# 4. A terminal narrowed to 50 columns before the closing message: every character of it is
# there, in its colours, each line wrapped by the terminal rather than cut off at its edge.
start_pane "cd \"$data\"; while [ ! -e \"$work/narrowed\" ]; do sleep 0.05; done; \"$virtual\" --virtual --no-window 2>/dev/null"
tmux -S "$socket" resize-window -x 50 -y 25
touch "$work/narrowed"
if wait_for_exit 60; then
  # The pane's lines joined where the terminal wrapped them, blank lines and the colours aside.
  tmux -S "$socket" capture-pane -J -p | sed 's/ *$//' | grep -v '^$' >"$work/narrow.text"
  printf '%s\n' "Elämä On Kuin Kurkku - Yhtenä Päivänä Se On Salaatissasi..." \
    "                       Ja Seuraavana Perseessäsi..." \
    "     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!" \
    "           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!" \
    "    Welcome To The Group VUPO φ Joined 27.11.1994 ....TERVESKEL!" "EXIT:0" >"$work/narrow.expected"
  diff -u "$work/narrow.expected" "$work/narrow.text" || fail "the narrow terminal lost some of the message"
  tmux -S "$socket" capture-pane -e -J -p >"$work/pane"
  normalise | grep -q '|93|40|Elämä On Kuin Kurkku' || fail "the narrow terminal's first line is not yellow"
  normalise | grep -q '|36|40|     Call To BRAXOLUND' || fail "the narrow terminal's third line is not cyan"
else
  fail "the run on the narrow terminal did not end"
fi

# 5. The intro itself, with no display and no terminal: the one line on standard error, short
# enough not to wrap on 80 columns, and nothing on standard output (stopped after a moment if its timeline is long by now).
status=0
(cd "$data" && env -u DISPLAY -u WAYLAND_DISPLAY setsid -w timeout -s TERM 1 "$INTRO" >"$work/out" 2>"$work/err") ||
  status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 124 ] || fail "intro exited with $status"
[ -s "$work/out" ] && fail "intro wrote to standard output: $(head -c 200 "$work/out")"
if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q '^intro: no display' "$work/err"; then
  fail "intro's standard error is not the one no-display line:"
  cat "$work/err"
fi
[ "$(wc -L <"$work/err")" -le 79 ] || fail "the no-display line does not fit an 80-column terminal: $(cat "$work/err")"

# 6. Terminals and locales that can show less. The pane's raw output (tmux pipe-pane) holds an
# escape only where the terminal has them; the text is in the locale's character set, or its
# ASCII look-alikes; the layout is kept where the cursor can be moved. Each row: what the
# environment adds, whether escapes may appear, and the rows the pane shows.
plain_rows="3|default|default|Elama On Kuin Kurkku - Yhtena Paivana Se On Salaatissasi...
4|default|default|                       Ja Seuraavana Perseessasi...
6|default|default|     Call To BRAXOLUND(WHQ)DRAVENHOLTZ(DIST)QUELLMARK/NUV(DIST) For QJ!
8|default|default|           CODE/DESIGN/GRAPHIX/+KAKKAA BY MURVEK/QJ!
10|default|default|    Welcome To The Group VUPO o Joined 27.11.1994 ....TERVESKEL!
12|default|default|EXIT:0"
utf8_plain_rows=$(printf '%s\n' "$plain_rows" | sed 's/Elama/Elämä/; s/Yhtena Paivana/Yhtenä Päivänä/; s/Perseessasi/Perseessäsi/; s/VUPO o/VUPO φ/')
ascii_colour_rows=$(printf '%s\n' "$plain_rows" | sed '/^[348]|/s/|default|default|/|93|40|/; /^\(6\|10\)|/s/|default|default|/|36|40|/')
while IFS='!' read -r name environment escapes rows; do
  start_pane "cd \"$data\"; while [ ! -e \"$work/$name.go\" ]; do sleep 0.05; done; \"$virtual\" --virtual --no-window" \
    "$environment"
  tmux -S "$socket" pipe-pane -o "cat >\"$work/$name.raw\""
  touch "$work/$name.go"
  if wait_for_exit 60; then
    compare "$name" "${!rows}"
    if [ "$escapes" = none ] && grep -q $'\e' "$work/$name.raw"; then
      fail "$name: escapes sent to a terminal that has none: $(grep -a -o $'\e.\\{0,8\\}' "$work/$name.raw" | head -3 | cat -v)"
    fi
    passed "$name"
  else
    fail "$name: the run did not end"
  fi
done <<'CASES'
dumb!TERM=dumb LC_ALL=C!none!plain_rows
dumb_utf8!TERM=dumb!none!utf8_plain_rows
unknown_type!TERM=no-such-terminal LC_ALL=POSIX!none!plain_rows
ascii_locale!LC_ALL=C!some!ascii_colour_rows
no_colour!NO_COLOR=1!some!utf8_plain_rows
CASES

exit $failed
