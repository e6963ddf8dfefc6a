#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it, the same bytes a second time, every time
# in it the build's SOURCE_DATE_EPOCH; lintian, desktop-file-validate and appstreamcli find
# nothing to say, the manual pages pass mandoc's lint and groff's warnings, and the bash
# completion completes. apt installs it beside the rest of the system (manpages among it), its
# programs run from there, and purging it leaves every file of every other package in place.
# cmake --install builds what it installs. And the intro, started the way the desktop entry
# starts it (no terminal, on a virtual X server), plays the whole run from a folder of the
# user's own, shows the closing screen in its window until a key is pressed, and exits 0. About
# two minutes: the run is in real time.
set -euo pipefail
source "$(dirname "$0")/support.sh"
work=$(mktemp -d)
server=
app=
installed=
lock=/tmp/vga-intro-package-test.lock
package=vga-intro
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=120 "$@"; }
state() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true; }  # installed, not-installed...
purge() {
  apt_get purge "$package" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; return 1; }
  "${as_root[@]}" rm -f "$lock/installed"
}
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "$installed" ] && purge
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
probe="$INTRO_BUILD_DIR/window-probe"

# Twice, a second apart, from the same build: the same bytes, whatever the clock says.
for build in 1 2; do
  [ "$build" = 2 ] && sleep 1.1
  (cd "$INTRO_BUILD_DIR" && env -u SOURCE_DATE_EPOCH cpack -B "$work/cpack$build" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; exit 1; }
done
deb=$(ls "$work"/cpack1/"$package"_*.deb)
echo "package: $(basename "$deb")"
cmp "$deb" "$work/cpack2/$(basename "$deb")" || fail "two builds of the package differ"
epoch=$INTRO_SOURCE_DATE_EPOCH
stamp=$(TZ=UTC0 date -d "@$epoch" '+%F %T')
TZ=UTC0 ar tv "$deb" | awk -v want="$(TZ=UTC0 date -d "@$epoch" '+%b %-d %H:%M %Y')" \
  '$4 " " $5 " " $6 " " $7 != want { print "member " $8 " dated " $4 " " $5 " " $6 " " $7 }' >"$work/times"
for part in --ctrl-tarfile --fsys-tarfile; do
  dpkg-deb "$part" "$deb" | TZ=UTC0 tar tv --full-time |
    awk -v want="$stamp" '$4 " " $5 != want { print $6 " dated " $4 " " $5 }' >>"$work/times"
done
[ -s "$work/times" ] && fail "times in the package other than SOURCE_DATE_EPOCH's ($stamp): $(head -3 "$work/times")"
passed "the package is the same bytes twice, dated $stamp"

# lintian says nothing but that it runs as root (in CI).
lintian "$deb" >"$work/lintian.log" 2>&1 || true
if grep -v '^running with root privileges' "$work/lintian.log" | grep -q .; then
  fail "lintian: $(cat "$work/lintian.log")"
fi
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0' || fail "Depends lacks SDL2: $(dpkg-deb -f "$deb" Depends)"

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/vga-intro usr/bin/vga-intro-tool usr/share/vga-intro/data.000 usr/share/vga-intro/data.003 \
  usr/share/man/man6/vga-intro.6.gz usr/share/man/man1/vga-intro-tool.1.gz usr/share/doc/vga-intro/copyright \
  usr/share/bash-completion/completions/vga-intro-tool usr/share/icons/hicolor/256x256/apps usr/share/metainfo; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
desktop=$(ls "$root"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli: $(cat "$work/appstream.log")"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 64 128 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}x${size} icon $icon"
done

# The manual pages: clean under mandoc's lint and groff's warnings, dated SOURCE_DATE_EPOCH, and
# naming the data set where the package puts it.
# mandoc takes the section from the file's name: a copy keeps it.
mkdir "$work/pages"
for page in man6/vga-intro.6.gz man1/vga-intro-tool.1.gz; do
  copy=$work/pages/$(basename "$page" .gz)
  gzip -dc "$root/usr/share/man/$page" >"$copy"
  mandoc -Tlint "$copy" >"$work/lint" 2>&1 || fail "mandoc -Tlint $page: $(head -5 "$work/lint")"
  out=$(MANWIDTH=80 man --warnings -l "$copy" 2>&1 >/dev/null) || fail "man $page"
  [ -z "$out" ] || fail "man $page warns: $out"
  # No scdoc markup shows through: the only words with _ are the environment's names.
  leaks=$(MANWIDTH=80 man -l "$copy" 2>/dev/null | grep -oE '[^ ]*[_*][^ ]*' |
    grep -vE '^\$?[A-Z][A-Z0-9_]*[A-Z0-9]([,.;:)/]|/[a-z-]+)?$' || true)
  [ -z "$leaks" ] || fail "$page shows markup: $(echo $leaks)"
  date=$(sed -n 's/^\.TH "[^"]*" "[^"]*" "\([^"]*\)".*/\1/p' "$copy")
  [ "$date" = "${stamp%% *}" ] || fail "$page is dated '$date', not SOURCE_DATE_EPOCH's ${stamp%% *}"
  grep -q '/usr/share/vga-intro/' "$copy" || fail "$page does not name /usr/share/vga-intro/"
done

# The completion knows every subcommand, and for each exactly the options its help shows.
tool="$root/usr/bin/vga-intro-tool"
completion="$root/usr/share/bash-completion/completions/vga-intro-tool"
complete_words() {  # complete_words WORD...: what the completion offers for the last word
  bash -c '
    _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
    _filedir() { :; }
    source "$1"; shift
    [ "$(complete -p vga-intro-tool)" = "complete -F _vga_intro_tool vga-intro-tool" ] || exit 1
    COMP_WORDS=(vga-intro-tool "$@"); COMP_CWORD=$#
    _vga_intro_tool; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[ "$(complete_words ca)" = capture ] || fail "completion of 'ca': $(complete_words ca)"
for command in $("$tool" --help | sed -n 's/^  \([a-z]*\) .*/\1/p'); do
  want=$( ("$tool" "$command" --help | grep -o -- '--[a-z][a-z-]*'; echo --help) | sort -u | tr '\n' ' ')
  got=$(complete_words "$command" -- | sort -u | tr '\n' ' ')
  [ "$want" = "$got" ] || fail "completion of $command options: '$got', its help: '$want'"
done

# cmake --install builds what it installs: a manual page the build lacks (as after ./play.sh,
# which builds only the intro) is made, and installed naming the prefix's data set.
rm -f "$INTRO_BUILD_DIR/dist/vga-intro.6"
cmake --install "$INTRO_BUILD_DIR" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(tail -5 "$work/install.log")"
gzip -dc "$work/prefix/share/man/man6/vga-intro.6.gz" 2>/dev/null | grep -q "$work/prefix/share/vga-intro/" ||
  fail "cmake --install did not install vga-intro(6) naming its prefix's data set"
passed "the pages, the completion and cmake --install"

# Installed for real, beside the rest of the system. Runs of this test in other build trees on
# the same machine take turns through a lock; apt and dpkg wait for their own. A run killed
# before it purged leaves a mark under the lock, and the next run purges first; a package
# installed otherwise is someone's own, and the test leaves it alone.
mkdir "$lock" 2>/dev/null || true
[ -d "$lock" ] && [ ! -L "$lock" ] || { fail "$lock is not this test's lock folder"; exit 1; }
exec {lock_fd}<"$lock"
flock -w 120 "$lock_fd" || { fail "another run of this test held $lock for 120 s"; exit 1; }
if [ -n "$(state)" ] && [ "$(state)" != not-installed ]; then
  if [ -e "$lock/installed" ]; then
    purge || { fail "cannot purge what a killed run of this test installed"; exit 1; }
  else
    fail "$package is installed on this system already, not by this test: purge it to run the test"
    exit 1
  fi
fi
dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' | sed 's|/$||' | grep . >"$work/paths"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/files"
# No file of the package may be on the system yet: installing would replace it. So another
# package's file can only go missing, and every path of every package is looked for afterwards;
# manpages, whose intro pages this package once clashed with, is checked file by file too. Both
# as the lists were before: a package that takes a file over takes it off its owner's list.
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is on the system already; installing would replace it"; fi
done <"$work/files"
dpkg-query -W -f='${Status}' manpages 2>/dev/null | grep -q 'ok installed' || fail "manpages is not installed (scripts/setup.sh)"
[ "$failed" -eq 0 ] || exit 1
cat /var/lib/dpkg/info/*.list | perl -lne 'print if -e || -l' | sort -u >"$work/present"
cp /var/lib/dpkg/info/manpages.md5sums "$work/manpages.md5sums"
(cd / && md5sum --quiet -c "$work/manpages.md5sums") >/dev/null 2>&1 || fail "manpages was not intact before"

"${as_root[@]}" touch "$lock/installed"
installed=1
apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install: $(tail -5 "$work/apt.log")"
if [ "$(state)" = installed ]; then
  /usr/bin/vga-intro --version | grep -q " $(dpkg-deb -f "$deb" Version)$" || fail "vga-intro --version"
  # The installed tool on the installed data set plays the run the build's plays.
  /usr/bin/vga-intro-tool trace --data /usr/share/vga-intro >"$work/installed.trace" ||
    fail "vga-intro-tool trace exits $?"
  "$INTRO_TOOL" trace --data "$INTRO_DATA_DIR" | cmp -s - "$work/installed.trace" ||
    fail "the installed tool's trace differs from the build's"
  # The installed intro, where there is no data set: runtime error 2, as the original.
  mkdir "$work/empty"
  code=0
  (cd "$work/empty" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/vga-intro </dev/null >"$work/out" 2>/dev/null) ||
    code=$?
  [ "$code" -eq 2 ] && grep -q '^Runtime error 002 at ' "$work/out" ||
    fail "the installed vga-intro without data: exit $code, '$(cat "$work/out")'"
  [ "$(man -w vga-intro)" = /usr/share/man/man6/vga-intro.6.gz ] || fail "man -w vga-intro: $(man -w vga-intro 2>&1)"
  [ "$(man -w 6 intro)" = /usr/share/man/man6/intro.6.gz ] || fail "man -w 6 intro: $(man -w 6 intro 2>&1)"
  cmp -s <(dpkg-query -L "$package" | grep -v '^/\.$' | sort) <(sort "$work/paths") ||
    fail "dpkg's list of the installed files is not the package's"
fi
purge || fail "apt-get purge"
installed=
[ -z "$(state)" ] || [ "$(state)" = not-installed ] || fail "$package is $(state) after the purge"
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file left behind by the purge"; fi
done <"$work/files"
gone=$(perl -lne 'print unless -e || -l' "$work/present" | head -5)
[ -z "$gone" ] || fail "files of other packages gone: $gone"
changed=$(cd / && md5sum --quiet -c "$work/manpages.md5sums" 2>&1) || fail "manpages' files changed: $changed"
exec {lock_fd}<&-
passed "installed with apt beside manpages, run from there, purged, every other package's file in place"

# The desktop entry's command, as a menu starts it: no terminal (a session of its own, nothing
# on standard input), a display, a home of its own. One of the user's own files is there
# already and must stay the very same file.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
launcher=$root${exec_line%% *}
[ -x "$launcher" ] || fail "the desktop entry's command $exec_line is not in the package"
home=$work/home
folder=$home/.local/share/vga-intro
mkdir -p "$folder"
cp "$root/usr/share/vga-intro/data.002" "$folder/data.002"
own=$(stat -c %i "$folder/data.002")
start_xvfb 1600x1200x24
server=$xvfb
env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" setsid "$launcher" </dev/null >"$work/out" 2>"$work/err" &
app=$!
DISPLAY=$display "$probe" find intro 10000 >/dev/null || fail "the intro opened no window"
# The run is 1:47; then the window holds the closing screen.
sleep 112
code=
if kill -0 "$app" 2>/dev/null; then
  read -r x y w h < <(DISPLAY=$display "$probe" find intro 2000)
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "${w}x${h}" -i "$display+$x,$y" -frames:v 1 -y \
    "$work/closing.png" || fail "cannot grab the window"
  "$root/usr/bin/vga-intro-tool" shot 200 "$work/end.png" --raw --data "$root/usr/share/vga-intro" ||
    fail "no shot of the closing screen"
  "$probe" text "$work/closing.png" "$work/end.png" 12 0 sharp || fail "the window does not show the closing screen"
  DISPLAY=$display "$probe" key intro none Return
fi
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app" 2>/dev/null; then
  fail "the intro did not end after the key"
  kill -KILL "$app"
fi
code=0
wait "$app" || code=$?
app=
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$work/out" "$work/err")"
[ -s "$work/out" ] && fail "standard output: $(cat "$work/out")"
for name in data.000 data.001 data.002 data.003; do
  cmp -s "$root/usr/share/vga-intro/$name" "$folder/$name" || fail "$name not in the user's folder"
  [ -w "$folder/$name" ] || fail "$name in the user's folder is not writable"
done
[ "$(stat -c %i "$folder/data.002")" = "$own" ] || fail "the user's own data.002 was replaced"
[ -z "$(ls -A "$folder" | grep -v '^data\.00[0-3]$')" ] || fail "left behind: $(ls -A "$folder")"

[ "$failed" -eq 0 ] && echo "ok: the package installs, validates and plays"
exit "$failed"
