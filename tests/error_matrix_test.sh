#!/usr/bin/env bash
# The error matrix of the program itself: for each way a data file can fail, the exit code, the
# exact standard output (one runtime error line), a terminal left as it was (the display stays in
# graphics mode: nothing cleared, no closing message), the same line and check site as the trace
# gives, and all four data files unchanged afterwards (bytes, mode, times); the same after a
# whole run. Errors before the first wait use the real intro; later ones the same application
# code without waits (intro-virtual --virtual). Every run has a timeout.
set -euo pipefail
source "$(dirname "$0")/support.sh"
virtual="$INTRO_BUILD_DIR/intro-virtual"
work=$(mktemp -d)
socket=
panes=0
server=
cleanup() {
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A data set in $1: the build's default set where it has one, else a small one of our own
# (a palette of levels 0 to 63 and three whole-screen pictures).
make_data() {
  mkdir -p "$1"
  if [ -f "$INTRO_DATA_DIR/data.003" ]; then
    cp "$INTRO_DATA_DIR"/data.00[0-3] "$1/"
    return
  fi
  local i
  for i in $(seq 0 767); do printf "\\x$(printf '%02x' $((i * 7 % 64)))"; done >"$1/data.000"
  for i in 1 2 3; do
    { printf '\xfe'; head -c 250 /dev/zero | tr '\0' '\377'; printf "\\xfa\\x0$i"; printf 'literal pixels'; } \
      >"$1/data.00$i"
  done
}

# What can be seen of the four names in $1 without changing them: type, mode, size, times to
# the nanosecond, and the bytes' checksum where the file can be read.
snapshot() {
  local f sum
  for f in data.000 data.001 data.002 data.003; do
    if [ -e "$1/$f" ] || [ -L "$1/$f" ]; then
      sum=-
      [ -f "$1/$f" ] && [ -r "$1/$f" ] && sum=$(sha256sum <"$1/$f" | cut -c1-16)
      stat -c "%n|%F|%a|%s|%y|%z|$sum" "$1/$f"
    else
      echo "$1/$f|absent"
    fi
  done
}

# Runs command line $1 in a fresh 80x25 terminal (a tmux pane) after a line of its own, with
# $2 as DISPLAY (empty: none). Leaves the pane's text with colours in $work/pane and the exit
# status in $pane_status; 1 when it did not end within 20 s.
run_in_pane() {
  local display_env="env -u DISPLAY -u WAYLAND_DISPLAY"
  [ -n "$2" ] && display_env="env -u WAYLAND_DISPLAY DISPLAY=$2"
  # A server of its own for each run: a new one on the socket of one just killed can meet it
  # still on its way out.
  [ -n "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null || true
  panes=$((panes + 1))
  socket="$work/tmux$panes.sock"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "$display_env bash --norc --noprofile -c 'printf \"left before the run\\n\"; $1; echo EXIT:\$?; sleep 600'"
  local deadline=$((SECONDS + 20))
  : >"$work/pane"
  while ! grep -q '^EXIT:' "$work/pane"; do
    # A pane whose shell could not start takes its server with it.
    tmux -S "$socket" capture-pane -p >"$work/pane" 2>/dev/null || return 1
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.02
  done
  pane_status=$(sed -n 's/^EXIT:\([0-9]*\).*$/\1/p' "$work/pane")
  tmux -S "$socket" capture-pane -e -p | sed -e 's/[[:space:]]*$//' -e '/^$/d' >"$work/pane"
}

declare -A site  # the "XXXX:XXXX" of each case that ended in a runtime error

# check_case NAME FILE CODE PROGRAM DISPLAY: the data set in $work/case is prepared; runs PROGRAM
# (intro or virtual) there and checks everything above for an expected exit code CODE.
check_case() {
  local name=$1 file=$2 code=$3 program=$4 display=$5 command
  local dir="$work/case"
  case $program in
    intro) command="\"$INTRO\"" ;;
    virtual) command="\"$virtual\" --virtual" ;;
  esac
  snapshot "$dir" >"$work/before"
  if ! run_in_pane "cd \"$dir\" && $command >\"$work/out\" 2>\"$work/err\"" "$display"; then
    fail "$name: no end within 20 s; the terminal shows:"
    cat "$work/pane"
    tmux -S "$socket" kill-server 2>/dev/null || true
    return
  fi
  local label="$name ($program, no display)"
  [ -n "$display" ] && label="$name ($program, window)"
  [ "$pane_status" = "$code" ] || fail "$label: exit $pane_status, not $code"
  if [ "$code" -eq 0 ]; then
    [ -s "$work/out" ] && fail "$label: standard output is not empty: $(head -c 100 "$work/out" | od -c | head -3)"
  else
    local expected
    expected=$(printf 'Runtime error %03d at ' "$code")
    if ! LC_ALL=C grep -qE "^${expected}[0-9A-F]{4}:[0-9A-F]{4}\.$(printf '\r')\$" "$work/out" ||
      [ "$(wc -c <"$work/out")" -ne 33 ]; then
      fail "$label: standard output is not the one runtime error line:"
      od -c "$work/out" | head -5
    else
      site[$name]=$(cut -c22-30 "$work/out")
    fi
    # The display stays in graphics mode: the terminal keeps what it showed before, gets no
    # closing message and no colours; the runtime error line went to standard output.
    printf 'left before the run\nEXIT:%s\n' "$code" >"$work/pane.expected"
    if ! diff -u "$work/pane.expected" "$work/pane" >"$work/pane.diff"; then
      fail "$label: the terminal shows more than it did before the run:"
      cat "$work/pane.diff"
    fi
    # The trace of the same files meets the same check: the same line, still in mode 13h.
    "$INTRO_TOOL" trace --data "$dir" >"$work/trace" 2>&1 || true
    if ! tail -n 2 "$work/trace" | head -n 1 | cmp -s - "$work/out"; then
      fail "$label: the trace ends in another way: $(tail -n 2 "$work/trace" | tr '\r\n' '  ')"
    fi
    if [ "$(grep '^mode' "$work/trace" | tail -n 1)" != "mode 13" ] || grep -q '^text' "$work/trace"; then
      fail "$label: the trace leaves the graphics mode"
    fi
  fi
  # Standard error: nothing with a window, the one note without a display server.
  if [ -n "$display" ]; then
    [ -s "$work/err" ] && fail "$label: standard error is not empty: $(cat "$work/err")"
  elif [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q '^intro: no display' "$work/err"; then
    fail "$label: standard error is not the one no-display line: $(cat "$work/err")"
  fi
  snapshot "$dir" >"$work/after"
  if ! diff -u "$work/before" "$work/after" >"$work/files.diff"; then
    fail "$label: the data files changed:"
    cat "$work/files.diff"
  fi
  echo "ok: $label: exit $pane_status ${site[$name]:-}"
}

# prepare FILE HOW: a fresh data set with data.00FILE made to fail as HOW.
prepare() {
  local dir="$work/case" f="$work/case/data.00$1"
  chmod -R u+rwx "$dir" 2>/dev/null || true
  rm -rf "$dir"
  make_data "$dir"
  case $2 in
    missing) rm "$f" ;;
    read-only) chmod 444 "$f" ;;
    unreadable) chmod 000 "$f" ;;
    directory) rm "$f" && mkdir "$f" ;;
    fifo) rm "$f" && mkfifo "$f" ;;
    # perl-base is always there on Debian, and the shell cannot bind a socket.
    socket) rm "$f" && perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) && bind(S, pack_sockaddr_un($ARGV[0])) or die "$!\n"' "$f" ;;
    link-loop) rm "$f" && ln -s "data.00$1" "$f" ;;
    short) head -c 767 "$f" >"$f.cut" && mv "$f.cut" "$f" ;;
    none) ;;
  esac
}

# 1. Every failing kind of file, for each of the four files, on the terminal with no display
# server. A FIFO, a socket and a directory are refused like a file that may not be written, so
# no name can make the run wait; a link to itself is a path that cannot be found.
declare -A code_of=([missing]=2 [read-only]=5 [unreadable]=5 [directory]=5 [fifo]=5 [socket]=5 [link-loop]=3)
for file in 0 1 2 3; do
  program=intro
  [ "$file" -ge 2 ] && program=virtual  # 6 and 20 s into the real timeline
  for how in missing read-only unreadable directory fifo socket link-loop; do
    prepare "$file" "$how"
    check_case "data.00$file $how" "$file" "${code_of[$how]}" "$program" ""
  done
done
prepare 0 short
check_case "data.000 short" 0 100 intro ""

# The location tells the check sites apart: every failed open of the palette is one site, its
# short read another, and every picture's first open a third.
same_site() {
  local a=$1 b=$2
  [ -n "${site[$a]:-}" ] && [ "${site[$a]}" = "${site[$b]:-}" ] || fail "'$a' and '$b' should fail at one check site"
}
for how in read-only unreadable directory fifo socket link-loop; do
  same_site "data.000 missing" "data.000 $how"
  same_site "data.001 missing" "data.001 $how"
done
same_site "data.001 missing" "data.002 missing"
same_site "data.001 missing" "data.003 missing"
[ "${site[data.000 missing]:-}" != "${site[data.000 short]:-}" ] || fail "the palette's open and read share a site"
[ "${site[data.000 missing]:-}" != "${site[data.001 missing]:-}" ] || fail "palette and picture opens share a site"

# 2. A whole run leaves every data file as it was, though each is opened for writing.
prepare 0 none
check_case "whole run" 0 0 virtual ""

# 3. The same under a display server, with the window up: no word on standard error, the
# terminal still untouched by a run that ends in a runtime error.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if [ -s "$work/display" ]; then
  display=":$(cat "$work/display")"
  prepare 0 missing && check_case "data.000 missing" 0 2 intro "$display"
  prepare 1 read-only && check_case "data.001 read-only" 1 5 intro "$display"
  prepare 0 short && check_case "data.000 short" 0 100 intro "$display"
  prepare 3 directory && check_case "data.003 directory" 3 5 virtual "$display"
  prepare 0 none && check_case "whole run" 0 0 virtual "$display"
else
  fail "Xvfb did not start: $(cat "$work/xvfb.log")"
fi

# 4. Too many open files. Under each limit of descriptors the program either plays through or
# stops with error 4 (its exact line) when a data file cannot be opened: first the palette's
# open, then, a descriptor later, the picture's second open (a picture needs two at once).
prepare 0 none
snapshot "$work/case" >"$work/before"
declare -A limit_sites=()
last=
for limit in $(seq 3 40); do
  status=0
  (cd "$work/case" && ulimit -n "$limit" && exec timeout -s KILL 20 setsid "$virtual" --virtual --no-window) \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  case $status in
    4)
      if LC_ALL=C grep -qE "^Runtime error 004 at [0-9A-F]{4}:[0-9A-F]{4}\.$(printf '\r')\$" "$work/out" &&
        [ "$(wc -c <"$work/out")" -eq 33 ]; then
        limit_sites[$(cut -c22-30 "$work/out")]=$limit
      else
        fail "ulimit -n $limit: exit 4 without its one runtime error line: $(od -c "$work/out" | head -3)"
      fi
      [ "$last" = 0 ] && fail "ulimit -n $limit: exit 4 with more descriptors than a run that played through"
      ;;
    0) [ -s "$work/out" ] && fail "ulimit -n $limit: played through but wrote to standard output" ;;
    127) [ -z "$last" ] || fail "ulimit -n $limit: the program could not start, with more than before" ;;
    *) fail "ulimit -n $limit: exit $status: $(head -c 200 "$work/err")" ;;
  esac
  [ "$status" = 127 ] || last=$status
done
echo "ulimit -n: error 4 at ${!limit_sites[*]} (limits ${limit_sites[*]}), then exit $last"
[ "${#limit_sites[@]}" -eq 2 ] || fail "expected error 4 at two check sites (palette, picture's second open)"
[ "$last" = 0 ] || fail "no limit up to 40 descriptors let the run play through"
snapshot "$work/case" | diff -u "$work/before" - || fail "the data files changed under the descriptor limits"

exit $failed
