#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it, lintian, desktop-file-validate and
# appstreamcli find nothing to say, it unpacks into a scratch root with every file in place,
# the manual pages render, the bash completion completes, and the intro, started the way the
# desktop entry starts it (no terminal, no display), plays the whole run from a folder of the
# user's own and exits 0. About two minutes: the run is in real time.
set -euo pipefail
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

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
# on standard input), no display, in a home of its own. One of the user's own files is there
# already and must stay the very same file.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
launcher=$root${exec_line%% *}
[ -x "$launcher" ] || fail "the desktop entry's command $exec_line is not in the package"
home=$work/home
mkdir -p "$home/.local/share/intro"
cp "$root/usr/share/intro/data.002" "$home/.local/share/intro/data.002"
own=$(stat -c %i "$home/.local/share/intro/data.002")
set +e
env -i HOME="$home" PATH=/usr/bin:/bin setsid "$launcher" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the intro did not end within 200 s"; }
wait "$pid"
code=$?
set -e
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
