#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it, lintian, desktop-file-validate and
# appstreamcli find nothing to say, it unpacks into a scratch root with every file in place,
# the manual pages render, the bash completion completes, and the intro, started the way the
# desktop entry starts it (no terminal, on a virtual X server), plays the whole run from a
# folder of the user's own, shows the closing screen in its window until a key is pressed, and
# exits 0. About two minutes: the run is in real time.
set -euo pipefail
source "$(dirname "$0")/support.sh"
work=$(mktemp -d)
server=
app=
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
probe="$INTRO_BUILD_DIR/window-probe"

(cd "$INTRO_BUILD_DIR" && cpack -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/cpack/intro_*.deb)
echo "package: $(basename "$deb")"

# lintian says nothing but that it runs as root (in CI).
lintian "$deb" >"$work/lintian.log" 2>&1 || true
if grep -v '^running with root privileges' "$work/lintian.log" | grep -q .; then
  fail "lintian: $(cat "$work/lintian.log")"
fi
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0' || fail "Depends lacks SDL2: $(dpkg-deb -f "$deb" Depends)"

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/intro usr/bin/intro-tool usr/share/intro/data.000 usr/share/intro/data.003 \
  usr/share/man/man6/intro.6.gz usr/share/man/man1/intro-tool.1.gz usr/share/doc/intro/copyright \
  usr/share/bash-completion/completions/intro-tool usr/share/icons/hicolor/256x256/apps usr/share/metainfo; do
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

# The manual pages render without a warning from groff.
for page in man6/intro.6.gz man1/intro-tool.1.gz; do
  out=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null) || fail "man $page"
  [ -z "$out" ] || fail "man $page warns: $out"
done

# The completion knows every subcommand, and for each exactly the options its help shows.
tool="$root/usr/bin/intro-tool"
completion="$root/usr/share/bash-completion/completions/intro-tool"
complete_words() {  # complete_words WORD...: what the completion offers for the last word
  bash -c '
    _init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; }
    _filedir() { :; }
    source "$1"; shift
    COMP_WORDS=(intro-tool "$@"); COMP_CWORD=$#
    _intro_tool; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[ "$(complete_words ca)" = capture ] || fail "completion of 'ca': $(complete_words ca)"
for command in $("$tool" --help | sed -n 's/^  \([a-z]*\) .*/\1/p'); do
  want=$( ("$tool" "$command" --help | grep -o -- '--[a-z][a-z-]*'; echo --help) | sort -u | tr '\n' ' ')
  got=$(complete_words "$command" -- | sort -u | tr '\n' ' ')
  [ "$want" = "$got" ] || fail "completion of $command options: '$got', its help: '$want'"
done

# The desktop entry's command, as a menu starts it: no terminal (a session of its own, nothing
# on standard input), a display, a home of its own. One of the user's own files is there
# already and must stay the very same file.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
launcher=$root${exec_line%% *}
[ -x "$launcher" ] || fail "the desktop entry's command $exec_line is not in the package"
home=$work/home
mkdir -p "$home/.local/share/intro"
cp "$root/usr/share/intro/data.002" "$home/.local/share/intro/data.002"
own=$(stat -c %i "$home/.local/share/intro/data.002")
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
  "$root/usr/bin/intro-tool" shot 200 "$work/end.png" --raw --data "$root/usr/share/intro" ||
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
  cmp -s "$root/usr/share/intro/$name" "$home/.local/share/intro/$name" || fail "$name not in the user's folder"
  [ -w "$home/.local/share/intro/$name" ] || fail "$name in the user's folder is not writable"
done
[ "$(stat -c %i "$home/.local/share/intro/data.002")" = "$own" ] || fail "the user's own data.002 was replaced"
[ -z "$(ls -A "$home/.local/share/intro" | grep -v '^data\.00[0-3]$')" ] || fail "left behind: $(ls -A "$home/.local/share/intro")"

[ "$failed" -eq 0 ] && echo "ok: the package installs, validates and plays"
exit "$failed"
