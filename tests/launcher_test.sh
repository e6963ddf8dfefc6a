#!/usr/bin/env bash
# The desktop launcher (dist/intro-launcher.in, as the build configures it) in an installed
# layout, with an intro that only notes how it was started: the data folder made and filled, a
# link planted where the old launcher wrote, a full disk (a tiny tmpfs in a mount namespace of
# the test's own), HOME unset, a relative XDG_DATA_HOME. Each case checks the files before and
# after, that no process of it is left, the exit status, and the message: a notification where
# the session has a notification service, else the intro's own window (intro --message).
set -euo pipefail
source "$(dirname "$0")/support.sh"
work=$(mktemp -d)
bus=
cleanup() {
  if [ -n "$bus" ]; then
    kill "$bus" 2>/dev/null
    wait "$bus" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The installed layout: libexec/vga-intro/intro-launcher, bin/intro, share/vga-intro/data.00N (read-only).
root=$work/root
mkdir -p "$root/libexec/vga-intro" "$root/bin" "$root/share/vga-intro"
cp "$INTRO_BUILD_DIR/dist/intro-launcher" "$root/libexec/vga-intro/"
chmod 755 "$root/libexec/vga-intro/intro-launcher"
launcher=$root/libexec/vga-intro/intro-launcher
cp "$INTRO_DATA_DIR"/data.00[0-3] "$root/share/vga-intro/"
chmod 444 "$root/share/vga-intro"/*
log=$work/intro.log
cat >"$root/bin/vga-intro" <<EOF
#!/bin/sh
printf '%s|%s\n' "\$(pwd)" "\$*" >>"$log"
EOF
chmod 755 "$root/bin/vga-intro"

# The commands the launcher may use and nothing else: no notification tool unless a case adds
# one (a fake notify-send that notes its text, or the real gdbus).
tools=$work/tools
mkdir -p "$tools" "$work/notify" "$work/gdbus"
for command in sh dirname mkdir mktemp cp mv chmod ln rm rmdir stat sed; do
  ln -s "$(command -v "$command")" "$tools/$command"
done
cat >"$work/notify/notify-send" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/notified"
EOF
chmod 755 "$work/notify/notify-send"
ln -s "$(command -v gdbus)" "$work/gdbus/gdbus"

# A session bus of the test's own, with no notification service on it: gdbus asks, is told
# there is none, and the launcher falls back to the window.
: >"$work/bus.address"
dbus-daemon --session --nofork --print-address=3 3>"$work/bus.address" &
bus=$!
for _ in $(seq 200); do
  [ -s "$work/bus.address" ] && break
  sleep 0.01
done
bus_address=$(head -1 "$work/bus.address")
[ -n "$bus_address" ] || { echo "the test's session bus did not start"; exit 1; }

# Every file under DIR (hidden ones too) with its type, mode and size, one a line.
listing() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m %s\n' | sort)
}

data_listing() {  # what a complete data folder holds: the four files, writable
  local name
  for name in data.000 data.001 data.002 data.003; do
    printf '%s f 644 %s\n' "$name" "$(stat -c %s "$root/share/vga-intro/$name")"
  done
}

leftover_processes() {
  ps -eo pid=,args= | grep -F "$root" | grep -v -e grep -e "ps -eo" || true
}

# check NAME STATUS WANT_STATUS BEFORE AFTER WANT_AFTER INTRO_WANT MESSAGE_PATTERN
#   INTRO_WANT: "run DIR" (started in DIR with no arguments), "message" (only --message), "none"
#   MESSAGE_PATTERN: what the notification or the window's message must say ("" for none)
check() {
  local name=$1 status=$2 want=$3 after=$4 want_after=$5 intro=$6 pattern=$7
  [ "$status" = "$want" ] || fail "$name: exit status $status, not $want"
  if [ "$after" != "$want_after" ]; then
    fail "$name: the files are not as they should be:"
    diff <(printf '%s\n' "$want_after") <(printf '%s\n' "$after") || true
  fi
  local started
  started=$(cat "$log" 2>/dev/null || true)
  case $intro in
    run\ *) [ "$started" = "${intro#run }|" ] || fail "$name: the intro was started as '$started', not in ${intro#run }" ;;
    message) [[ $started == *"|--message The intro could not start: "* ]] || fail "$name: no message in the window: '$started'" ;;
    none) [ -z "$started" ] || fail "$name: the intro was started: '$started'" ;;
  esac
  local shown
  shown="$(cat "$work/notified" 2>/dev/null || true)${started#*|--message }"
  if [ -n "$pattern" ]; then
    grep -qE "$pattern" <<<"$shown" || fail "$name: the message '$shown' does not say '$pattern'"
    grep -qE "$pattern" "$work/err" || fail "$name: standard error does not say it: $(cat "$work/err")"
  fi
  [ -z "$(leftover_processes)" ] || fail "$name: processes left: $(leftover_processes)"
  passed "$name"
}

fresh() {  # a new case: no log, no notification, an empty home
  rm -f "$log" "$work/notified" "$work/err"
  home=$work/home-$1
  mkdir -p "$home"
}

# 1. A new user: the folders made (mode 700, as the XDG base directory rules ask), the four files
# copied and writable, nothing else left there, the intro started in the folder.
fresh new
before=$(listing "$home")
status=0
env -i HOME="$home" PATH="$tools" "$launcher" 2>"$work/err" || status=$?
check "new user" "$status" 0 "$(listing "$home/.local/share/vga-intro")" "$(data_listing)" \
  "run $home/.local/share/vga-intro" ""
[ "$(stat -c %a "$home/.local" "$home/.local/share" "$home/.local/share/vga-intro" | sort -u)" = 700 ] ||
  fail "new user: the folders made are not mode 700"
for name in data.000 data.001 data.002 data.003; do
  cmp -s "$root/share/vga-intro/$name" "$home/.local/share/vga-intro/$name" || fail "new user: $name is not the installed one"
done

# 2. A link planted where the old launcher wrote its copy (.NAME.PID, the launcher's pid, which
# exec keeps) and another as data.003's name in a second folder: no file is written through
# either, both stay as they were, and the intro still starts.
fresh planted
data=$home/.local/share/vga-intro
mkdir -p "$data"
cp "$root/share/vga-intro"/data.00[0-2] "$data/" && chmod 644 "$data"/*
echo precious >"$work/victim.txt"
before=$(listing "$home")
status=0
env -i HOME="$home" PATH="$tools" sh -c 'ln -s "$2" "$0/.data.003.$$"; exec "$1"' "$data" "$launcher" \
  "$work/victim.txt" 2>"$work/err" || status=$?
[ "$(cat "$work/victim.txt")" = precious ] || fail "planted link: the file it points at was written"
planted=$(cd "$data" && ls -A | grep '^\.data\.003\.' || true)
[ -n "$planted" ] && [ "$(readlink "$data/$planted")" = "$work/victim.txt" ] || fail "planted link: the link is gone"
check "planted link" "$status" 0 "$(listing "$data" | grep -v '^\.data\.003\.')" "$(data_listing)" "run $data" ""
cmp -s "$root/share/vga-intro/data.003" "$data/data.003" || fail "planted link: data.003 is not the installed one"
fresh planted-name
data=$home/.local/share/vga-intro
mkdir -p "$data"
echo precious >"$work/victim.txt"
ln -s "$work/victim.txt" "$data/data.003"
before=$(listing "$home")
status=0
env -i HOME="$home" PATH="$tools" "$launcher" 2>"$work/err" || status=$?
[ "$(cat "$work/victim.txt")" = precious ] || fail "link at the name: the file it points at was written"
[ "$(readlink "$data/data.003")" = "$work/victim.txt" ] || fail "link at the name: the link was replaced"
check "link at the name" "$status" 0 "$(listing "$data")" \
  "$(data_listing | sed "s/^data\.003 .*/data.003 l 777 ${#work}/; s|${#work}\$|$((${#work} + 11))|")" "run $data" ""

# 3. A full disk: a home of 44 KiB, in which data.000 and data.001 fit and the rest does not.
# The folder and every file the launcher made are gone again, the home is as it was, and the
# message (no notification service: the window's) says what happened. The tmpfs is mounted in
# a mount namespace of the test's own: as an unprivileged user in a user namespace, else as root.
fresh full-disk
full=$work/full
mkdir -p "$full"
cat >"$work/full.sh" <<EOF
set -e
mount -t tmpfs -o size=44k,mode=755 tmpfs "$full"
(cd "$full" && find . -mindepth 1 -printf '%P %y %m %s\n' | sort) >"$work/full.before"
status=0
env -i HOME="$full" PATH="$work/gdbus:$tools" DBUS_SESSION_BUS_ADDRESS="$bus_address" "$launcher" 2>"$work/err" || status=\$?
echo \$status >"$work/full.status"
(cd "$full" && find . -mindepth 1 -printf '%P %y %m %s\n' | sort) >"$work/full.after"
EOF
if unshare --user --map-root-user --mount sh "$work/full.sh" 2>"$work/unshare.err" ||
  { [ "$(id -u)" = 0 ] && unshare --mount sh "$work/full.sh" 2>>"$work/unshare.err"; }; then
  check "full disk" "$(cat "$work/full.status")" 1 "$(cat "$work/full.after")" "$(cat "$work/full.before")" message \
    "cannot copy data\.00[0-3] into $full/\.local/share/vga-intro: No space left on device$"
  grep -q 'intro-launcher\.' "$work/err" && fail "full disk: the message names the launcher's own folder"
else
  fail "full disk: no mount namespace for the tmpfs: $(cat "$work/unshare.err")"
fi

# 4. HOME unset (and no XDG_DATA_HOME): nothing made anywhere (the current folder included), the
# intro not started, and a notification that says why.
fresh no-home
mkdir -p "$work/cwd"
before=$(listing "$work/cwd")
status=0
(cd "$work/cwd" && env -i PATH="$work/notify:$tools" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$launcher" \
  2>"$work/err") || status=$?
check "HOME unset" "$status" 1 "$(listing "$work/cwd")" "$before" none "HOME is not set"
grep -q 'HOME is not set' "$work/notified" 2>/dev/null || fail "HOME unset: no notification"

# 5. A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say: the folder is under
# HOME, and nothing is made in the current folder.
fresh relative
before=$(listing "$work/cwd")
status=0
(cd "$work/cwd" && env -i HOME="$home" XDG_DATA_HOME=relative PATH="$tools" "$launcher" 2>"$work/err") || status=$?
check "relative XDG_DATA_HOME" "$status" 0 "$(listing "$work/cwd")" "$before" "run $home/.local/share/vga-intro" ""
[ -f "$home/.local/share/vga-intro/data.003" ] || fail "relative XDG_DATA_HOME: no data under HOME"

# 6. An absolute XDG_DATA_HOME is taken, and a folder that cannot be made (a file stands in its
# place) is said so in the window; the file stays.
fresh blocked
touch "$home/blocked"
before=$(listing "$home")
status=0
env -i HOME="$home" XDG_DATA_HOME="$home/blocked/share" PATH="$tools" "$launcher" 2>"$work/err" || status=$?
check "folder blocked by a file" "$status" 1 "$(listing "$home")" "$before" message "cannot make the folder"

exit $failed
