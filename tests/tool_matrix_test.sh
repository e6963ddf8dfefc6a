#!/usr/bin/env bash
# intro-tool's error matrix, beside the program's own: outputs that cannot be written, disks that
# fill up, standard output that fails, inputs that are no regular file or far too large, hostile
# PNG files, signals in the middle of a capture, closed standard descriptors and names full of
# escape sequences. Each case checks the exit code and the one line on standard error, that every
# file is as it was before (type, mode, size, bytes) or as it should be after, that no process of
# the run is left (each runs as a session of its own, which its workers share), and that no hidden
# file is left behind. Every run has a timeout.
set -euo pipefail
source "$(dirname "$0")/support.sh"
source "$(dirname "$0")/tool_support.sh"

# A PNG of width x height whose image data is a stub, with correct checksums: what libpng reads
# of the header is all that matters.
png_header() {
  perl -e '
    sub crc { my $c = 0xFFFFFFFF; for my $b (unpack "C*", $_[0]) { $c ^= $b;
      for (1 .. 8) { $c = ($c >> 1) ^ (($c & 1) ? 0xEDB88320 : 0) } } return $c ^ 0xFFFFFFFF }
    sub chunk { pack("N", length $_[1]) . $_[0] . $_[1] . pack("N", crc($_[0] . $_[1])) }
    print "\x89PNG\r\n\x1a\n", chunk("IHDR", pack("NNCCCCC", $ARGV[0], $ARGV[1], 8, 3, 0, 0, 0)),
      chunk("PLTE", "\0\0\0"), chunk("IDAT", "x"), chunk("IEND", "")' "$1" "$2"
}

"$tool" decode "$data/data.001" "$work/picture.png"
head -c 300 "$work/picture.png" >"$work/cut.png"
png_header 100000 100000 >"$work/huge.png"
png_header 20000 20000 >"$work/large.png"
echo "not a picture" >"$work/text.png"
mkfifo "$work/fifo"

# 1. A target that may not be written is left as it was, by every command that writes files.
for command in "shot 5 keep.png --data $data" "storyboard keep.png --data $data" "decode $data/data.001 keep.png" \
  "encode $work/picture.png keep.png" "encode $work/picture.png new.001 --palette keep.png" \
  "glyphs --png keep.png"; do
  fresh
  echo "an earlier file" >"$case_dir/keep.png"
  chmod 444 "$case_dir/keep.png"
  [ ${#drop[@]} -gt 0 ] && chown nobody "$case_dir/keep.png"
  before=$(snapshot)
  # shellcheck disable=SC2086
  run --as-user -- $command
  expect "read-only target: $command" 1 "cannot write 'keep.png': Permission denied$"
  unchanged "read-only target: $command"
  passed "read-only target: $command"
done

# ... a symbolic link to nothing is not written through (as cp will not), by every command and
# for every output: the file would land where whoever put the link there chose.
for entry in "keep.png|shot 5 keep.png --data $data" "keep.png|storyboard keep.png --data $data" \
  "keep.png|decode $data/data.001 keep.png" "keep.png|encode $work/picture.png keep.png" \
  "keep.png|encode $work/picture.png new.001 --palette keep.png" "keep.png|glyphs --png keep.png" \
  "keep.mkv|capture keep.mkv --raw --from 1 --to 1.1 --data $data" \
  "seq0.png|capture seq%d.png --raw --from 1 --to 1.1 --data $data" "set/data.002|mkdata set"; do
  target=${entry%%|*} command=${entry#*|}
  fresh
  mkdir -p "$case_dir/set"
  ln -s missing "$case_dir/$target"
  before=$(snapshot)
  # shellcheck disable=SC2086
  run -- $command
  expect "a link to nothing: $command" 1 "cannot write '$target': it is a symbolic link to 'missing', which does not exist$"
  unchanged "a link to nothing: $command"
  passed "a link to nothing: $command"
done

# ... a writable file in a folder that may not be written: the hidden file cannot be made beside
# it, and the file stays.
fresh
mkdir "$case_dir/shut"
echo "an earlier file" >"$case_dir/shut/keep.png"
chmod 666 "$case_dir/shut/keep.png"
chmod 555 "$case_dir/shut"
before=$(snapshot)
run --as-user -- decode "$data/data.001" shut/keep.png
expect "a folder that may not be written" 1 "cannot write 'shut/keep.png': Permission denied$"
unchanged "a folder that may not be written"
passed "a folder that may not be written"

# ... a device is written in place and never removed: a node of our own for /dev/full where
# one can be made, else a link to it.
fresh
mknod "$case_dir/full" c 1 7 2>/dev/null || ln -s /dev/full "$case_dir/full"
before=$(snapshot)
run -- decode "$data/data.001" full
expect "a full device" 1 "cannot write 'full': No space left on device$"
unchanged "a full device"
passed "a full device ($(stat -c %F "$case_dir/full"))"

# ... a directory is refused.
fresh
mkdir "$case_dir/folder.png"
before=$(snapshot)
run -- decode "$data/data.001" folder.png
expect "a directory as the target" 1 "cannot write 'folder.png': it is a directory$"
unchanged "a directory as the target"
passed "a directory as the target"

# ... a FIFO is written in place to its reader, and stays a FIFO.
fresh
mkfifo "$case_dir/pipe.png"
(cat "$case_dir/pipe.png" >"$work/from-pipe.png") &
reader=$!
run -- decode "$data/data.001" pipe.png
wait "$reader" || true
expect "a FIFO as the target" 0 ""
cmp -s "$work/from-pipe.png" "$work/picture.png" || fail "a FIFO as the target: the reader did not get the PNG"
[ -p "$case_dir/pipe.png" ] || fail "a FIFO as the target: it is no longer a FIFO"
passed "a FIFO as the target"

# ... "-" and /dev/stdout are standard output.
for target in - /dev/stdout; do
  fresh
  run -- decode "$data/data.001" "$target"
  expect "standard output as '$target'" 0 ""
  cmp -s "$work/out" "$work/picture.png" || fail "standard output as '$target': not the PNG"
  [ -z "$(ls -A "$case_dir")" ] || fail "standard output as '$target': files were made: $(ls -A "$case_dir")"
  passed "standard output as '$target'"
done

# ... a symbolic link stays a link; the file it leads to is replaced, keeping its permissions.
fresh
echo "an earlier file" >"$case_dir/real.png"
chmod 640 "$case_dir/real.png"
ln -s real.png "$case_dir/link.png"
run -- decode "$data/data.001" link.png
expect "a link as the target" 0 ""
[ -L "$case_dir/link.png" ] || fail "a link as the target: the link was replaced"
cmp -s "$case_dir/real.png" "$work/picture.png" || fail "a link as the target: the file it leads to is not the PNG"
[ "$(stat -c %a "$case_dir/real.png")" = 640 ] || fail "a link as the target: the permissions changed"
passed "a link as the target"

# 2. A disk that fills up (files limited to a few kilobytes) leaves every output as it was,
# and folders the command made go again.
# (set/ holds a data.001 of the user's own, which mkdata replaces only with --force.)
for command in "mkdata made/data" "mkdata set --force" "shot 5 keep.png --data $data" \
  "storyboard keep.png --data $data" "decode $data/data.001 keep.png" \
  "encode $work/picture.png set/data.001 --palette set/data.000"; do
  fresh
  mkdir "$case_dir/set"
  cp "$data"/data.00[0-3] "$case_dir/set/"
  printf 'mine' >>"$case_dir/set/data.001"
  echo "an earlier file" >"$case_dir/keep.png"
  before=$(snapshot)
  # shellcheck disable=SC2086
  run --file-limit 1 -- $command
  expect "a full disk: $command" 1 "cannot write '[^']*': File too large$"
  unchanged "a full disk: $command"
  passed "a full disk: $command"
done

# ... and a --palette that cannot be written leaves the picture unwritten.
fresh
before=$(snapshot)
run -- encode "$work/picture.png" new.001 --palette nowhere/new.000
expect "encode with a --palette in no folder" 1 "cannot write 'nowhere/new.000': No such file or directory$"
unchanged "encode with a --palette in no folder"
passed "encode with a --palette in no folder"

# 3. Standard output that cannot be written is an error, for every command that writes it.
for command in "trace --data $data" "inspect $data/data.000" "glyphs" "--help" "help trace" "--version" \
  "decode $data/data.001 -"; do
  fresh
  # shellcheck disable=SC2086
  run --stdout /dev/full -- $command
  expect "standard output full: $command" 1 "cannot write standard output: No space left on device$"
  passed "standard output full: $command"
done
fresh
run --file-limit 64 --stdout "$work/trace" -- trace --data "$data"
expect "standard output on a full disk: trace" 1 "trace: cannot write standard output: File too large$"
passed "standard output on a full disk: trace"

# 4. Inputs that are no regular file are refused at once, each in words; none is waited on.
fresh
cp "$data/data.000" "$case_dir/palette"
mkdir "$case_dir/folder"
declare -a inputs=(
  "inspect $work/fifo|is a FIFO, not a regular file; the intro refuses it with runtime error 5$"
  "inspect $case_dir/folder|is a directory, not a regular file; the intro refuses it with runtime error 5$"
  "inspect /proc/self/mem|cannot read '/proc/self/mem': Input/output error$"
  "decode $data/data.001 x.png --palette /dev/zero|'/dev/zero' is a character device, not a regular file$"
  "decode $data/data.001 x.png --palette $work/fifo|is a FIFO, not a regular file$"
  "decode $data/data.001 x.png --palette $case_dir/folder|is a directory, not a regular file$"
  "decode $work/fifo x.png|is a FIFO, not a regular file; the intro refuses it with runtime error 5$"
  "encode $work/fifo x.001|is a FIFO, not a regular file$"
)
for entry in "${inputs[@]}"; do
  before=$(snapshot)
  # shellcheck disable=SC2086
  run -- ${entry%%|*}
  expect "input: ${entry%%|*}" 1 "${entry#*|}"
  unchanged "input: ${entry%%|*}"
  passed "input: ${entry%%|*}"
done
run --env "INTRO_CONSOLE_FONT=$work/fifo" -- storyboard x.png --data "$data"
expect "a FIFO as the console font" 1 "font: '$work/fifo' is a FIFO, not a regular file$"
passed "a FIFO as the console font"

# ... a picture far larger than memory is read no further than the loader reads it: 3 GiB count
# as a negative size, so the loader stops after one token. (Read whole, it took as much memory.)
fresh
truncate -s 3G "$case_dir/huge.001"
limit=()
[ "$sanitized" -eq 0 ] && limit=(--memory-limit 400000)
run "${limit[@]}" -- inspect huge.001
expect "a picture of 3 GiB" 0 ""
grep -q "huge.001: picture, 3,221,225,472 bytes" "$work/out" || fail "a picture of 3 GiB: no report: $(cat "$work/out")"
passed "a picture of 3 GiB"

# 5. PNG files whose header asks for more than any picture, cut short, or not PNG at all: one
# line of ours each (no "libpng error"), nothing taken for pixels (the 20000x20000 one would need
# 1.2 GB), and under the sanitizers no leak.
fresh
limit=()
[ "$sanitized" -eq 0 ] && limit=(--memory-limit 300000)
for entry in "huge.png|'$work/huge.png' is 100000x100000; a picture for the intro is 320x200$" \
  "large.png|'$work/large.png' is 20000x20000; a picture for the intro is 320x200$" \
  "cut.png|'$work/cut.png' is not a readable PNG file: " "text.png|'$work/text.png' is not a readable PNG file: "; do
  before=$(snapshot)
  run "${limit[@]}" -- encode "$work/${entry%%|*}" out.001
  expect "encode ${entry%%|*}" 1 "${entry#*|}"
  unchanged "encode ${entry%%|*}"
  passed "encode ${entry%%|*}"
done

# 7. A capture that a signal stops ends by it (SIGHUP as SIGTERM), with its encoders gone and no
# file or folder left; SIGKILL leaves no process either. The captures are of full-size frames,
# long enough to be caught in the middle.
# wait_for_video: until the capture of the last start has written 100 kB (up to 60 s).
wait_for_video() {
  local _
  for _ in $(seq 3000); do
    writing "$sid" && return 0
    kill -0 "$launcher" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}
for sig in INT TERM HUP KILL; do
  fresh
  start -- capture out.mkv --data "$data"
  wait_for_video || fail "SIG$sig: the capture wrote nothing"
  kill -"$sig" "$sid"
  # (Without bash's word on the job it saw killed.)
  { finish; } 2>/dev/null
  case $sig in
    INT) code=130 ;;
    TERM | HUP) code=143 ;;
    KILL) code=137 ;;
  esac
  if [ "$sig" = KILL ]; then
    [ "$status" = 137 ] || fail "SIGKILL: exit $status"
    # Nothing of it runs on, and what it was writing had no name to leave behind.
    [ -z "$(in_session "$sid")" ] || fail "SIGKILL: processes left over: $(in_session "$sid")"
    [ -z "$(ls -A "$case_dir")" ] || fail "SIGKILL during a capture: files left: $(ls -A "$case_dir")"
  else
    expect "SIG$sig during a capture" "$code" "capture: interrupted$"
    [ -z "$(ls -A "$case_dir")" ] || fail "SIG$sig during a capture: files left: $(ls -A "$case_dir")"
  fi
  passed "SIG$sig during a capture: exit $status"
done

# ... a PNG sequence killed outright leaves its hidden folder of frames, which nothing of it can
# remove; the next capture to the same name removes it, and leaves only its own frames. (Its
# frames 0 and 1 are the same picture: the screen at 10 s holds still.)
fresh
start -- capture 'seq/%05d.png' --data "$data"
for _ in $(seq 3000); do
  [ -n "$(find "$case_dir/seq" -mindepth 2 -type f 2>/dev/null | head -1)" ] && break
  sleep 0.02
done
kill -KILL "$sid"
{ finish 20; } 2>/dev/null
[ "$status" = 137 ] || fail "SIGKILL during a PNG sequence: exit $status"
left=$(find "$case_dir/seq" -mindepth 1 -maxdepth 1 -name '.00000.png.frames.*' | head -1)
[ -n "$left" ] || fail "SIGKILL during a PNG sequence: no folder of frames left to remove (the case tests nothing)"
run -- capture 'seq/%05d.png' --data "$data" --from 10 --to 10.02
expect "the capture after a killed PNG sequence" 0 ""
[ "$(ls -A "$case_dir/seq")" = "$(printf '00000.png\n00001.png')" ] ||
  fail "the capture after a killed PNG sequence: the folder holds $(ls -A "$case_dir/seq" | head -5)"
passed "a PNG sequence killed outright: its frames gone with the next capture to the same name"

# ... a PNG sequence written in parts by forked workers stops with all of them.
fresh
start -- capture 'seq/%05d.png' --data "$data"
for _ in $(seq 3000); do
  [ -n "$(find "$case_dir/seq" -mindepth 2 -type f 2>/dev/null | head -1)" ] && break
  sleep 0.02
done
kill -INT "$sid"
finish 20
expect "SIGINT during a PNG sequence in parts" 130 "capture: interrupted$"
left_over "SIGINT during a PNG sequence in parts"
[ -z "$(ls -A "$case_dir")" ] || fail "SIGINT during a PNG sequence in parts: files left: $(ls -A "$case_dir")"
passed "SIGINT during a PNG sequence in parts: exit $status"

# ... the terminal that ran it goes away (its tmux server is killed): the hang-up stops it.
fresh
tmux_socket="$work/tmux.sock"
tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$case_dir' && echo \$\$ >'$runs/pane' && exec '$tool' capture out.mkv --data '$data'"
for _ in $(seq 500); do
  [ -s "$runs/pane" ] && break
  sleep 0.01
done
pane_pid=$(cat "$runs/pane")
sid=$(sed 's/.*) //' "/proc/$pane_pid/stat" | cut -d' ' -f4)
for _ in $(seq 3000); do
  writing "$pane_pid" && break
  sleep 0.02
done
tmux -S "$tmux_socket" kill-server
tmux_socket=
for _ in $(seq 1000); do
  [ -d "/proc/$pane_pid" ] || break
  sleep 0.02
done
left_over "the terminal hangs up during a capture"
[ -z "$(ls -A "$case_dir")" ] || fail "the terminal hangs up during a capture: files left: $(ls -A "$case_dir")"
passed "the terminal hangs up during a capture"

# 8. Closed standard descriptors: a run opens its files above them, and a capture's own words
# about a full disk still reach the message.
for close in "0" "0 1" "0 1 2"; do
  fresh
  run --file-limit 50 --close "$close" -- capture out.mkv --raw --from 1 --to 3 --data "$data"
  if [ "$close" = "0 1 2" ]; then
    expect "descriptors $close closed: a full disk" 1 ""
  else
    expect "descriptors $close closed: a full disk" 1 "cannot write 'out.mkv': File too large$"
  fi
  [ -z "$(ls -A "$case_dir")" ] || fail "descriptors $close closed: files left: $(ls -A "$case_dir")"
  passed "descriptors $close closed: a full disk"
done
fresh
mkdir "$case_dir/set"
cp "$data"/data.00[0-3] "$case_dir/set/"
before=$(snapshot)
run --close "1 2" -- trace --data set
expect "standard output and error closed: trace" 0 ""
unchanged "standard output and error closed: trace"
passed "standard output and error closed: trace"

# 9. Names and values with control characters are shown escaped, on one line.
fresh
declare -a names=(
  $'inspect \e[31mred|cannot open \'\\\\e\\[31mred\': No such file or directory$'
  $'decode a\nb x.png|the loader cannot read \'a\\\\nb\''
  $'capture x\a.avi|\'x\\\\x07\\.avi\': the name must end in'
  $'shot 5 x.png --data \e]0;title\a|cannot open data directory \'\\\\e\\]0;title\\\\x07\''
)
for entry in "${names[@]}"; do
  IFS=' ' read -r -a words <<<"${entry%%|*}"
  # A word with a newline in it: the second one of "decode a\nb" keeps it.
  [ "${words[0]}" = decode ] && words=(decode $'a\nb' x.png)
  run -- "${words[@]}"
  expect "a name with controls: $(printf '%q' "${entry%%|*}")" 1 "${entry#*|}"
  passed "a name with controls: $(printf '%q' "${entry%%|*}")"
done
run --env $'INTRO_CONSOLE_FONT=\e[2Jwiped' -- storyboard x.png --data "$data"
expect "a console font named with controls" 1 "font: cannot open '\\\\e\\[2Jwiped'"
passed "a console font named with controls"

exit $failed
